// Page layout of printed text (see printer.h). Drawing goes through a
// QPainter on the printer; the first page comes with the painter's start,
// every further page with QPrinter::newPage.
#include "app/print/printer.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPrinter>

#include <algorithm>
#include <cmath>

#include "app/editor/textrules.h"

namespace WindowClassesInterface {

namespace {

// The pen of the header's rule: colour 0x0A0A0A, a hundredth of an inch.
constexpr int kRuleGrey = 0x0A;
constexpr int kRuleWidthPerInch = 100;

bool IsPrintSeparator(char16_t c) { return c == u' ' || c == u'\t'; }

QString ToQ(std::u16string_view text) {
    // The length is passed along because a view need not end in a null character.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Tabs widened to the blanks the editor shows for them.
std::u16string ExpandTabs(std::u16string_view line) {
    std::u16string out;
    out.reserve(line.size());
    // -1 stands for no tab so far. Both positions given to TabSpaces count characters of the
    // original line, not of the widened one.
    int previousTab = -1;
    for (int i = 0; i < static_cast<int>(line.size()); ++i) {
        if (line[i] == u'\t') {
            out.append(static_cast<size_t>(editor::TabSpaces(i, previousTab)), u' ');
            previousTab = i;
        } else {
            out += line[i];
        }
    }
    return out;
}

}  // namespace

// For example "a\r\n\r\nb\n" gives "a" and "b": the first inner loop skips a whole run of breaks,
// and the length test drops the empty rest at the end.
std::vector<std::u16string> SplitPrintLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == u'\r' || text[i] == u'\n')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != u'\r' && text[i] != u'\n') ++i;
        if (i > start) lines.emplace_back(text.substr(start, i - start));
    }
    return lines;
}

// The printer is held by reference and must outlive this object, whose destructor may still end a
// document on it.
CPrinter::CPrinter(QPrinter& printer) : printer_(printer) {}

CPrinter::~CPrinter() {
    if (documentOpen_) EndDocument();
}

void CPrinter::SelectPrintFont() {
    // Without an active painter this does nothing, so StartDocument calls it again once its
    // painter has begun.
    if (painter_ && painter_->isActive()) painter_->setFont(font_);
}

// Every length used by LayoutLine and Place is set here, so it must run after the font or the
// printer's settings change and before any layout.
void CPrinter::ReadMetrics() {
    const QFontMetrics metrics(font_, &printer_);
    // The platform's line height: the font's height plus its internal
    // leading (the part of the height above the em square).
    const double points = font_.pointSizeF();
    // Points are 1/72 inch: 10 points at 600 dpi give an em of 83 pixels. If the metrics' height
    // is 100, the leading is 17 and the line height 117. A font set in pixels has no point size
    // and uses its pixel size.
    const int em = points > 0 ? static_cast<int>(std::lround(points * printer_.logicalDpiY() / 72.0))
                              : font_.pixelSize();
    const int internalLeading = std::max(0, metrics.height() - em);
    lineHeight_ = std::max(1, metrics.height() + internalLeading);
    ascent_ = metrics.ascent();
    topMargin_ = printer_.logicalDpiY() / 2;
    leftMargin_ = printer_.logicalDpiX() / 2;
    pageHeight_ = printer_.height();
    pageWidth_ = printer_.width();
}

std::vector<std::u16string> CPrinter::LayoutLine(std::u16string_view line) const {
    const std::u16string expanded = ExpandTabs(line);
    const QFontMetrics metrics(font_, &printer_);
    const auto width = [&metrics](std::u16string_view s) { return metrics.horizontalAdvance(ToQ(s)); };
    const int room = pageWidth_ - 2 * leftMargin_;
    // With no room at all, as before ReadMetrics has run, the line stays whole instead of falling
    // into single characters.
    if (room <= 0 || width(expanded) <= room) return {expanded};

    std::vector<std::u16string> pieces;
    std::u16string piece;
    int pieceWidth = 0;
    const auto flush = [&] {
        if (!piece.empty()) pieces.push_back(std::move(piece));
        piece.clear();
        pieceWidth = 0;
    };
    size_t i = 0;
    while (i < expanded.size()) {
        // A word with the separator behind it, or a lone separator.
        size_t end = i;
        while (end < expanded.size() && !IsPrintSeparator(expanded[end])) ++end;
        // The separator counts towards the word's width. With room for 10 characters of equal
        // width, "hello world foo" gives the tokens "hello ", "world " and "foo". The second would
        // make 12, so the pieces are "hello " and "world foo".
        if (end < expanded.size()) ++end;
        const std::u16string_view token(expanded.data() + i, end - i);
        i = end;
        const int tokenWidth = width(token);
        if (pieceWidth + tokenWidth <= room) {
            piece += token;
            pieceWidth += tokenWidth;
            continue;
        }
        flush();
        if (tokenWidth <= room) {
            piece = token;
            pieceWidth = tokenWidth;
            continue;
        }
        // Wider than the room on its own: cut between characters (a
        // surrogate pair stays whole), at least one character a piece.
        for (size_t k = 0; k < token.size();) {
            const size_t n = QChar::isHighSurrogate(token[k]) && k + 1 < token.size() ? 2 : 1;
            const std::u16string_view character = token.substr(k, n);
            const int characterWidth = width(character);
            // The test for an empty piece lets a character wider than the room stand alone instead
            // of flushing nothing. What remains after the loop stays in the piece, and the next
            // word may join it.
            if (!piece.empty() && pieceWidth + characterWidth > room) flush();
            piece += character;
            pieceWidth += characterWidth;
            k += n;
        }
    }
    flush();
    if (pieces.empty()) pieces.emplace_back();
    return pieces;
}

// Pure arithmetic, shared by counting and printing, which is what keeps the two in step. It
// expects at least one piece, as LayoutLine delivers, because the first flag is set without a
// check.
std::vector<int> CPrinter::Place(Cursor& cursor, size_t pieces, std::vector<bool>& newPageBefore) const {
    std::vector<int> ys;
    ys.reserve(pieces);
    newPageBefore.assign(pieces, false);
    const int bottom = pageHeight_ - topMargin_;
    const auto newPage = [&](size_t i) {
        newPageBefore[i] = true;
        ++cursor.pages;
        cursor.pageOpen = true;
        cursor.y = topMargin_;
    };
    const int needed = static_cast<int>(pieces) * lineHeight_;
    // A line taller than a page would not fit on a fresh one either. Without this test it would
    // leave an empty page behind.
    const bool pageEmpty = cursor.pageOpen && cursor.y <= topMargin_;
    // With the bottom at 900 and a line height of 50, one piece at y 850 ends exactly at 900 and
    // fits. Two pieces would end at 950, so both move to a new page.
    if (!cursor.pageOpen || (cursor.y + needed > bottom && !pageEmpty)) newPage(0);
    for (size_t i = 0; i < pieces; ++i) {
        // Only a line taller than a page breaks between its pieces.
        if (i > 0 && cursor.y + lineHeight_ > bottom && cursor.y > topMargin_) newPage(i);
        ys.push_back(cursor.y);
        cursor.y += lineHeight_;
    }
    return ys;
}

int CPrinter::CountPages(std::u16string_view text) {
    ReadMetrics();
    Cursor cursor;
    std::vector<bool> breaks;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u"\r\n", start);
        if (end == std::u16string_view::npos) end = text.size();
        Place(cursor, LayoutLine(text.substr(start, end - start)).size(), breaks);
        start = end + 2;
    }
    // An empty text places nothing but still counts as one page, since the painter's start opens
    // one.
    return std::max(1, cursor.pages);
}

int CPrinter::StartDocument() {
    // The name has to be set before the painter begins, because that is when the print job is
    // created.
    printer_.setDocName(documentName_);
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(&printer_)) {
        // documentOpen_ is still false here, so PrintLine ignores its calls and the destructor has
        // nothing to end.
        painter_.reset();
        return 0;
    }
    SelectPrintFont();
    painter_->setPen(Qt::black);
    documentOpen_ = true;
    ReadMetrics();
    // No page counts as open yet, so the first PrintLine starts page 1 and draws its header.
    cursor_ = Cursor{topMargin_, 0, false};
    pageNumber_ = 0;
    return 1;
}

void CPrinter::StartPage() {
    // The first page came with the painter's start, and asking for another here would leave a
    // blank sheet in front. The number goes up before the header is drawn because the header
    // prints it.
    if (pageNumber_ > 0) printer_.newPage();
    ++pageNumber_;
    DrawPageHeader();
}

void CPrinter::PrintLine(std::u16string_view line) {
    if (!documentOpen_) return;
    const std::vector<std::u16string> pieces = LayoutLine(line);
    std::vector<bool> newPageBefore;
    const std::vector<int> ys = Place(cursor_, pieces.size(), newPageBefore);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (newPageBefore[i]) StartPage();
        // drawText takes the baseline, while Place gives the top of the line, hence the added
        // ascent.
        painter_->drawText(QPoint(leftMargin_, ys[i] + ascent_), ToQ(pieces[i]));
    }
}

// May be called again after the document has ended, since a missing painter is skipped.
void CPrinter::EndDocument() {
    if (painter_) painter_->end();
    painter_.reset();
    documentOpen_ = false;
}

void CPrinter::DrawPageHeader() {
    if (!painter_) return;
    // Saving and restoring brings back the text pen, so the lines after the header are not drawn
    // with the rule's pen.
    painter_->save();
    painter_->setPen(Qt::black);
    // With a margin of 300 and a line height of 117 the header text starts at 300 - 175 = 125 and
    // the rule lies at 300 - 58 = 242, just below that line and half a line above the page's text.
    const int top = topMargin_ - lineHeight_ * 3 / 2;
    painter_->drawText(QPoint(leftMargin_, top + ascent_), QString::fromUtf16(kHeaderName));
    const QString number = QString::number(pageNumber_);
    const int numberWidth = QFontMetrics(font_, &printer_).horizontalAdvance(number);
    painter_->drawText(QPoint(pageWidth_ - leftMargin_ - numberWidth, top + ascent_), number);
    QPen rule(QColor(kRuleGrey, kRuleGrey, kRuleGrey));
    rule.setStyle(Qt::SolidLine);
    // 600 dpi gives a rule 6 pixels wide. Below 100 dpi the division gives 0, which Qt would take
    // as a cosmetic pen, so 1 is the least.
    rule.setWidth(std::max(1, printer_.logicalDpiX() / kRuleWidthPerInch));
    painter_->setPen(rule);
    const int ruleY = topMargin_ - lineHeight_ / 2;
    painter_->drawLine(leftMargin_, ruleY, pageWidth_ - leftMargin_, ruleY);
    painter_->restore();
}

}  // namespace WindowClassesInterface
