// Window and message texts by index, with the fallback to the default
// language and "EMPTY".
#include "settings/langwindow.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "settings/languageitem.h"

// Hands out section texts by index, each looked up first in the current language and then in the
// default. LoadTexts fills two text lists, and GetText and the kind 0 branch of SetDlgItemText
// read them, so until it has run every index gives "EMPTY". StartupText serves callers that hold
// no window: it goes through a mutex-guarded cache of loaded sections, then the files the registry
// names, then the caller's own words. Given languages are held as plain pointers, which must
// outlive their use here.
LangWindow::LangWindow(const CLanguageItem* current, const CLanguageItem* defaultLanguage)
    : explicitLanguages_(true), current_(current), default_(defaultLanguage) {}

// The flag, not a null test, picks the source: a null passed to the constructor stays "no
// language" and does not turn into the application's.
const CLanguageItem* LangWindow::Current() const { return explicitLanguages_ ? current_ : AppLanguage(); }
const CLanguageItem* LangWindow::Default() const { return explicitLanguages_ ? default_ : AppDefLanguage(); }

bool LangWindow::LoadTexts(std::u16string_view id, std::u16string_view element, std::u16string* caption) {
    m_CurrentTexts.clear();
    m_DefaultTexts.clear();
    std::u16string currentCaption, defaultCaption;
    std::optional<std::u16string> currentText, defaultText;
    // FindSection leaves the caption alone when it finds no section, so it stays empty and the
    // default's is taken below.
    if (const CLanguageItem* c = Current()) currentText = c->FindSection(id, element, &currentCaption);
    if (const CLanguageItem* d = Default()) defaultText = d->FindSection(id, element, &defaultCaption);
    CLanguageItem::SplitTexts(currentText, m_CurrentTexts);
    CLanguageItem::SplitTexts(defaultText, m_DefaultTexts);
    if (caption) *caption = !currentCaption.empty() ? currentCaption : defaultCaption;
    return true;
}

// The choice goes by position, not content. With 3 current and 5 default texts, index 2 is
// current, 4 is default and 5 is "EMPTY"; an empty current line is returned as empty.
std::u16string LangWindow::GetText(int index) const {
    if (index >= 0) {
        size_t i = static_cast<size_t>(index);
        if (i < m_CurrentTexts.size()) return UnescapeText(m_CurrentTexts[i]);
        if (i < m_DefaultTexts.size()) return UnescapeText(m_DefaultTexts[i]);
    }
    return u"EMPTY";
}

std::string LangWindow::GetTextUtf8(int index) const { return tv::platform::Utf16ToUtf8(GetText(index)); }

std::u16string LangWindow::UnescapeText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\\' && i + 1 < text.size() && text[i + 1] == u't') {
            out += u'\t';
            ++i;
        } else if (c == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
            out += u"\r\n";
            ++i;
        } else if (c == u'|') {
            // The NUL counts in the string's length, so later parts survive here, but code that
            // stops at the first NUL sees only the first part.
            out += char16_t(0);
        } else {
            out += c;
        }
    }
    return out;
}

bool LangWindow::SetDlgItemText(LangTextTarget& dialog, int controlId, unsigned index, int kind) const {
    if (kind == 0) {
        // An index past INT32_MAX becomes -1, which GetText answers with "EMPTY".
        dialog.SetControlText(controlId,
                              GetText(index > static_cast<unsigned>(INT32_MAX) ? -1 : static_cast<int>(index)));
    } else if (kind == 1) {
        const CLanguageItem* c = Current();
        const CLanguageItem* d = Default();
        if (c && index < c->buttons.size())
            dialog.SetControlText(controlId, c->buttons[index]);
        else if (d && index < d->buttons.size())
            dialog.SetControlText(controlId, d->buttons[index]);
    }
    return true;
}

void InitLangWindowBase(LangWindow& window) { window = LangWindow(); }

namespace {

// The sections StartupText read from the application's languages, kept
// until the languages change: a save whose rows all fail, or a flood of
// warnings, asks for the same few texts thousands of times, and reading a
// section walks the language file's tree and converts its text each time.
struct SectionCache {
    std::mutex mutex;
    uint64_t generation = 0;
    std::map<std::pair<std::u16string, std::u16string>, std::shared_ptr<const LangWindow>> sections;
};

std::shared_ptr<const LangWindow> AppSection(std::u16string_view id, std::u16string_view element) {
    // Never destroyed: texts are asked for until the process's last moment.
    static SectionCache* cache = new SectionCache();
    // Taken before the texts are read: a language change counted later makes the numbers differ,
    // and the next call that sees the new one clears the cache.
    const uint64_t generation = AppLanguagesGeneration();
    std::pair<std::u16string, std::u16string> key{std::u16string(id), std::u16string(element)};
    {
        std::lock_guard<std::mutex> lock(cache->mutex);
        if (cache->generation != generation) {
            cache->sections.clear();
            cache->generation = generation;
        }
        // The shared pointer keeps the section alive for the caller even if another thread clears
        // the map.
        if (auto found = cache->sections.find(key); found != cache->sections.end()) return found->second;
    }
    // Loading runs outside the lock, so two threads may read the same section; emplace keeps the
    // first one stored.
    auto window = std::make_shared<LangWindow>();
    window->LoadTexts(id, element);
    std::lock_guard<std::mutex> lock(cache->mutex);
    // Read under languages that changed meanwhile: used once, never kept.
    if (cache->generation == generation) cache->sections.emplace(std::move(key), window);
    return window;
}

}  // namespace

std::u16string StartupText(std::u16string_view id, std::u16string_view element, int index,
                           std::u16string_view builtIn) {
    using tv::platform::RegistryStore;
    using tv::platform::RegRoot;
    if (AppLanguage() || AppDefLanguage()) {
        std::u16string t = AppSection(id, element)->GetText(index);
        // "EMPTY" is the only sign of a missing text, so a text that really reads so is passed
        // over too.
        if (t != u"EMPTY") return t;
    }
    for (const char* value : {"LanguageFile", "DefLanguageFile"}) {
        auto& store = RegistryStore::Instance();
        auto name = store.GetString(RegRoot::CurrentUser, "Software\\Tervalon", value);
        // Only an absent user value leads to the machine-wide one; an empty user value skips this
        // name altogether.
        if (!name) name = store.GetString(RegRoot::LocalMachine, "Software\\Tervalon", value);
        if (!name || name->empty()) continue;
        std::filesystem::path file =
            tv::platform::JoinPath(tv::platform::ProgramFolder(), "\\Data\\Languages\\" + *name);
        // Quietly: a file that does not load is said where it is loaded
        // for the application, not again for each text asked of it.
        CLanguageItem item;
        LanguageLoadFault fault;
        if (!item.LoadQuietly(file, fault)) continue;
        // No default is given, because the loop itself moves on to the next file.
        LangWindow w(&item, nullptr);
        w.LoadTexts(id, element);
        std::u16string t = w.GetText(index);
        if (t != u"EMPTY") return t;
    }
    return std::u16string(builtIn);
}

std::string FillMarks(std::string text, const std::string* values, size_t count) {
    size_t from = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = text.find('%', from);
        if (at == std::string::npos) break;
        text.replace(at, 1, values[i]);
        // Resuming after the inserted value: "% of %" with "50%" and "90" becomes "50% of %", the
        // search goes on from 3, and the result is "50% of 90".
        from = at + values[i].size();
    }
    return text;
}
