// Lists that scroll in less room (see listtable.h).
#include "databases/ui/listtable.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace tv::databases::ui {

namespace {

// The rows a list shows at its least.
constexpr int kLeastRows = 3;

}  // namespace

ListTable::ListTable(int rows, int columns, const QSize& preferred, QWidget* parent)
    : QTableWidget(rows, columns, parent), preferred_(preferred) {
    // The arrows move from row to row; Tab goes on to the next control, as
    // in any list (a table's own Tab goes round its cells for ever).
    setTabKeyNavigation(false);
}

QSize ListTable::minimumSizeHint() const {
    const int frame = 2 * frameWidth();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Every column title whole, beside the scroll bar down; columns that
    // share the width alike each take the widest title among them.
    int titles = 0;
    int stretched = 0;
    int widestStretched = 0;
    const QHeaderView* header = horizontalHeader();
    for (int column = 0; column < columnCount(); ++column) {
        if (header->isSectionHidden(column)) continue;
        const int title = std::max(header->sectionSizeHint(column), header->minimumSectionSize());
        if (header->sectionResizeMode(column) == QHeaderView::Stretch) {
            ++stretched;
            widestStretched = std::max(widestStretched, title);
        } else {
            titles += title;
        }
    }
    titles += stretched * widestStretched;
    const int width = std::min(preferred_.width(), titles + bar + frame);
    // The titles and a few rows, above the scroll bar across.
    const int rows = kLeastRows * verticalHeader()->defaultSectionSize();
    const int height = std::min(preferred_.height(), (header->isHidden() ? 0 : header->sizeHint().height()) + rows + bar + frame);
    return QSize(width, height);
}

}  // namespace tv::databases::ui
