// The Print command (see printcommand.h).
#include "app/print/printcommand.h"

#include <QPrintDialog>
#include <QPrinter>

#include <string>

#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/print/printdlg.h"
#include "app/print/printer.h"
#include "platform/messaging.h"
#include "settings/languageitem.h"
#include "settings/optionscontainer.h"
#include "settings/ui/controltexts.h"
#include "settings/ui/fontrecord.h"

namespace WindowClassesInterface {

namespace mb = tv::platform::mb;

namespace {

// The provider used when none is installed: real modal dialogs, with cancelling turned into
// nullopt or false.
class QtPrintDialogs final : public PrintDialogProvider {
public:
    std::optional<int> AskWhatToPrint(QWidget* owner) override {
        CPrintDlg dialog(owner);
        // The dialog's m_nChoice follows every click, even if Cancel comes next, so it counts only
        // after an accepted dialog.
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.m_nChoice;
    }
    bool ChoosePrinter(QPrinter& printer, QWidget* owner) override {
        QPrintDialog dialog(&printer, owner);
        dialog.setMinMax(1, 1000);
        dialog.setFromTo(1, 1000);
        dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
        printer.setCopyCount(1);
        return dialog.exec() == QDialog::Accepted;
    }
};

// Not owned: an installed provider must stay alive until another one or nullptr is installed.
PrintDialogProvider* g_provider = nullptr;

bool RussianTitles() {
    const CLanguageItem* language = AppLanguage();
    // Without a current language the answer is false and the titles are English.
    return language && language->id == u"russian";
}

}  // namespace

PrintDialogProvider& GetPrintDialogProvider() {
    static QtPrintDialogs dialogs;
    return g_provider ? *g_provider : dialogs;
}

void SetPrintDialogProvider(PrintDialogProvider* provider) { g_provider = provider; }

// The pane and the texts are held by reference and must outlive the command. The owner is a
// QPointer, which turns null if the window is destroyed first.
ScriptPrintCommand::ScriptPrintCommand(CListOpenFilesDlg& pane, QWidget* owner, const LangWindow& texts)
    : pane_(pane), owner_(owner), texts_(texts) {}

std::u16string ScriptPrintCommand::TextOf(int choice) const {
    switch (choice) {
        case CPrintDlg::kReportField: return reportSource_ ? reportSource_() : std::u16string();
        case CPrintDlg::kOutputVariables: {
            std::u16string text;
            // Gives one "name = value" line per row, such as "x = 5". The line end behind the last
            // row adds no empty line, because SplitPrintLines drops it.
            if (variablesSource_)
                for (const auto& [name, value] : variablesSource_()) text += name + u" = " + value + u"\r\n";
            return text;
        }
        default: {
            const ExtEdit* editor = pane_.ActiveEditor();
            return editor ? std::u16string(editor->GetTextBuffer()) : std::u16string();
        }
    }
}

std::u16string ScriptPrintCommand::TitleOf(int choice) const {
    const bool russian = RussianTitles();
    switch (choice) {
        // Each title in its own language's letters: a Cyrillic Es in the
        // English one would look like a C, yet no search for it finds it.
        case CPrintDlg::kReportField: return russian ? u"Содержание поля отчета" : u"Contents of the report";
        case CPrintDlg::kOutputVariables: return russian ? u"Переменные вывода" : u"Output variables";
        default: {
            const int active = pane_.ActiveIndex();
            const std::u16string caption = active >= 0 ? pane_.GetTabText(active).toStdU16String() : u"";
            return (russian ? u"Документ " : u"Document ") + caption;
        }
    }
}

// Every cancel or refusal returns false before the first line is printed. The steps depend on each
// other: the page count needs the chosen printer, and the question needs the page count.
bool ScriptPrintCommand::OnMenuPrint() {
    if (pane_.GetFileCount() == 0) return false;
    PrintDialogProvider& dialogs = GetPrintDialogProvider();
    const std::optional<int> choice = dialogs.AskWhatToPrint(owner_);
    if (!choice) return false;
    // Text and title are taken before the next dialogs open. Those run their own event loops, in
    // which a report or the active tab may change, and the printout should match the moment of the
    // choice.
    const std::u16string text = TextOf(*choice);
    const std::u16string title = TitleOf(*choice);

    QPrinter printer(QPrinter::HighResolution);
    printer.setCopyCount(1);
    if (!dialogs.ChoosePrinter(printer, owner_)) return false;

    // The print font is kept in points, so it prints at the size it shows.
    CPrinter output(printer);
    output.SetPrintFont(tv::settings::ui::FontFromRecord(AppOptions().PrintFont));
    output.SelectPrintFont();
    output.SetDocumentName(QString::fromStdU16String(title));

    // What is counted is what is printed: the lines without empty ones.
    const std::vector<std::u16string> lines = SplitPrintLines(text);
    std::u16string printed;
    for (size_t i = 0; i < lines.size(); ++i) {
        // CountPages cuts at CR LF only, while the source text may use lone CR or LF characters.
        // Joined again this way, "a\n\nb" is counted as "a\r\nb", the same two lines that
        // PrintLine gets below.
        if (i > 0) printed += u"\r\n";
        printed += lines[i];
    }
    lastPages_ = output.CountPages(printed);
    std::u16string question = texts_.GetText(44);
    // Only the first percent sign is replaced by the number, and a question without one is shown
    // as it is. With 12 pages, "Print % pages?" becomes "Print 12 pages?".
    const size_t at = question.find(u'%');
    if (at != std::u16string::npos) {
        const std::string digits = std::to_string(lastPages_);
        question.replace(at, 1, std::u16string(digits.begin(), digits.end()));
    }
    if (tv::settings::ui::ShowTextBox(owner_, question, texts_.GetText(45), mb::YesNo | mb::IconQuestion) !=
        mb::IdYes)
        return false;
    // 0 means that the painter could not start on the printer, and no line may be sent then.
    if (!output.StartDocument()) return false;
    for (const std::u16string& line : lines) output.PrintLine(line);
    output.EndDocument();
    return true;
}

}  // namespace WindowClassesInterface
