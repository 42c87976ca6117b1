// Shared parts of the database window tests (see dbui_fixture.h).
#include "dbui_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/paths.h"
#include "settings/languageitem.h"

namespace tvtest {

namespace {

// A failed load is recorded with its path but does not stop the test: the reference returned still
// points to a live object.
const CLanguageItem& LoadedLanguage(const char* file) {
    auto* language = new CLanguageItem();  // lives as long as the process
    const std::filesystem::path path = tv::platform::ProgramDataFolder() / "Languages" / file;
    EXPECT_TRUE(language->Load(path)) << path;
    return *language;
}

// The width is at least 1, so a label with no room left still gives a usable rectangle, and the
// great height leaves only the width to shape the result.
int WrappedHeight(const QFontMetrics& metrics, const QString& text, int width) {
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 1000000), Qt::TextWordWrap, text).height();
}

}  // namespace

void UseLanguage(bool russian) {
    // Both files are loaded on the first call, whichever language is asked for; later calls only
    // switch between them.
    static const CLanguageItem& english = LoadedLanguage("english.xml");
    static const CLanguageItem& russianFile = LoadedLanguage("russian.xml");
    SetAppLanguages(russian ? &russianFile : &english, &english);
}

std::vector<tv::platform::RecordedBox> Boxes() { return tv::platform::DefaultMessageBoxService().Boxes(); }
void ClearBoxes() { tv::platform::DefaultMessageBoxService().Clear(); }
void AnswerBoxes(int answer) { tv::platform::DefaultMessageBoxService().SetAnswer(answer); }

void Choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    // Qt sends activated only for a user's choice, not for setCurrentIndex, so it is emitted by
    // hand, after the index has changed.
    emit combo->activated(index);
}

void MoveMouse(QWidget* widget, const QPoint& position) {
    QMouseEvent move(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // Qt drops moves without a button for a widget that has mouse tracking off, so the handler is
    // reached only where tracking is on.
    QApplication::sendEvent(widget, &move);
}

void DoubleClick(QWidget* widget, const QPoint& position) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, position);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, position);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, position);
}

void ExpectNothingClipped(QWidget& root, const std::string& where) {
    const QRect bounds = root.rect();
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // isVisibleTo leaves out controls hidden within root, such as those of a hidden page,
        // without needing root itself on screen.
        if (!widget->isVisibleTo(&root) || widget->objectName().isEmpty()) continue;
        // Direct children of a scroll area, a table's headers for instance, are passed over; the
        // area itself is still checked. A root that is a scroll area gets no such exemption.
        if (widget->parentWidget() && widget->parentWidget()->inherits("QAbstractScrollArea") &&
            widget->parentWidget() != &root)
            continue;  // the viewport's own children
        const std::string name = where + " control " + widget->objectName().toStdString();
        // Positions are brought into root's coordinates: a control at (10, 20) in a group at (100,
        // 50) is compared as (110, 70).
        const QRect inRoot(widget->mapTo(&root, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(bounds.contains(inRoot)) << name << " lies outside its window";
        const QFontMetrics metrics = widget->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QRect room = label->contentsRect();
            // Wrapped text can grow only downwards, so its height is compared; a single line is
            // compared by width.
            if (label->wordWrap()) {
                EXPECT_LE(WrappedHeight(metrics, label->text(), room.width()), room.height())
                    << name << ": " << label->text().toStdString();
            } else {
                EXPECT_LE(metrics.horizontalAdvance(label->text()), room.width())
                    << name << ": " << label->text().toStdString();
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << name << ": " << button->text().toStdString();
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            // The title needs 16 pixels to spare: one 84 wide passes from a group width of 100.
            EXPECT_LE(metrics.horizontalAdvance(group->title()) + 16, group->width())
                << name << ": " << group->title().toStdString();
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            EXPECT_GE(combo->width(), combo->minimumSizeHint().width()) << name;
        } else if (auto* table = qobject_cast<QTableWidget*>(widget)) {
            QHeaderView* header = table->horizontalHeader();
            for (int c = 0; c < table->columnCount(); ++c) {
                QTableWidgetItem* item = table->horizontalHeaderItem(c);
                // A column without a heading item has no text to measure.
                if (!item) continue;
                EXPECT_LE(header->fontMetrics().horizontalAdvance(item->text()) + 8, header->sectionSize(c))
                    << name << " heading " << c << ": " << item->text().toStdString();
            }
        }
    }
}

}  // namespace tvtest
