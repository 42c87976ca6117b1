// Language files: loading, sections, lines, and the start-up step.
#include "settings/languageitem.h"

#include <atomic>
#include <charconv>

#include <sys/stat.h>

#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "settings/builtinlanguage.h"
#include "settings/damagedfilemessage.h"

namespace {

using tv::platform::Utf16ToUtf8;
using tv::platform::Utf8ToUtf16;

// The application's languages, null until SetAppLanguages. The pointers do not own: the items must
// live, and must not be loaded again while others read them, for as long as they are set here.
std::atomic<const CLanguageItem*> g_current{nullptr};
std::atomic<const CLanguageItem*> g_default{nullptr};
std::atomic<uint64_t> g_generation{0};

// libxml2 allocates the content, so it is converted first and then released with xmlFree. A node
// without content gives an empty text.
std::u16string NodeText(xmlNodePtr node) {
    xmlChar* c = xmlNodeGetContent(node);
    std::u16string s = c ? Utf8ToUtf16(reinterpret_cast<const char*>(c)) : std::u16string();
    if (c) xmlFree(c);
    return s;
}

bool IsBlankLine(std::u16string_view line) {
    for (char16_t c : line)
        if (c != u' ' && c != u'\t') return false;
    return true;
}

// Every non-blank line's text after its first '='.
void AppendLineTexts(std::u16string_view text, std::vector<std::u16string>& out) {
    size_t i = 0;
    // The bound is <= so that the end of the text is handled like a line end; i then becomes size
    // + 1 and the loop stops. The empty piece between "\r" and "\n" is dropped below like any
    // blank line.
    while (i <= text.size()) {
        size_t j = text.find_first_of(u"\r\n", i);
        if (j == std::u16string_view::npos) j = text.size();
        std::u16string_view line = text.substr(i, j - i);
        if (!line.empty() && !IsBlankLine(line)) {
            // A text's index is its place among the non-blank lines; the number before '=' is not
            // read. "0=Open" and "5=Close" give the indexes 0 and 1. Only the first '=' splits, so
            // "2=a=b" gives "a=b". A line without '=' adds an empty text, which keeps the indexes
            // of the lines after it.
            size_t eq = line.find(u'=');
            out.emplace_back(eq == std::u16string_view::npos ? std::u16string_view() : line.substr(eq + 1));
        }
        i = j + 1;
    }
}

// The leading numeric part of a decimal text, 0 when there is none.
double LeadingNumber(const std::u16string& text) {
    // Scans by hand to find where the number ends, then converts just that part: "2.1 beta" gives
    // 2.1, "1.5e3x" gives 1500.
    std::string s = Utf16ToUtf8(text);
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
    }
    // A sign or a point alone is no number.
    if (!digits) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent counts only when a digit follows: k looks ahead and i moves only on
        // success, so "1e" and "1e+" both give 1.
        size_t k = i + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && s[k] >= '0' && s[k] <= '9') {
            while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
            i = k;
        }
    }
    // from_chars reads a point whatever the process locale says.
    if (s[start] == '+') ++start;
    // from_chars takes no leading '+', hence the step over it above. It leaves v untouched when
    // the number is out of range, so "1e999" gives 0.
    double v = 0;
    std::from_chars(s.data() + start, s.data() + i, v);
    return v;
}

// The box of CLanguageItem::Load for a file that did not load.
void ShowLanguageLoadBox(const std::filesystem::path& file, const LanguageLoadFault& fault) {
    namespace mb = tv::platform::mb;
    switch (fault.kind) {
    // A file that parsed but holds no texts is passed over without a box; Load's false is then the
    // only sign of it.
    case LanguageLoadFault::Kind::None:
    case LanguageLoadFault::Kind::NoTexts: return;
    case LanguageLoadFault::Kind::Missing:
        tv::platform::ShowMessageBox(0, u"File not found: " + tv::platform::ToWide(file.string()),
                                     u"Tervalon: XML loading error", mb::Ok | mb::IconError);
        return;
    case LanguageLoadFault::Kind::Malformed: {
        const XmlLoadError& err = fault.parse;
        // With neither a line nor an error code the box would have nothing to tell.
        if (err.line <= 0 && err.code == 0) return;
        std::u16string text = u"Tervalon: XML parser error\r\n";
        text += u"Error code: " + Utf8ToUtf16(std::to_string(err.code)) + u"\r\n";
        text += u"Error message: " + Utf8ToUtf16(err.message) + u"\r\n";
        text += u"Line and position: " + Utf8ToUtf16(std::to_string(err.line)) + u" , " +
                Utf8ToUtf16(std::to_string(err.column));
        tv::platform::ShowMessageBox(0, text, u"Error loading XML: loading error", mb::Ok | mb::IconError);
        return;
    }
    default:
        // There, and no file the parser could have been given.
        tv::platform::ShowMessageBox(0, tv::settings::LanguageLoadFaultText(file, fault),
                                     u"Tervalon: XML loading error", mb::Ok | mb::IconError);
    }
}

}  // namespace

// The loading is all in LoadQuietly; this adds the box. LoadLanguageFiles uses the quiet form,
// since it words its own boxes after the languages are set.
bool CLanguageItem::Load(const std::filesystem::path& file) {
    LanguageLoadFault fault;
    if (LoadQuietly(file, fault)) return true;
    ShowLanguageLoadBox(file, fault);
    return false;
}

bool CLanguageItem::LoadQuietly(const std::filesystem::path& file, LanguageLoadFault& fault) {
    // The old content goes first, so that after a failed load the item does not serve sections or
    // buttons of the earlier file.
    document_.Release();
    buttons.clear();
    fault = LanguageLoadFault{};
    std::string bytes;
    bool missing = false;
    if (!tv::platform::ReadRegularFileUpTo(file, bytes, tv::platform::kMaxSettingsFileBytes, &fault.size, nullptr,
                                           &missing, &fault.errorNumber)) {
        // Unreadable is the starting guess and stays when the system gave an error number. The
        // tests below run from the most specific answer on: missing, refused for its size, and
        // last no error at all, which means the path was opened but is no regular file.
        fault.kind = LanguageLoadFault::Kind::Unreadable;
        if (missing) {
            fault.kind = LanguageLoadFault::Kind::Missing;
        } else if (fault.size > 0) {
            fault.kind = LanguageLoadFault::Kind::TooLarge;
        } else if (fault.errorNumber == 0) {
            // Opened, and no regular file: say what stands there.
            struct stat st {};
            // stat follows links, so a link to a folder is reported as a folder. If the path
            // cannot be examined any more, the general NotAFile is used.
            const bool known = ::stat(file.c_str(), &st) == 0;
            fault.kind = known && S_ISDIR(st.st_mode)    ? LanguageLoadFault::Kind::Folder
                         : known && S_ISFIFO(st.st_mode) ? LanguageLoadFault::Kind::Fifo
                                                         : LanguageLoadFault::Kind::NotAFile;
        }
        return false;
    }
    return LoadBytesQuietly(bytes, file, fault);
}

bool CLanguageItem::LoadBytes(std::string_view bytes, const std::filesystem::path& file) {
    LanguageLoadFault fault;
    if (LoadBytesQuietly(bytes, file, fault)) return true;
    ShowLanguageLoadBox(file, fault);
    return false;
}

// Shows no box and gives the item an empty path, as there is no file behind these bytes.
bool CLanguageItem::LoadBuiltIn() {
    LanguageLoadFault fault;
    return LoadBytesQuietly(BuiltInLanguageBytes(), {}, fault);
}

// The common end of every load, from a file or from memory. It clears the item and the fault again
// because LoadBytes and LoadBuiltIn come here without passing LoadQuietly.
bool CLanguageItem::LoadBytesQuietly(std::string_view bytes, const std::filesystem::path& file,
                                     LanguageLoadFault& fault) {
    document_.Release();
    buttons.clear();
    fault = LanguageLoadFault{};
    if (!document_.LoadMemory(bytes, &fault.parse)) {
        fault.kind = LanguageLoadFault::Kind::Malformed;
        return false;
    }

    // Set only once the bytes have parsed; after a parser fault the item keeps its earlier path.
    path = file;
    xmlNodePtr root = document_.Root();
    // A root without children has no sections to serve and counts as a failed load, but its
    // attributes are still read.
    if (!root || !root->children) {
        fault.kind = LanguageLoadFault::Kind::NoTexts;
        ReadRootAttributes(root);
        return false;
    }
    ReadRootAttributes(root);
    for (xmlNodePtr child = root->children; child; child = child->next) {
        // Only the first "buttons" element is used. Its lines are split now, while other sections
        // are looked up on demand by FindSection.
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST "buttons") == 0) {
            ReadButtons(NodeText(child));
            break;
        }
    }
    return true;
}

void CLanguageItem::ReadRootAttributes(xmlNodePtr root) {
    if (!root) return;
    // Walks the attributes the file has, so one that is absent leaves its member unchanged. The
    // version goes through LeadingNumber: "1.20 beta" becomes 1.2.
    for (xmlAttrPtr a = root->properties; a; a = a->next) {
        std::string name = reinterpret_cast<const char*>(a->name);
        auto value = XmlDoc::GetAttribute(root, Utf8ToUtf16(name));
        if (!value) continue;
        if (name == "id")
            id = *value;
        else if (name == "engcaption")
            engcaption = *value;
        else if (name == "outcaption")
            outcaption = *value;
        else if (name == "helpfile")
            helpfile = *value;
        else if (name == "version")
            version = LeadingNumber(*value);
    }
}

// The first child whose element name and id both match, case included, wins. No match gives
// nullopt, which is different from the empty text of an empty section. The caption is written only
// on a match, and is emptied when the section has none.
std::optional<std::u16string> CLanguageItem::FindSection(std::u16string_view sectionId, std::u16string_view element,
                                                         std::u16string* caption) const {
    xmlNodePtr root = document_.Root();
    if (!root) return std::nullopt;
    std::string elementName = Utf16ToUtf8(element);
    std::string wantedId = Utf16ToUtf8(sectionId);
    for (xmlNodePtr child = root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (elementName != reinterpret_cast<const char*>(child->name)) continue;
        auto childId = XmlDoc::GetAttributeUtf8(child, "id");
        if (!childId || *childId != wantedId) continue;
        if (caption) caption->assign(XmlDoc::GetAttribute(child, u"caption").value_or(std::u16string()));
        return NodeText(child);
    }
    return std::nullopt;
}

bool CLanguageItem::SplitTexts(const std::optional<std::u16string>& text, std::vector<std::u16string>& list) {
    // The list is cleared even without a text, so a section that was not found gives an empty list
    // and not the caller's old lines. The answer is true in both cases.
    list.clear();
    if (text) AppendLineTexts(*text, list);
    return true;
}

bool CLanguageItem::ReadButtons(const std::u16string& text) {
    // Appends, so buttons must be empty beforehand; LoadBytesQuietly clears it at its start.
    AppendLineTexts(text, buttons);
    return true;
}

void SetAppLanguages(const CLanguageItem* current, const CLanguageItem* defaultLanguage) {
    g_current.store(current);
    g_default.store(defaultLanguage);
    // After the stores: a text taken under the new count is from the new
    // languages.
    g_generation.fetch_add(1);
}

// A caller that keeps texts should read this count before fetching them: a change in between then
// shows as a different count at the next check.
uint64_t AppLanguagesGeneration() { return g_generation.load(); }

const CLanguageItem* AppLanguage() { return g_current.load(); }
const CLanguageItem* AppDefLanguage() { return g_default.load(); }

// False only when the registry names no language file; then nothing is loaded, loaded stays
// untouched and no languages are set. True does not mean that the files loaded: the result in
// loaded tells that for each one.
bool LoadStartupLanguages(CLanguageItem& current, CLanguageItem& defaultLanguage, LanguagesLoaded* loaded) {
    namespace mb = tv::platform::mb;
    using tv::platform::RegistryStore;
    using tv::platform::RegRoot;
    constexpr std::string_view kKey = "Software\\Tervalon";

    auto& registry = RegistryStore::Instance();
    auto languageFile = registry.GetString(RegRoot::CurrentUser, kKey, "LanguageFile");
    if (!languageFile) {
        tv::platform::ShowMessageBox(0, tv::settings::LanguageNotNamedText(), u"Tervalon", mb::Ok);
        return false;
    }
    std::filesystem::path folder = tv::platform::JoinPath(tv::platform::ProgramFolder(), "\\Data\\Languages\\");
    // Unlike the current language, a default language the registry does not name is no fault:
    // english.xml is taken.
    std::string defName = registry.GetString(RegRoot::CurrentUser, kKey, "DefLanguageFile").value_or("english.xml");
    const LanguagesLoaded result = LoadLanguageFiles(current, tv::platform::JoinPath(folder, *languageFile),
                                                     defaultLanguage, tv::platform::JoinPath(folder, defName));
    if (loaded) *loaded = result;
    return true;
}

LanguagesLoaded LoadLanguageFiles(CLanguageItem& current, const std::filesystem::path& currentPath,
                                  CLanguageItem& defaultLanguage, const std::filesystem::path& defaultPath) {
    namespace mb = tv::platform::mb;
    LanguageLoadFault currentFault, defaultFault;
    const bool currentLoaded = current.LoadQuietly(currentPath, currentFault);
    // The same file that just failed would fail again, and be said twice.
    const bool sameFailed = !currentLoaded && currentPath.lexically_normal() == defaultPath.lexically_normal();
    const bool defaultLoaded = !sameFailed && defaultLanguage.LoadQuietly(defaultPath, defaultFault);
    // Reached both after a failed load and when the load was skipped for sameFailed, so the
    // default language has texts to serve in either case.
    if (!defaultLoaded) defaultLanguage.LoadBuiltIn();
    // The current item is set even when its load failed; FindSection then finds nothing in it.
    SetAppLanguages(&current, &defaultLanguage);

    // Said once the texts that serve are in place: the boxes are worded in them.
    using tv::settings::LanguageFailedHeading;
    using tv::settings::LanguageInsteadText;
    using tv::settings::LanguageLoadFaultText;
    // When both paths name the same missing file, this is the one box shown, and its last line
    // names the built-in texts. When only the current file fails, that line names the default
    // language's file.
    if (!currentLoaded)
        tv::platform::ShowMessageBox(0,
                                     LanguageFailedHeading(false) + u"\r\n\r\n" +
                                         LanguageLoadFaultText(currentPath, currentFault) + u"\r\n" +
                                         LanguageInsteadText(defaultLoaded ? defaultPath : std::filesystem::path()),
                                     u"Tervalon", mb::Ok);
    // Skipped for sameFailed, where defaultFault was never filled in and the box above has told
    // everything.
    if (!defaultLoaded && !sameFailed)
        tv::platform::ShowMessageBox(0,
                                     LanguageFailedHeading(true) + u"\r\n\r\n" +
                                         LanguageLoadFaultText(defaultPath, defaultFault) + u"\r\n" +
                                         LanguageInsteadText({}),
                                     u"Tervalon", mb::Ok);
    return LanguagesLoaded{currentLoaded, defaultLoaded};
}
