// CPrinter: lays plain text out on printer pages: half-inch margins, a
// header on every page (the program's name at the left, the page number at
// the right, a rule below them), and long lines wrapped between words.
//
// Layout of one logical line: tabs are widened to blanks by the editor's
// tab rule; a line wider than the room between the margins is cut into
// pieces of whole words, each word with the blank or tab behind it; a word
// wider than that room on its own is cut between characters. The pieces of
// a line stay on one page: a line that would pass the bottom margin starts
// a new page (only a line taller than a whole page is broken across pages).
// CountPages lays the text out exactly as printing does, so the count it
// gives is the number of pages printed.
//
// Lengths are in the printer's device pixels: margins are half its
// resolution, the page is its paintable area, the line height the print
// font's height plus its internal leading.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPainter;
class QPrinter;

namespace WindowClassesInterface {

class CPrinter {
public:
    // The program's name in the page header.
    static constexpr char16_t kHeaderName[] = u"Tervalon";

    explicit CPrinter(QPrinter& printer);
    virtual ~CPrinter();
    CPrinter(const CPrinter&) = delete;
    CPrinter& operator=(const CPrinter&) = delete;

    // The font the caller makes for printing (m_PrintFont).
    void SetPrintFont(const QFont& font) { font_ = font; }
    const QFont& PrintFont() const { return font_; }
    // The name the document gets (the PDF title, the spooler's job name).
    void SetDocumentName(const QString& name) { documentName_ = name; }

    // Selects the print font for drawing.
    virtual void SelectPrintFont();
    // The pages the text takes; the text is cut into lines at CR LF.
    int CountPages(std::u16string_view text);
    // Starts the document; 0 when the printer refuses it, else 1.
    int StartDocument();
    // Prints one logical line.
    void PrintLine(std::u16string_view line);
    // Ends the page and the document.
    void EndDocument();
    // Draws the header of the page just started.
    virtual void DrawPageHeader();

    // The pieces a line is printed in, given the room between the margins.
    std::vector<std::u16string> LayoutLine(std::u16string_view line) const;

    int TopMargin() const { return topMargin_; }
    int LeftMargin() const { return leftMargin_; }
    int PageHeight() const { return pageHeight_; }
    int PageWidth() const { return pageWidth_; }
    int LineHeight() const { return lineHeight_; }
    int PageNumber() const { return pageNumber_; }
    bool DocumentOpen() const { return documentOpen_; }

private:
    // Where the layout stands: the next line's top and the pages begun.
    struct Cursor {
        int y = 0;
        int pages = 0;
        bool pageOpen = false;
    };
    void ReadMetrics();
    // Places a line of n pieces: before piece i, whether a page starts.
    // Returns the y of each piece and moves the cursor behind the line.
    std::vector<int> Place(Cursor& cursor, size_t pieces, std::vector<bool>& newPageBefore) const;
    void StartPage();

    QPrinter& printer_;
    std::unique_ptr<QPainter> painter_;
    QFont font_;
    QString documentName_;
    int topMargin_ = 0;
    int leftMargin_ = 0;
    int pageHeight_ = 0;
    int pageWidth_ = 0;
    int lineHeight_ = 0;
    int ascent_ = 0;
    Cursor cursor_;
    int pageNumber_ = 0;
    bool documentOpen_ = false;
};

// The text cut at CR and LF characters, a run of them counting as one break
// (so no empty line is kept).
std::vector<std::u16string> SplitPrintLines(std::u16string_view text);

}  // namespace WindowClassesInterface
