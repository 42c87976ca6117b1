// Grabs of every settings page and of the language dialog, in English and
// in Russian, saved under build/screenshots/; each grab is checked for
// texts that do not fit their controls and controls outside their page.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "qt_test_support.h"
#include "settings/ui/controls.h"
#include "settings/ui/languagedlg.h"
#include "settings/ui/optionsdlg.h"
#include "settings/ui/optionspages.h"
#include "settings_ui_fixture.h"

namespace {

// Height that text needs when it wraps within width.
int WrappedHeight(const QFontMetrics& metrics, const QString& text, int width) {
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 1000000), Qt::TextWordWrap, text).height();
}

// Every shown text of root fits its control, and every control lies inside
// root. Reports each fault with the control's id and text.
void ExpectNothingClipped(QWidget& root, const std::string& where) {
    const QRect bounds = root.rect();
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root) || widget->objectName().isEmpty()) continue;
        const std::string name = where + " control " + widget->objectName().toStdString();
        const QRect inRoot(widget->mapTo(&root, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(bounds.contains(inRoot)) << name << " lies outside its window";
        const QFontMetrics metrics = widget->fontMetrics();
        if (auto* wrapBox = qobject_cast<tv::settings::ui::WrapCheckBox*>(widget)) {
            EXPECT_GE(wrapBox->height(), wrapBox->heightForWidth(wrapBox->width())) << name;
            EXPECT_GE(wrapBox->width(), wrapBox->minimumSizeHint().width()) << name;
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QRect room = label->contentsRect();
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
            EXPECT_LE(metrics.horizontalAdvance(group->title()) + 16, group->width())
                << name << ": " << group->title().toStdString();
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            EXPECT_GE(combo->width(), combo->sizeHint().width()) << name;
        }
    }
}

class ScreenshotTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        tvtest::UseLanguage(GetParam());
        tvtest::UseStandardMachine();
        tvtest::ClearBoxes();
    }
    void TearDown() override { tvtest::UseLanguage(false); }
    QString Suffix() const { return GetParam() ? QStringLiteral("ru") : QStringLiteral("en"); }
};

TEST_P(ScreenshotTest, EverySettingsPage) {
    OptionsContainer options;
    tvtest::FillFixtureOptions(options);
    OptionsDlg dialog(options);
    dialog.show();
    dialog.Tree()->expandAll();
    QApplication::processEvents();
    for (int page = 0; page < OptionsDlg::kPageCount; ++page) {
        dialog.Tree()->setCurrentItem(dialog.TreeItem(page));
        QApplication::processEvents();
        ASSERT_EQ(dialog.Host().ShownPage(), page);
        OptionsPage* shown = dialog.Page(page);
        EXPECT_TRUE(shown->isVisible());
        // The page gets at least the room its layout asks for: its least
        // width, and the height its wrapped texts need at the width it has.
        EXPECT_GE(shown->width(), shown->minimumSizeHint().width()) << page;
        const int needed = shown->hasHeightForWidth() ? shown->heightForWidth(shown->width())
                                                      : shown->minimumSizeHint().height();
        EXPECT_GE(shown->height(), needed) << page;
        const std::string where = "page " + std::to_string(page) + " (" + Suffix().toStdString() + ")";
        ExpectNothingClipped(*shown, where);
        tvtest::SaveScreenshot(dialog, QStringLiteral("settings_page%1_%2").arg(page).arg(Suffix()));
    }
    ExpectNothingClipped(dialog, "settings dialog (" + Suffix().toStdString() + ")");
    // No text of either language is missing: nothing reads "EMPTY".
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        QStringList texts;
        if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        EXPECT_FALSE(texts.contains(QStringLiteral("EMPTY"))) << widget->objectName().toStdString();
    }
    EXPECT_TRUE(tvtest::Boxes().empty());
}

TEST_P(ScreenshotTest, LanguageDialog) {
    CLanguageDlg dialog;
    dialog.show();
    if (dialog.Languages()->count() > 0) dialog.Languages()->setCurrentRow(0);
    QApplication::processEvents();
    EXPECT_EQ(dialog.Languages()->count(), 2);  // the shipped English and Russian
    ExpectNothingClipped(dialog, "language dialog (" + Suffix().toStdString() + ")");
    tvtest::SaveScreenshot(dialog, QStringLiteral("language_dialog_%1").arg(Suffix()));
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenshotTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Russian" : "English"; });

}  // namespace
