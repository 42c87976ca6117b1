// The version check of the options store: the program's own version, the
// download of the published one over HTTPS (libcurl, opened at the first
// check: it brings two dozen TLS and network libraries that no start-up
// needs) and their comparison.
#include "settings/versioncheck.h"

#include <algorithm>

#include <curl/curl.h>

#include <mutex>

#include "foundation/globfunctions.h"
#include "platform/codepage.h"
#include "platform/registrystore.h"
#include "platform/sharedlibrary.h"
#include "settings/optionscontainer.h"
#include "settings/programversion.h"

// One list makes both the pointer members and the table of symbols to load, so the two cannot
// differ. A further libcurl function needs an entry here and a callable of the same name below.
#define TV_CURL_FUNCTIONS(X) \
    X(curl_easy_cleanup)     \
    X(curl_easy_init)        \
    X(curl_easy_perform)     \
    X(curl_easy_setopt)      \
    X(curl_global_init)

namespace tv::settings {

// libcurl's functions, loaded at the first download.
struct CurlFunctions {
// decltype takes only the type from curl.h and does not use the function, so the slot creates no
// link-time need for libcurl.
#define TV_CURL_SLOT(f) decltype(&::f) f = nullptr;
    TV_CURL_FUNCTIONS(TV_CURL_SLOT)
#undef TV_CURL_SLOT
    bool loaded = false;
    std::string error;

    // The first call loads the library; threads arriving meanwhile wait for the static to be
    // initialized. The outcome is kept for the life of the process, so a failed load is not tried
    // again.
    static const CurlFunctions& Get() {
        static const CurlFunctions functions = [] {
            CurlFunctions table;
// Pairs the exported name as text with the address of its slot, through which the loader stores
// the pointer it finds.
#define TV_CURL_ENTRY(f) {#f, reinterpret_cast<void**>(&table.f)},
            const tv::platform::LibrarySymbol symbols[] = {TV_CURL_FUNCTIONS(TV_CURL_ENTRY)};
#undef TV_CURL_ENTRY
            table.loaded = tv::platform::LoadLibrarySymbols(TV_CURL_LIBRARY, symbols, &table.error);
            return table;
        }();
        return functions;
    }
};

// The calls below read as direct calls of libcurl.
inline constexpr auto curl_easy_cleanup =
    &tv::platform::LibraryCall<CurlFunctions, &CurlFunctions::curl_easy_cleanup, decltype(&::curl_easy_cleanup)>::Call;
// Inside this namespace the name hides the one from curl.h, which is why the header's function has
// to be written with a leading :: here.
inline constexpr auto curl_easy_init =
    &tv::platform::LibraryCall<CurlFunctions, &CurlFunctions::curl_easy_init, decltype(&::curl_easy_init)>::Call;
inline constexpr auto curl_easy_perform =
    &tv::platform::LibraryCall<CurlFunctions, &CurlFunctions::curl_easy_perform, decltype(&::curl_easy_perform)>::Call;
inline constexpr auto curl_global_init =
    &tv::platform::LibraryCall<CurlFunctions, &CurlFunctions::curl_global_init, decltype(&::curl_global_init)>::Call;
// The type of the third argument depends on the option, so this is a callable object for a
// variadic function instead of a pointer to Call.
inline constexpr tv::platform::LibraryVariadicCall<CurlFunctions, &CurlFunctions::curl_easy_setopt,
                                                   decltype(&::curl_easy_setopt)>
    curl_easy_setopt{};

namespace {

// The answer is a version and a date; anything this large is not one.
constexpr size_t kMaxAnswerBytes = 64 * 1024;
// A version resource holds 16-bit parts.
constexpr uint32_t kMaxVersionPart = 65535;

// Guards g_transport, since a check may read it on the thread of CheckNewVersionAsync while
// another thread sets it.
std::mutex g_transportMutex;
VersionCheckTransport g_transport;

// libcurl calls this for each piece received, and a return value other than the piece's size
// aborts the transfer. The limit is on the total: 65536 bytes are still taken, one more makes the
// download fail.
size_t CollectAnswer(char* data, size_t size, size_t count, void* user) {
    auto* out = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    if (out->size() + bytes > kMaxAnswerBytes) return 0;  // ends the transfer with an error
    out->append(data, bytes);
    return bytes;
}

// call_once makes simultaneous first downloads wait until the global setup is done. It calls
// through the loaded table, so the check of loaded must come first.
void GlobalCurlInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string ProgramVersionText() { return TV_PROGRAM_VERSION_TEXT; }

// Accepts one to four decimal parts joined by single dots and nothing else: "1.20.3" gives {1, 20,
// 3}, while "", "1.", "1..2" and "1.2b" give no value.
std::optional<std::vector<uint32_t>> ParseVersion(std::string_view text) {
    std::vector<uint32_t> parts;
    size_t i = 0;
    while (true) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
        uint32_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
            // Tested after every digit, so value never exceeds 65535 * 10 + 9 and cannot wrap,
            // however long the run of digits is.
            if (value > kMaxVersionPart) return std::nullopt;
            ++i;
        }
        parts.push_back(value);
        if (parts.size() > 4) return std::nullopt;
        if (i == text.size()) return parts;
        if (text[i] != '.') return std::nullopt;
        ++i;
    }
}

bool IsNewerVersion(std::string_view published, std::string_view own) {
    auto p = ParseVersion(published);
    auto o = ParseVersion(own);
    if (!p || !o) return false;
    for (size_t i = 0; i < 4; ++i) {
        const uint32_t a = i < p->size() ? (*p)[i] : 0;
        const uint32_t b = i < o->size() ? (*o)[i] : 0;
        if (a != b) return a > b;
    }
    return false;
}

std::string FirstAnswerWord(std::string_view answer) {
    // The answer arrives in the ANSI code page; the version is ASCII, so the
    // word is taken from its UTF-16 form and narrowed back.
    std::optional<std::u16string> wide = AnsiToWide(std::string(answer).c_str(), static_cast<int>(answer.size()));
    if (!wide) return {};
    auto isSeparator = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    size_t start = 0;
    while (start < wide->size() && isSeparator((*wide)[start])) ++start;
    // A NUL ends the word as a separator does; an answer that is empty or only separators gives an
    // empty word.
    size_t end = start;
    while (end < wide->size() && !isSeparator((*wide)[end]) && (*wide)[end] != 0) ++end;
    return tv::platform::Utf16ToUtf8(std::u16string_view(*wide).substr(start, end - start));
}

// Counts words from 0, so index 1 of "1.4 5.6.7" is "5.6.7". Too few words give an empty string.
std::string AnswerWord(std::string_view answer, size_t index) {
    std::optional<std::u16string> wide = AnsiToWide(std::string(answer).c_str(), static_cast<int>(answer.size()));
    if (!wide) return {};
    auto isSeparator = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    const std::u16string_view text(*wide);
    size_t pos = 0;
    for (size_t word = 0;; ++word) {
        while (pos < text.size() && isSeparator(text[pos])) ++pos;
        // A NUL ends the whole text, not just a word: pos stays on it after the word before, and
        // this test then stops the search.
        if (pos >= text.size() || text[pos] == 0) return {};
        size_t end = pos;
        while (end < text.size() && !isSeparator(text[end]) && text[end] != 0) ++end;
        if (word == index) return tv::platform::Utf16ToUtf8(text.substr(pos, end - pos));
        pos = end;
    }
}

// Lenient, unlike ParseVersion: each field gives its leading digits, and a missing or non-numeric
// field is 0. "12.x.30" gives 12, 0, 30 and "7" gives 7, 0, 0.
AnswerDate ParseAnswerDate(std::string_view dateWord) {
    int32_t numbers[3] = {0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 3 && pos <= dateWord.size(); ++i) {
        // find returns npos, the largest size_t, when no dot is left; min turns that into the end
        // of the word.
        const size_t dot = std::min(dateWord.find('.', pos), dateWord.size());
        int32_t value = 0;
        // Nine digits at most keep value within int32_t; further digits of the field are skipped.
        for (size_t k = pos, digits = 0; k < dot && digits < 9 && dateWord[k] >= '0' && dateWord[k] <= '9';
             ++k, ++digits)
            value = value * 10 + (dateWord[k] - '0');
        numbers[i] = value;
        if (dot == dateWord.size()) break;
        pos = dot + 1;
    }
    return AnswerDate{numbers[0], numbers[1], numbers[2]};
}

// The host is pasted into a URL, so characters that would start another part of it, such as '/',
// '?', '#' or '@', are refused. The colon and brackets leave room for a port and an IPv6 address.
bool IsPlainHost(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

std::string VersionHostSetting() {
    using tv::platform::RegRoot;
    auto& store = tv::platform::RegistryStore::Instance();
    auto host = store.GetString(RegRoot::CurrentUser, "Software\\Tervalon", "VersionHost");
    // The machine-wide value is read only if the user has none; a user value that IsPlainHost
    // refuses gives an empty host, not this fallback.
    if (!host) host = store.GetString(RegRoot::LocalMachine, "Software\\Tervalon", "VersionHost");
    if (!host || !IsPlainHost(*host)) return {};
    return *host;
}

void SetVersionCheckTransportForTesting(const VersionCheckTransport& transport) {
    std::lock_guard<std::mutex> lock(g_transportMutex);
    g_transport = transport;
}

// Returns a copy, so a running download keeps its settings when they are replaced meanwhile.
VersionCheckTransport CurrentVersionCheckTransport() {
    std::lock_guard<std::mutex> lock(g_transportMutex);
    return g_transport;
}

std::optional<std::string> DownloadVersionAnswer(const std::string& host) {
    if (!IsPlainHost(host)) return std::nullopt;
    // Without libcurl nothing can be downloaded: the check fails as it does
    // without a connection.
    if (!CurlFunctions::Get().loaded) return std::nullopt;
    GlobalCurlInit();
    const VersionCheckTransport transport = CurrentVersionCheckTransport();
    CURL* curl = curl_easy_init();
    if (!curl) return std::nullopt;
    const std::string url = "https://" + host + "/checkappversion.php?app=Tervalon";
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are followed, so the restriction to HTTPS has to be set for them as well.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!transport.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, transport.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(transport.timeoutMs));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transport.connectTimeoutMs));
    // Keeps libcurl from using signals for its timeouts, which matters because the download may
    // run on a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tervalon");
    // Turns an HTTP status of 400 or above into an error, so the text of an error page is never
    // parsed as a version.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode rc = curl_easy_perform(curl);
    // Released before the result is looked at, so success and failure both free the handle.
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) return std::nullopt;
    return answer;
}

// False covers a switched-off check, no host, a failed download and an unreadable version alike;
// the caller cannot tell them from "no newer version".
bool CheckNewVersionWith(bool updateVersionInfo, const std::string& host, std::string_view ownVersion) {
    if (!updateVersionInfo || host.empty()) return false;
    std::optional<std::string> answer = DownloadVersionAnswer(host);
    if (!answer) return false;
    return IsNewerVersion(FirstAnswerWord(*answer), ownVersion);
}

// The flag is captured by value, while the host is read on the worker. The destructor of a future
// from std::async waits for the task, so a caller that drops the result blocks until the check
// ends.
std::future<bool> CheckNewVersionAsync(bool updateVersionInfo) {
    return std::async(std::launch::async, [updateVersionInfo] {
        return CheckNewVersionWith(updateVersionInfo, VersionHostSetting(), ProgramVersionText());
    });
}

}  // namespace tv::settings

// Runs on the calling thread, which waits for the download or its timeout.
bool OptionsContainer::CheckNewVersion() {
    return tv::settings::CheckNewVersionWith(UpdateVersionInfo, tv::settings::VersionHostSetting(),
                                             tv::settings::ProgramVersionText());
}
