// The version check of the options store (OptionsContainer::CheckNewVersion)
// and the pieces it is made of.
//
// The maker's version endpoint answers "https://<host>/checkappversion.php
// ?app=Tervalon" with the published version, a blank and further words (a
// date). The host is the registry value "VersionHost" under
// "Software\Tervalon" (the user's, else the machine-wide one); it is empty
// by default, and then no request is made. The download uses HTTPS only,
// verifies the certificate and the host name, and gives up after a timeout.
// It blocks: the window layer calls it from a worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::settings {

// This program's version as "major.minor.patch.tweak" (compiled in from the
// project's version).
std::string ProgramVersionText();

// The numeric parts of a version text "1.4.20.1550": one to four parts of
// decimal digits separated by '.', each at most 65535 (a version resource
// holds 16-bit parts). nullopt for anything else.
std::optional<std::vector<uint32_t>> ParseVersion(std::string_view text);

// True when `published` is a version numerically greater than `own`, part
// by part (missing parts count 0). False when either is not a version.
bool IsNewerVersion(std::string_view published, std::string_view own);

// The first word of an endpoint answer (ANSI text): words are separated by
// blanks, tabs and line ends. Empty when there is none.
std::string FirstAnswerWord(std::string_view answer);

// The date word of an answer (word 1, "day.month.year"): its first three
// numbers. A missing number, or a part that does not start with digits,
// counts 0; each number is cut to its first 9 digits, so nothing overflows.
struct AnswerDate {
    int32_t day = 0;
    int32_t month = 0;
    int32_t year = 0;
};
// Word index (0 the version, 1 the date) of an answer: "" when missing.
std::string AnswerWord(std::string_view answer, size_t index);
AnswerDate ParseAnswerDate(std::string_view dateWord);

// The version host setting ("" when none). A host that is not a plain
// "name" or "name:port" is refused (empty result), so the setting can
// never change the scheme, path or query of the request.
std::string VersionHostSetting();
bool IsPlainHost(std::string_view host);

// Transport details; tests point them at a local server.
struct VersionCheckTransport {
    std::string caFile;         // certificates to trust instead of the system's ("" = the system's)
    int32_t timeoutMs = 15000;  // whole request
    int32_t connectTimeoutMs = 10000;
};
void SetVersionCheckTransportForTesting(const VersionCheckTransport& transport);
VersionCheckTransport CurrentVersionCheckTransport();

// Downloads https://<host>/checkappversion.php?app=Tervalon with the agent
// name "Tervalon". nullopt on any failure (no connection, certificate,
// timeout, an HTTP error status, an answer over 64 KiB).
std::optional<std::string> DownloadVersionAnswer(const std::string& host);

// The check itself, for a given switch and host: false without a request
// when the check is off or no host is set.
bool CheckNewVersionWith(bool updateVersionInfo, const std::string& host, std::string_view ownVersion);

// Runs the check of the options store on a worker thread (never on the
// window thread); the future gives CheckNewVersion's answer.
std::future<bool> CheckNewVersionAsync(bool updateVersionInfo);

}  // namespace tv::settings
