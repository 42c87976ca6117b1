// Language files: loading, sections, lines, and the start-up step.
#include "settings/languageitem.h"

#include <atomic>
#include <charconv>

#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/registrystore.h"

namespace {

using tv::platform::Utf16ToUtf8;
using tv::platform::Utf8ToUtf16;

std::atomic<const CLanguageItem*> g_current{nullptr};
std::atomic<const CLanguageItem*> g_default{nullptr};
std::atomic<uint64_t> g_generation{0};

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
    while (i <= text.size()) {
        size_t j = text.find_first_of(u"\r\n", i);
        if (j == std::u16string_view::npos) j = text.size();
        std::u16string_view line = text.substr(i, j - i);
        if (!line.empty() && !IsBlankLine(line)) {
            size_t eq = line.find(u'=');
            out.emplace_back(eq == std::u16string_view::npos ? std::u16string_view() : line.substr(eq + 1));
        }
        i = j + 1;
    }
}

// The leading numeric part of a decimal text, 0 when there is none.
double LeadingNumber(const std::u16string& text) {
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
    if (!digits) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t k = i + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && s[k] >= '0' && s[k] <= '9') {
            while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
            i = k;
        }
    }
    // from_chars reads a point whatever the process locale says.
    if (s[start] == '+') ++start;
    double v = 0;
    std::from_chars(s.data() + start, s.data() + i, v);
    return v;
}

}  // namespace

bool CLanguageItem::Load(const std::filesystem::path& file) {
    namespace mb = tv::platform::mb;
    document_.Release();
    buttons.clear();

    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        tv::platform::ShowMessageBox(0, u"File not found: " + tv::platform::ToWide(file.string()),
                                     u"Tervalon: XML loading error", mb::Ok | mb::IconError);
        return false;
    }
    std::string bytes;
    if (!tv::platform::ReadRegularFile(file, bytes)) return false;  // there, but not readable
    return LoadBytes(bytes, file);
}

bool CLanguageItem::LoadBytes(std::string_view bytes, const std::filesystem::path& file) {
    namespace mb = tv::platform::mb;
    document_.Release();
    buttons.clear();
    XmlLoadError err;
    if (!document_.LoadMemory(bytes, &err)) {
        if (err.line > 0 || err.code != 0) {
            std::u16string text = u"Tervalon: XML parser error\r\n";
            text += u"Error code: " + Utf8ToUtf16(std::to_string(err.code)) + u"\r\n";
            text += u"Error message: " + Utf8ToUtf16(err.message) + u"\r\n";
            text += u"Line and position: " + Utf8ToUtf16(std::to_string(err.line)) + u" , " +
                    Utf8ToUtf16(std::to_string(err.column));
            tv::platform::ShowMessageBox(0, text, u"Error loading XML: loading error", mb::Ok | mb::IconError);
        }
        return false;
    }

    path = file;
    xmlNodePtr root = document_.Root();
    if (!root) return false;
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
    if (!root->children) return false;
    for (xmlNodePtr child = root->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST "buttons") == 0) {
            ReadButtons(NodeText(child));
            break;
        }
    }
    return true;
}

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
    list.clear();
    if (text) AppendLineTexts(*text, list);
    return true;
}

bool CLanguageItem::ReadButtons(const std::u16string& text) {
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

uint64_t AppLanguagesGeneration() { return g_generation.load(); }

const CLanguageItem* AppLanguage() { return g_current.load(); }
const CLanguageItem* AppDefLanguage() { return g_default.load(); }

bool LoadStartupLanguages(CLanguageItem& current, CLanguageItem& defaultLanguage) {
    namespace mb = tv::platform::mb;
    using tv::platform::RegistryStore;
    using tv::platform::RegRoot;
    constexpr std::string_view kKey = "Software\\Tervalon";

    auto& registry = RegistryStore::Instance();
    auto languageFile = registry.GetString(RegRoot::CurrentUser, kKey, "LanguageFile");
    if (!languageFile) {
        tv::platform::ShowMessageBox(
            0, u"Error loading of language file - not exist data!!!\r\nОшибка загрузки языкового файла - нет записи!!!",
            u"Tervalon", mb::Ok);
        return false;
    }
    std::filesystem::path folder = tv::platform::JoinPath(tv::platform::ProgramFolder(), "\\Data\\Languages\\");
    if (!current.Load(tv::platform::JoinPath(folder, *languageFile)))
        tv::platform::ShowMessageBox(0, u"Error loading of language file!!!\r\nОшибка загрузки языкового файла!!!",
                                     u"Tervalon", mb::Ok);

    std::string defName = registry.GetString(RegRoot::CurrentUser, kKey, "DefLanguageFile").value_or("english.xml");
    if (!defaultLanguage.Load(tv::platform::JoinPath(folder, defName)))
        tv::platform::ShowMessageBox(
            0, u"Error loading of default language file!!!\r\nОшибка загрузки файла языка по-умолчанию!!!", u"Tervalon",
            mb::Ok);
    SetAppLanguages(&current, &defaultLanguage);
    return true;
}
