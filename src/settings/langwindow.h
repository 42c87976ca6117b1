// LangWindow: the texts of one language-file section in the current and the
// default language, handed out by index. A text missing in the current
// language comes from the default language, one missing in both reads
// "EMPTY". Dialogs inherit it beside their window class; engine objects
// (function library, error collector, built-in dispatcher) contain it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class CLanguageItem;

// What LangWindow::SetDlgItemText needs of a dialog: setting the text of
// one of its controls by numeric id. The window layer implements it.
class LangTextTarget {
public:
    virtual ~LangTextTarget() = default;
    virtual void SetControlText(int controlId, const std::u16string& text) = 0;
};

class LangWindow {
public:
    // Reads from the application's languages (AppLanguage, AppDefLanguage)
    // as they are when LoadTexts runs.
    LangWindow() = default;
    // Reads from the given languages (either may be null).
    LangWindow(const CLanguageItem* current, const CLanguageItem* defaultLanguage);

    // Replaces both text arrays by the section (element "window" for dialogs,
    // "messages" for engine objects) and gives its caption: the current
    // language's when it has one, else the default language's (maybe empty).
    bool LoadTexts(std::u16string_view id, std::u16string_view element = u"window", std::u16string* caption = nullptr);

    // Text index of the current language, else of the default language,
    // else "EMPTY"; escapes turned into characters (UnescapeText).
    std::u16string GetText(int index) const;
    // The same in UTF-8, for engine code that works on narrow text.
    std::string GetTextUtf8(int index) const;

    // Every "\t" becomes a tab and every "\n" CR LF; then every '|' becomes
    // a NUL character (multi-part texts such as file-dialog filters).
    static std::u16string UnescapeText(std::u16string_view text);

    // Sets the text of a dialog's control: kind 0 the text GetText(index);
    // kind 1 the button text index (current language, else default, else
    // the control keeps its text), used as it stands; other kinds nothing.
    bool SetDlgItemText(LangTextTarget& dialog, int controlId, unsigned index, int kind) const;

    const std::vector<std::u16string>& CurrentTexts() const { return m_CurrentTexts; }
    const std::vector<std::u16string>& DefaultTexts() const { return m_DefaultTexts; }

private:
    const CLanguageItem* Current() const;
    const CLanguageItem* Default() const;

    bool explicitLanguages_ = false;
    const CLanguageItem* current_ = nullptr;
    const CLanguageItem* default_ = nullptr;
    std::vector<std::u16string> m_CurrentTexts;
    std::vector<std::u16string> m_DefaultTexts;
};

// Constructs the LangWindow part of an engine object afresh (the script
// engine's dispatcher uses it).
void InitLangWindowBase(LangWindow& window);

// Text index of a section at any time: from the application's languages
// once they are loaded; before that (start-up failures) from the language
// files the registry names (LanguageFile, then DefLanguageFile; the user's
// value, else the machine-wide one). builtIn when none of them has it.
std::u16string StartupText(std::u16string_view id, std::u16string_view element, int index, std::u16string_view builtIn);

// A text with its "%" marks replaced in order by the values; a "%" inside
// a value is not taken for a mark, and marks beyond the values stay.
std::string FillMarks(std::string text, const std::string* values, size_t count);
inline std::string FillMarks(std::string text, std::initializer_list<std::string> values) {
    return FillMarks(std::move(text), values.begin(), values.size());
}
inline std::string FillMarks(std::string text, const std::vector<std::string>& values) {
    return FillMarks(std::move(text), values.data(), values.size());
}
