// Web addresses: whether a text looks like one, and opening an address or a
// file with the program the desktop has for it.
#pragma once

#include <functional>
#include <string>
#include <vector>

// True when the text starts with "http://" or "https://", holds no '/', or
// has a host (the part before the first '/') of identifier labels whose last
// label is a listed top-level domain.
bool IsWebAddress(const char* text);

// True when name is a listed top-level domain (letters A to Z compare
// without case). The two Cyrillic names are listed in Windows-1251 bytes.
bool IsTopLevelDomain(const char* name);

// Opens target (a web address or a file path, ANSI text) with the program
// the desktop registers for it. False when the opener could not be started
// or target is null.
bool OpenUrlInBrowser(const char* target);

// Whoever opens targets: the window layer installs one over the desktop
// services; it receives the target as UTF-16 text and says whether the
// program could be started. Until one is installed, targets are only
// recorded (see RecordedOpenTargets).
using UrlOpener = std::function<bool(const std::u16string& target)>;
void SetUrlOpener(UrlOpener opener);  // empty restores the recording opener

// What the recording opener kept, and clearing it.
std::vector<std::u16string> RecordedOpenTargets();
void ClearRecordedOpenTargets();

// An opener that starts "xdg-open" (found on PATH) with target as its one
// argument, directly and without a shell, and does not wait for it. False
// when the program cannot be started.
bool OpenWithXdgOpen(const std::u16string& target);
