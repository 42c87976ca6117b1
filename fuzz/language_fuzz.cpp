// Fuzz target for language files: any bytes load or fail with a message;
// a loaded file answers every section the program asks for, and the texts
// of each come out of the window-text layer with their escapes resolved.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "settings/languageitem.h"
#include "settings/langwindow.h"

namespace {

struct Section {
    const char16_t* element;
    const char16_t* id;
};

// The sections the program asks for, and the one of the settings files.
constexpr Section kSections[] = {
    {u"window", u"main"},          {u"menu", u"main"},           {u"toolbar", u"main"},
    {u"window", u"about"},         {u"window", u"print"},        {u"window", u"testcalc"},
    {u"window", u"find"},          {u"window", u"replace"},      {u"window", u"graphconstruct"},
    {u"toolbar", u"graphconstruct"}, {u"window", u"graphicsscale"}, {u"window", u"add_dbtable"},
    {u"window", u"add_dbpole"},    {u"window", u"linkdb"},       {u"window", u"dbconnect"},
    {u"window", u"dblist"},        {u"window", u"dbload"},       {u"window", u"viewtable"},
    {u"window", u"dbtables"},      {u"window", u"languages"},    {u"window", u"options"},
    {u"messages", u"errmsg"},      {u"messages", u"funclib"},    {u"messages", u"settings"},
};

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    tvfuzz::PrivateFolders("tv-language-fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    CLanguageItem item;
    if (!item.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.xml")) return 0;
    for (const std::u16string& b : item.buttons)
        if (b.find_first_of(u"\r\n") != std::u16string::npos) tvfuzz::Fail();
    LangWindow texts(&item, &item);
    for (const Section& s : kSections) {
        std::u16string caption = u"unchanged";
        auto text = item.FindSection(s.id, s.element, &caption);
        if (!text && caption != u"unchanged") tvfuzz::Fail();
        std::vector<std::u16string> lines;
        CLanguageItem::SplitTexts(text, lines);
        for (const std::u16string& line : lines)
            if (line.find_first_of(u"\r\n") != std::u16string::npos) tvfuzz::Fail();
        texts.LoadTexts(s.id, s.element, &caption);
        for (int i = -1; i <= static_cast<int>(lines.size()); ++i) {
            const std::u16string t = texts.GetText(i);
            if (i >= 0 && i < static_cast<int>(lines.size())) {
                if (t != LangWindow::UnescapeText(lines[static_cast<size_t>(i)])) tvfuzz::Fail();
            } else if (t != u"EMPTY") {
                tvfuzz::Fail();
            }
        }
    }
    return 0;
}
