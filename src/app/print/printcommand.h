// The Print command of the main window: asks what to print (CPrintDlg),
// builds the text and the document's title, lets the user choose a printer
// (QPrintDialog), asks whether to print the pages counted, and prints the
// text line by line through a CPrinter. Lines are the text's pieces between
// CR and LF characters; empty lines are not printed. The copies and page
// ranges of the printer dialog are not used: the whole text prints once.
//
// The two dialogs are behind a provider that tests replace (they print to
// a PDF file instead of asking).
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/langwindow.h"

class CListOpenFilesDlg;
class QPrinter;
class QWidget;

namespace WindowClassesInterface {

// The modal dialogs of printing.
class PrintDialogProvider {
public:
    virtual ~PrintDialogProvider() = default;
    // What to print (CPrintDlg's choice), or nullopt when cancelled.
    virtual std::optional<int> AskWhatToPrint(QWidget* owner) = 0;
    // The printer and its settings; false when cancelled.
    virtual bool ChoosePrinter(QPrinter& printer, QWidget* owner) = 0;
};

// The installed provider; until one is installed, the dialogs themselves.
// Installing nullptr restores them.
PrintDialogProvider& GetPrintDialogProvider();
void SetPrintDialogProvider(PrintDialogProvider* provider);

// One row of the output variables: name and value.
using VariableRow = std::pair<std::u16string, std::u16string>;

class ScriptPrintCommand {
public:
    // owner: the main window (the dialogs' and boxes' owner); texts: its
    // language section (texts 44 and 45: the page-count question).
    ScriptPrintCommand(CListOpenFilesDlg& pane, QWidget* owner, const LangWindow& texts);

    // Where the report text and the output variables come from (the
    // execution monitor pane); without them, empty.
    void SetReportSource(std::function<std::u16string()> source) { reportSource_ = std::move(source); }
    void SetVariablesSource(std::function<std::vector<VariableRow>()> source) {
        variablesSource_ = std::move(source);
    }

    // The command. True when a document was printed.
    bool OnMenuPrint();

    // The text and title of a choice (0 script, 1 report, 2 variables).
    std::u16string TextOf(int choice) const;
    std::u16string TitleOf(int choice) const;
    // The pages of the last page-count question (0 before any).
    int LastPageCount() const { return lastPages_; }

private:
    CListOpenFilesDlg& pane_;
    QPointer<QWidget> owner_;
    const LangWindow& texts_;
    std::function<std::u16string()> reportSource_;
    std::function<std::vector<VariableRow>()> variablesSource_;
    int lastPages_ = 0;
};

}  // namespace WindowClassesInterface
