// Printing: pages laid out by CPrinter and the Print command, printed to PDF
// files and read back with poppler's pdfinfo and pdftotext.
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "app/print/printcommand.h"
#include "app/print/printdlg.h"
#include "app/print/printer.h"
#include "commands_fixture.h"
#include "qt_test_support.h"
#include "settings/optionscontainer.h"

namespace mb = tv::platform::mb;
using namespace WindowClassesInterface;

namespace {

// What pdfinfo says about a file: its pages and its title.
struct PdfInfo {
    int pages = 0;
    std::string title;
    // The same unit as the word boxes from pdftotext, so the two can be compared directly.
    double pageHeight = 0;  // points
};

// Runs pdfinfo and picks the values out of its text output. A field that is not found leaves an
// empty capture, which becomes 0 or an empty title, so the caller's comparison fails rather than
// this function.
PdfInfo ReadPdfInfo(const std::filesystem::path& pdf) {
    bool ok = false;
    const std::string out = tvtest::RunCommand("pdfinfo '" + pdf.string() + "'", &ok);
    EXPECT_TRUE(ok) << out;
    PdfInfo info;
    const QString text = QString::fromStdString(out);
    const auto capture = [&text](const char* pattern) {
        return QRegularExpression(QString::fromLatin1(pattern)).match(text).captured(1);
    };
    info.pages = capture("Pages:\\s+(\\d+)").toInt();
    info.title = capture("Title:\\s+([^\\n]*)").toStdString();
    // The second number is the height: "595 x 842 pts" gives 842.
    info.pageHeight = capture("Page size:\\s+[\\d.]+ x ([\\d.]+)").toDouble();
    return info;
}

// Every word with its page and the bottom of its box, in points.
struct PdfWord {
    int page;
    // y is measured from the top of the page downwards, so yMax is the lower edge of the word.
    double xMin, yMin, yMax;
    std::string text;
};

std::vector<PdfWord> PdfWords(const std::filesystem::path& pdf) {
    bool ok = false;
    const std::string html = tvtest::RunCommand("pdftotext -bbox '" + pdf.string() + "' -", &ok);
    EXPECT_TRUE(ok);
    std::vector<PdfWord> words;
    int page = 0;
    // One pattern finds both page starts and words, in file order. Each page start raises the
    // counter, so a word belongs to the page opened last, counted from 1. The word text is taken
    // as it stands in the HTML, without decoding escapes.
    const QRegularExpression item(QStringLiteral(
        "<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = item.globalMatch(QString::fromStdString(html)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        words.push_back({page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                         m.captured(4).toStdString()});
    }
    return words;
}

// The printed lines of page (0: every page): the words of the same height,
// left to right, joined by one blank.
std::vector<std::string> PdfLines(const std::filesystem::path& pdf, int page = 0) {
    std::vector<PdfWord> words = PdfWords(pdf);
    std::stable_sort(words.begin(), words.end(), [](const PdfWord& a, const PdfWord& b) {
        if (a.page != b.page) return a.page < b.page;
        // Tops up to one point apart count as the same line, so 100.2 and 100.8 are then ordered
        // from left to right.
        if (std::abs(a.yMin - b.yMin) > 1.0) return a.yMin < b.yMin;
        return a.xMin < b.xMin;
    });
    std::vector<std::string> lines;
    const PdfWord* previous = nullptr;
    for (const PdfWord& w : words) {
        if (page > 0 && w.page != page) continue;
        // The page is compared as well, because lines on different pages can have the same height,
        // as the headers do. previous points into words, which must not change after the sort.
        if (previous && previous->page == w.page && std::abs(previous->yMin - w.yMin) <= 1.0)
            lines.back() += " " + w.text;
        else
            lines.push_back(w.text);
        previous = &w;
    }
    return lines;
}

// Page 1 of a printed file as build/screenshots/<name>.png, for a person
// to look at.
void SavePdfPage(const std::filesystem::path& pdf, const std::string& name) {
    std::filesystem::create_directories(TV_SCREENSHOT_DIR);
    bool ok = false;
    // With -singlefile, pdftoppm adds ".png" itself and no page number, so the name is passed
    // without an extension.
    const std::string out = tvtest::RunCommand("pdftoppm -png -r 60 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" +
                                                   std::string(TV_SCREENSHOT_DIR) + "/" + name + "'",
                                               &ok);
    EXPECT_TRUE(ok) << out;
}

// A fixed page size keeps page counts repeatable, and zero printer margins leave the margins in
// the file to the layout of CPrinter.
void UsePdf(QPrinter& printer, const std::filesystem::path& pdf) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
}

QFont PrintFont() { return QFont(QStringLiteral("Liberation Serif"), 14); }

// Prints lines through a CPrinter into a PDF file; the pages counted first.
int PrintToPdf(const std::filesystem::path& pdf, const std::vector<std::u16string>& lines) {
    QPrinter printer(QPrinter::HighResolution);
    UsePdf(printer, pdf);
    CPrinter output(printer);
    output.SetPrintFont(PrintFont());
    std::u16string text;
    // Line ends go between the lines only, so {"a", "b"} becomes "a\r\nb". CountPages thus gets
    // the same lines as the PrintLine calls, without an extra empty one at the end.
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? u"\r\n" : u"") + lines[i];
    const int counted = output.CountPages(text);
    // 1 means the document was opened; a printer that cannot open its file gives 0.
    EXPECT_EQ(output.StartDocument(), 1);
    for (const auto& line : lines) output.PrintLine(line);
    output.EndDocument();
    return counted;
}

TEST(Printer, OneShortLineIsOnePageWithItsHeader) {
    tvtest::TempDir dir;
    const auto pdf = dir.path() / "one.pdf";
    EXPECT_EQ(PrintToPdf(pdf, {u"x = 1; // один"}), 1);
    EXPECT_EQ(ReadPdfInfo(pdf).pages, 1);
    // The header is the program name and the page number on a line of its own. The Cyrillic word
    // shows that text outside Latin can be read back from the PDF.
    EXPECT_EQ(PdfLines(pdf), (std::vector<std::string>{"Tervalon 1", "x = 1; // один"}));
}

TEST(Printer, LongLinesWrapBetweenWordsAndLongWordsBetweenCharacters) {
    tvtest::TempDir dir;
    const auto pdf = dir.path() / "wrap.pdf";
    std::u16string words;
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        const std::string word = "word" + std::to_string(100 + i);
        expected.push_back(word);
        // Every seventh word (i = 6, 13, ...) is followed by a tab instead of a blank, so both are
        // tried as places to wrap.
        words += tvtest::U16(word) + (i % 7 == 6 ? u"\t" : u" ");
    }
    // Has no blank to wrap at and is far wider than the page, so it can only be cut between
    // characters.
    const std::u16string longWord(400, u'W');
    EXPECT_EQ(PrintToPdf(pdf, {words, longWord, u"end"}), 1);

    const std::vector<PdfWord> printed = PdfWords(pdf);
    // The words come back whole and in order, on several lines at the same
    // left margin; nothing is lost.
    std::vector<std::string> body;
    std::string ws;
    std::vector<double> lineTops;
    for (const PdfWord& w : printed) {
        if (w.text == "Tervalon" || w.text == "1") continue;
        if (w.text.rfind("word", 0) == 0) {
            body.push_back(w.text);
            // A top more than one point below the last one starts a new line, so lineTops gets one
            // entry for each printed line of the wrapped words.
            if (lineTops.empty() || w.yMin > lineTops.back() + 1) lineTops.push_back(w.yMin);
        } else if (w.text.find_first_not_of('W') == std::string::npos) {
            // Joins the pieces again. Exactly 400 letters show that no cut lost or repeated a
            // character.
            ws += w.text;
        }
    }
    EXPECT_EQ(body, expected);
    EXPECT_GE(lineTops.size(), 3u);
    // The 400 W are all there, cut into pieces narrower than the page.
    EXPECT_EQ(ws, std::string(400, 'W'));
    EXPECT_EQ(PdfLines(pdf).back(), "end");
    SavePdfPage(pdf, "print_wrap_page1");
}

TEST(Printer, PagesBreakBeforeALineWouldPassTheBottomMargin) {
    tvtest::TempDir dir;
    const auto pdf = dir.path() / "pages.pdf";
    std::vector<std::u16string> lines;
    for (int i = 0; i < 130; ++i) lines.push_back(u"line" + tvtest::U16(std::to_string(1000 + i)));
    const int counted = PrintToPdf(pdf, lines);
    const PdfInfo info = ReadPdfInfo(pdf);
    // The count made before printing must agree with the real document, because the Print command
    // quotes such a count in its question.
    EXPECT_EQ(info.pages, counted);
    EXPECT_GE(info.pages, 3);

    // Each page carries its number in the header; every line is printed
    // once, above the bottom margin (half an inch, 36 points).
    for (int page = 1; page <= info.pages; ++page) {
        const std::vector<std::string> text = PdfLines(pdf, page);
        // The header and at least one line of text, so no page comes out empty.
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text[0], "Tervalon " + std::to_string(page));
    }
    int seen = 0;
    for (const PdfWord& w : PdfWords(pdf)) {
        if (w.text.rfind("line", 0) != 0) continue;
        EXPECT_EQ(w.text, "line" + std::to_string(1000 + seen));
        // yMax is the lower edge, so the whole line has to stay above the margin: on a page 842
        // points high it must end by 806.
        EXPECT_LE(w.yMax, info.pageHeight - 36.0) << w.text << " on page " << w.page;
        ++seen;
    }
    EXPECT_EQ(seen, 130);
}

TEST(Printer, ADocumentThePrinterRefusesPrintsNothing) {
    tvtest::TempDir dir;
    QPrinter printer(QPrinter::HighResolution);
    // The folder does not exist, so the PDF file cannot be created and StartDocument has to fail.
    UsePdf(printer, dir.path() / "no such folder" / "x.pdf");
    CPrinter output(printer);
    output.SetPrintFont(PrintFont());
    EXPECT_EQ(output.StartDocument(), 0);
    // Without an open document the line must simply be dropped, and printing it must not open one.
    output.PrintLine(u"ignored");
    EXPECT_FALSE(output.DocumentOpen());
}

// Answers the two dialogs: a choice, and a PDF file as the printer.
class PdfPrintDialogs : public PrintDialogProvider {
public:
    // An empty optional stands for a cancelled dialog.
    std::optional<int> AskWhatToPrint(QWidget*) override { return choice; }
    bool ChoosePrinter(QPrinter& printer, QWidget*) override {
        // Counted before the cancel check, so a cancelled dialog counts as asked too.
        ++printerDialogs;
        if (cancelPrinter) return false;
        UsePdf(printer, pdf);
        return true;
    }
    std::optional<int> choice = 0;
    bool cancelPrinter = false;
    int printerDialogs = 0;
    std::filesystem::path pdf;
};

class PrintCommandTest : public tvtest::CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        dialogs.pdf = temp.path() / "out.pdf";
        SetPrintDialogProvider(&dialogs);
        AppOptions().PrintFont = OptionsFont::FromPointSize(12, u"Liberation Serif");
        command = std::make_unique<ScriptPrintCommand>(*pane, window.get(), mainTexts);
        // The report and the variables come from callbacks, which lets the tests supply fixed
        // contents without running a script.
        command->SetReportSource([] { return std::u16string(u"report line 1\r\nreport line 2"); });
        command->SetVariablesSource([] {
            return std::vector<VariableRow>{{u"a", u"1"}, {u"b", u"2"}};
        });
    }
    // The command was built on the pane and window of the base fixture, so it goes before the base
    // tears them down. Resetting the options as a whole also removes the print font set above.
    void TearDown() override {
        command.reset();
        SetPrintDialogProvider(nullptr);
        AppOptions() = OptionsContainer();
        CommandsTest::TearDown();
    }
    // The tab must exist before it gets its text, since AddFile returns the index to fill. The
    // file name turns up again in the title of the printed document.
    void OpenScript(const std::u16string& text) {
        const int index = pane->AddFile(QStringLiteral("t.tvnscr"));
        pane->SetFileText(text, index);
    }

    PdfPrintDialogs dialogs;
    std::unique_ptr<ScriptPrintCommand> command;
};

TEST_F(PrintCommandTest, WithoutTabsNothingHappens) {
    EXPECT_FALSE(command->OnMenuPrint());
    // The command has to stop before it asks anything: neither the printer dialog nor a message
    // box may have appeared.
    EXPECT_EQ(dialogs.printerDialogs, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PrintCommandTest, TheScriptPrintsWithoutItsBlankLines) {
    OpenScript(u"alpha\r\n\r\n\r\nbeta\r\ngamma\r\n");
    ASSERT_TRUE(command->OnMenuPrint());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const auto box = boxes.Boxes()[0];
    EXPECT_EQ(tvtest::Utf8(box.text), "The text takes 1 page(s). Print it?");
    EXPECT_EQ(tvtest::Utf8(box.caption), "Print");
    EXPECT_EQ(box.style, mb::YesNo | mb::IconQuestion);
    const PdfInfo info = ReadPdfInfo(dialogs.pdf);
    EXPECT_EQ(info.pages, 1);
    EXPECT_EQ(info.title, "Document t.tvnscr");
    // Three lines, one line height apart: the blank lines left no gap.
    std::vector<double> tops;
    for (const PdfWord& w : PdfWords(dialogs.pdf))
        if (w.text == "alpha" || w.text == "beta" || w.text == "gamma") tops.push_back(w.yMin);
    ASSERT_EQ(tops.size(), 3u);
    // Both gaps are one line height. Had the two blank lines been printed, the first gap would be
    // three line heights against one for the second.
    EXPECT_NEAR(tops[1] - tops[0], tops[2] - tops[1], 0.5);
}

TEST_F(PrintCommandTest, ReportAndVariablesWithTheirTitles) {
    // Neither the variables nor the report come from this tab, but with no tab open the command
    // does nothing.
    OpenScript(u"x");
    dialogs.choice = CPrintDlg::kOutputVariables;
    ASSERT_TRUE(command->OnMenuPrint());
    EXPECT_EQ(ReadPdfInfo(dialogs.pdf).title, "Output variables");
    EXPECT_EQ(PdfLines(dialogs.pdf), (std::vector<std::string>{"Tervalon 1", "a = 1", "b = 2"}));

    dialogs.choice = CPrintDlg::kReportField;
    // Prints to the same path again, so the checks below read the new document in place of the
    // previous one.
    ASSERT_TRUE(command->OnMenuPrint());
    EXPECT_EQ(ReadPdfInfo(dialogs.pdf).title, "Contents of the report");
    EXPECT_EQ(PdfLines(dialogs.pdf),
              (std::vector<std::string>{"Tervalon 1", "report line 1", "report line 2"}));

    // Switched after the command was built: the titles must follow the current language and not
    // the one at construction.
    tvtest::UseLanguage(true);
    dialogs.choice = CPrintDlg::kSelectedScript;
    ASSERT_TRUE(command->OnMenuPrint());
    EXPECT_EQ(ReadPdfInfo(dialogs.pdf).title, "Документ t.tvnscr");
    EXPECT_EQ(command->TitleOf(CPrintDlg::kReportField), u"Содержание поля отчета");
    EXPECT_EQ(command->TitleOf(CPrintDlg::kOutputVariables), u"Переменные вывода");
}

TEST_F(PrintCommandTest, NoCancelOrARefusingPrinterPrintNothing) {
    // 150 rows make the text run over several pages, so the number in the question is tested with
    // something other than 1.
    std::u16string text;
    for (int i = 0; i < 150; ++i) text += u"row " + tvtest::U16(std::to_string(i)) + u"\r\n";
    OpenScript(text);
    boxes.SetAnswer(mb::IdNo);
    EXPECT_FALSE(command->OnMenuPrint());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const int pages = command->LastPageCount();
    EXPECT_GE(pages, 3);
    EXPECT_EQ(tvtest::Utf8(boxes.Boxes()[0].text), "The text takes " + std::to_string(pages) + " page(s). Print it?");
    // Answering No must leave no file behind, so the pages are counted without opening the output
    // document.
    EXPECT_FALSE(std::filesystem::exists(dialogs.pdf));

    // Printed, the document has exactly the pages the question named.
    boxes.SetAnswer(0);
    ASSERT_TRUE(command->OnMenuPrint());
    EXPECT_EQ(ReadPdfInfo(dialogs.pdf).pages, pages);
    std::filesystem::remove(dialogs.pdf);

    // From here the command is stopped at three successive points: at the choice, at the printer
    // dialog, and when the document is opened. Each must return false.
    dialogs.choice.reset();
    EXPECT_FALSE(command->OnMenuPrint());
    dialogs.choice = 0;
    dialogs.cancelPrinter = true;
    EXPECT_FALSE(command->OnMenuPrint());
    dialogs.cancelPrinter = false;
    // Both dialogs are answered this time, but the folder is missing, so the failure comes only
    // when printing starts.
    dialogs.pdf = temp.path() / "missing folder" / "x.pdf";
    EXPECT_FALSE(command->OnMenuPrint());
    EXPECT_FALSE(std::filesystem::exists(dialogs.pdf));
}

// The dialog opens with what OK prints ticked: the selected script.
TEST(PrintDialog, TheScriptIsTickedAndOkPrintsIt) {
    for (const bool russian : {false, true}) {
        tvtest::UseLanguage(russian);
        CPrintDlg dialog;
        // Goes through all three buttons, so the test also fails if a second one is ticked.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(dialog.ChoiceButton(i)->isChecked(), i == CPrintDlg::kSelectedScript);
        if (!russian) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Print"));
            EXPECT_EQ(dialog.ChoiceButton(2)->text(), QStringLiteral("Output variables"));
            EXPECT_EQ(tvtest::Find<QPushButton>(&dialog, 2)->text(), QStringLiteral("Cancel"));
        } else {
            EXPECT_EQ(dialog.ChoiceButton(1)->text(), QStringLiteral("Поле отчета"));
        }
        dialog.show();
        tvtest::SaveScreenshot(dialog, russian ? QStringLiteral("print_dialog_ru") : QStringLiteral("print_dialog_en"));
        // Button 1 is OK and 2 is Cancel. OK is pressed without touching a choice, so m_nChoice
        // shows what the dialog preselected.
        tvtest::Find<QPushButton>(&dialog, 1)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_nChoice, CPrintDlg::kSelectedScript);
    }
    tvtest::UseLanguage(false);
    CPrintDlg dialog;
    dialog.ChoiceButton(1)->click();
    dialog.ChoiceButton(2)->click();
    EXPECT_FALSE(dialog.ChoiceButton(1)->isChecked());
    // The choice follows the last click at once, without OK, and ticking one button clears the
    // other.
    EXPECT_EQ(dialog.m_nChoice, CPrintDlg::kOutputVariables);
    // Removes the languages set by UseLanguage, so they do not stay in force after this test.
    SetAppLanguages(nullptr, nullptr);
}

}  // namespace
