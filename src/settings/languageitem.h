// CLanguageItem: one language file (Data/Languages/<name>.xml) and the
// lookup of its sections.
//
// Form of the file: an XML document whose root element carries the
// attributes id, version, engcaption, outcaption and helpfile. Its child
// elements are sections, found by element name and attribute id (the first
// match wins); a section may carry a caption. The text of a section is a list
// of lines "key=text"; blank lines do not count, the key is for translators
// only, and the position of a line is the index programs ask for. The
// element "buttons" (no id) holds the common button texts: 0 OK, 1 Cancel.
// A file past kMaxSettingsFileBytes is refused unread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settingsfiles.h"
#include "settings/xmldoc.h"

// What kept a language file from loading.
struct LanguageLoadFault {
    enum class Kind { None, Missing, Folder, Fifo, NotAFile, TooLarge, Unreadable, Malformed, NoTexts };
    Kind kind = Kind::None;
    int errorNumber = 0;  // Missing, Unreadable: the system's error number
    uint64_t size = 0;    // TooLarge: the file's size (past kMaxSettingsFileBytes)
    XmlLoadError parse;   // Malformed: the parser's first fault
};

class CLanguageItem {
public:
    CLanguageItem() = default;
    CLanguageItem(const CLanguageItem&) = delete;
    CLanguageItem& operator=(const CLanguageItem&) = delete;

    // Loads and parses the file, reads the root attributes and the button
    // texts. A file that does not load shows a message box and gives false
    // ("File not found: " for a missing one, the parser's fault for a
    // malformed one, what stands there for a folder or a FIFO; nothing for
    // a root without children); the object then answers every lookup with
    // nothing.
    bool Load(const std::filesystem::path& path);
    // The same without a box: fault says what went wrong.
    bool LoadQuietly(const std::filesystem::path& path, LanguageLoadFault& fault);
    // The same for the bytes of a file already read (path names it in the
    // messages and is stored on success).
    bool LoadBytes(std::string_view bytes, const std::filesystem::path& path);
    bool LoadBytesQuietly(std::string_view bytes, const std::filesystem::path& path, LanguageLoadFault& fault);
    // The program's built-in English texts (builtinlanguage.h); path stays
    // empty, as no file was loaded.
    bool LoadBuiltIn();

    // The text content of the first child of the root named element whose
    // id is id; its caption (empty when it has none) goes to caption.
    // nullopt when there is no such section (caption is left as it was).
    std::optional<std::u16string> FindSection(std::u16string_view id, std::u16string_view element,
                                              std::u16string* caption = nullptr) const;

    // Replaces list by the texts of the lines of a section's text: split at
    // CR and LF, lines of nothing but blanks dropped, each line's text taken
    // after its first '=' (a line without '=' gives an empty text, so the
    // lines after it keep their positions). nullopt gives an empty list.
    static bool SplitTexts(const std::optional<std::u16string>& text, std::vector<std::u16string>& list);

    // Appends the texts of the lines of the buttons element to buttons.
    bool ReadButtons(const std::u16string& text);

    // Root attributes and the file's path (set by a successful Load).
    std::u16string id;
    double version = 0;
    std::u16string engcaption;
    std::u16string outcaption;
    std::u16string helpfile;
    std::filesystem::path path;
    // The common button texts, in order.
    std::vector<std::u16string> buttons;

private:
    void ReadRootAttributes(xmlNodePtr root);

    XmlDoc document_;
};

// The start-up step that loads the two languages named in the registry
// (values LanguageFile and DefLanguageFile under "Software\Tervalon" of the
// current user) from the program's Data/Languages folder. False only when
// LanguageFile is missing (the program must end); otherwise the two files
// are loaded as LoadLanguageFiles does.
// Which of the two files loaded (LoadLanguageFiles).
struct LanguagesLoaded {
    bool current = false;
    bool defaultLanguage = false;
};
bool LoadStartupLanguages(CLanguageItem& current, CLanguageItem& defaultLanguage, LanguagesLoaded* loaded = nullptr);

// Loads the current and the default language from their files and installs
// them as the application's languages (SetAppLanguages). A default language
// that does not load is replaced by the built-in English texts, so that
// every text has words: a current language that does not load gives all its
// texts from the default. Each file that does not load is said in one box
// (the start-up's words, the file, what is wrong with it, whose texts
// serve instead), worded in the texts that now serve; a default that names
// the same file as a current that failed is not said twice.
LanguagesLoaded LoadLanguageFiles(CLanguageItem& current, const std::filesystem::path& currentPath,
                                  CLanguageItem& defaultLanguage, const std::filesystem::path& defaultPath);

// The application's current and default languages (CTervalonApp's
// m_pLanguage and m_pDefLanguage). Set once at start-up; read from every
// thread afterwards. Null until set.
void SetAppLanguages(const CLanguageItem* current, const CLanguageItem* defaultLanguage);
const CLanguageItem* AppLanguage();
const CLanguageItem* AppDefLanguage();
// Grows with every SetAppLanguages: what was read from the languages before
// a change is stale once it differs.
uint64_t AppLanguagesGeneration();
