// Web addresses and the browser launcher. The launcher hands the target to
// an installable opener (the window layer's desktop services); no command
// line is ever built from the target.
#include "foundation/weburl.h"

#include <cstring>
#include <mutex>

#include "foundation/globfunctions.h"
#include "platform/codepage.h"
#include "platform/processes.h"

namespace {

// The top-level domains the data grid recognises in addresses without a
// scheme. The two Cyrillic names are Windows-1251 bytes, so they match only
// texts in that code page.
// clang-format off
constexpr const char* kTopLevelDomains[] = {
    "com", "net", "biz", "ru", "academy", "accountant", "accountants", "active", "actor", "adult", "aero",
    "agency", "airforce", "apartments", "app", "archi", "army", "associates", "asia", "attorney", "auction",
    "audio", "autos", "cat", "coop", "edu", "gov", "info", "int", "jobs", "mil", "mobi", "museum", "name",
    "one", "ong", "onl", "online", "ooo", "org", "organic", "partners", "parts", "party", "pharmacy",
    "photo", "photography", "photos", "physio", "pics", "pictures", "feedback", "pink", "pizza", "place",
    "plumbing", "plus", "poker", "post", "press", "pro", "productions", "prof", "properties", "property",
    "qpon", "racing", "recipes", "red", "rehab", "ren", "rent", "rentals", "repair", "report", "republican",
    "rest", "review", "reviews", "rich", "site", "tel", "travel", "xyz", "yoga", "zone", "ad", "ac", "ae",
    "af", "ag", "ai", "al", "am", "an", "ao", "aq", "ar", "as", "at", "au", "aw", "ax", "az", "ba", "bb",
    "bd", "be", "bf", "bg", "bh", "bi", "bj", "bm", "bn", "bo", "br", "bs", "bv", "bw", "by", "bz", "ca",
    "cc", "cd", "cf", "cg", "ch", "ci", "ck", "cl", "cm", "cn", "co", "cr", "cs", "cu", "cv", "cx", "cy",
    "cz", "dd", "de", "dj", "dk", "dm", "do", "dz", "ec", "ee", "eg", "es", "et", "eu", "fl", "fj", "fk",
    "fm", "fo", "fr", "ga", "gb", "gd", "ge", "gg", "gf", "gh", "gi", "gl", "gm", "gn", "gp", "gq", "gr",
    "gs", "gt", "gu", "gw", "gy", "hk", "hm", "hn", "hr", "ht", "hu", "it", "ie", "il", "im", "in", "io",
    "iq", "ir", "is", "je", "jm", "jo", "jp", "ke", "kg", "kh", "ki", "km", "kn", "kp", "kr", "krd", "kw",
    "ky", "kz", "la", "lb", "lc", "li", "lk", "lr", "ls", "lt", "lu", "lv", "ly", "ma", "mc", "md", "me",
    "mg", "mh", "mk", "ml", "mo", "mp", "mq", "mr", "ms", "mt", "mu", "mv", "mw", "mx", "my", "mz", "na",
    "nc", "ne", "nf", "ng", "ni", "nl", "no", "np", "nr", "nu", "nz", "om", "pa", "pe", "pf", "pg", "ph",
    "pk", "pl", "pm", "pn", "pr", "ps", "pt", "pw", "py", "qa", "re", "ro", "rs", "\xF0\xF4" /* рф */, "rw",
    "sa", "sb", "sc", "sd", "se", "sg", "sh", "si", "sj", "sk", "sl", "sm", "sn", "so", "sr", "st", "su",
    "sv", "sy", "sz", "tc", "td", "tf", "tg", "th", "tj", "tk", "tl", "tm", "tn", "to", "tp", "tr", "tt",
    "tv", "tw", "tz", "ua", "\xF3\xEA\xF0" /* укр */, "ug", "uk", "us", "uy", "uz", "va", "vc", "ve", "vg",
    "vi", "vn", "vu", "wf", "ws", "ye", "yt", "za", "zm", "zw",
};
// clang-format on

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
    // Only A to Z are folded, so bytes above 0x7F, such as the Cyrillic names, must match exactly.
    // The terminator is compared like any other character: "co" against "com" fails at '\0' versus
    // 'm', and equal texts end the loop together.
    for (;; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

// One mutex guards both the opener and the recorded list, so choosing between recording and
// opening is a single step with respect to SetUrlOpener.
std::mutex g_openerMutex;
UrlOpener g_opener;
std::vector<std::u16string> g_recorded;

}  // namespace

// The pointer test comes first because the comparison reads the text. The whole name must match an
// entry, so ".com" with its dot is not found, nor is an empty name.
bool IsTopLevelDomain(const char* name) {
    if (!tv::foundation::PassesPointerTest(name)) return false;
    for (const char* tld : kTopLevelDomains)
        if (EqualsIgnoringAsciiCase(name, tld)) return true;
    return false;
}

bool IsWebAddress(const char* text) {
    if (text == nullptr) return false;
    size_t offset = 0;
    if (const char* http = std::strstr(text, "http://")) {
        if (http == text) return true;
        offset = 7;
    } else if (const char* https = std::strstr(text, "https://")) {
        if (https == text) return true;
        offset = 8;
    }
    // The offset counts from the start of the text, wherever the scheme was.
    const std::string_view s(text);
    const size_t slash = s.find('/', offset);
    // A text without a slash from the offset on is accepted as it stands, even an empty one.
    if (slash == std::string_view::npos) return true;
    // The slash was searched from the offset on, so the length cannot go below zero; it is 0 when
    // the slash stands right there.
    const std::string host(s.substr(offset, slash - offset));
    std::vector<std::string> labels;
    SplitText(labels, host.c_str(), ".", false, false, false);
    // A single label, as in "docs/readme", is taken for a path rather than a host.
    if (labels.size() < 2) return false;
    return IsIdentifier(labels.front().c_str()) && IsTopLevelDomain(labels.back().c_str());
}

bool OpenUrlInBrowser(const char* target) {
    if (target == nullptr) return false;
    // A target that cannot be converted becomes an empty text and is still recorded or passed on.
    const std::u16string wide = AnsiToWide(target).value_or(std::u16string());
    UrlOpener opener;
    {
        std::lock_guard lock(g_openerMutex);
        if (!g_opener) {
            g_recorded.push_back(wide);
            // Recording counts as success, although no program was started.
            return true;
        }
        // Copied under the lock and called after its release, so a slow opener holds up no one and
        // an opener may itself call SetUrlOpener without a deadlock.
        opener = g_opener;
    }
    return opener(wide);
}

// A call that has already copied the old opener still finishes with it.
void SetUrlOpener(UrlOpener opener) {
    std::lock_guard lock(g_openerMutex);
    g_opener = std::move(opener);
}

// Returns a copy, so the caller can read it without the lock while new targets are recorded.
std::vector<std::u16string> RecordedOpenTargets() {
    std::lock_guard lock(g_openerMutex);
    return g_recorded;
}

void ClearRecordedOpenTargets() {
    std::lock_guard lock(g_openerMutex);
    g_recorded.clear();
}

// Has the signature of UrlOpener, so it can be passed to SetUrlOpener directly.
bool OpenWithXdgOpen(const std::u16string& target) {
    // The target is one argument of its own: no command line is built.
    return tv::platform::StartProgram("xdg-open", {tv::platform::Utf16ToUtf8(target)});
}
