// Find and Replace's Find next as a user meets them, in English and in
// Russian, through Edit, Find and Edit, Replace of the real main window: a
// script with color_Red on lines 2, 3, 4 and 9. Each press selects the next
// match; the press after the last says that the end was reached and
// selects the first match from the top; a dialog standing over the match
// it selects moves off it and stays on the screen. Grabs under
// build/screenshots.
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <string>
#include <vector>

#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/find/finddlg.h"
#include "app/find/findreplace.h"
#include "app/maintab1.h"
#include "app_fixture.h"
#include "qt_test_support.h"
#include "settings/langwindow.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace WindowClassesInterface;

const QString kScript = QStringLiteral(
    "x = 1;\n"
    "a = color_Red;\n"
    "b = color_Red;\n"
    "c = color_Red;\n"
    "d = 4;\n"
    "e = 5;\n"
    "f = 6;\n"
    "g = 7;\n"
    "h = color_Red;\n"
    "print(a, b, c, h);\n");

class FindWrapTest : public tvtest::AppFixture {
protected:
    void StartIn(bool russian) {
        dialog.reset();
        app.reset();
        ChooseLanguage(russian);
        ShowDialog(&boxes);
        CListOpenFilesDlg* pane = dialog->ScriptsPage()->OpenFiles();
        const int tab = pane->AddFile(QStringLiteral("colours.tvnscr"), QStringLiteral("/tmp/scripts/colours.tvnscr"));
        pane->SetFileText(kScript, tab);
        editor = pane->ActiveEditor();
        ASSERT_NE(editor, nullptr);
        // The matches as offsets into the editor's own text.
        matches.clear();
        const std::u16string text = editor->Text();
        for (size_t at = text.find(u"color_Red"); at != std::u16string::npos; at = text.find(u"color_Red", at + 1))
            matches.push_back(static_cast<int32_t>(at));
        ASSERT_EQ(matches.size(), 4u);
    }
    std::pair<int32_t, int32_t> Selection() const {
        int32_t start = 0, end = 0;
        editor->GetSelectionOffsets(start, end);
        return {start, end};
    }
    // Where match k shows on the screen.
    QRect MatchOnScreen(size_t k) const {
        const QRect local = editor->TextRect(matches[k], matches[k] + 9);
        return QRect(editor->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    // Presses the dialog's first button five times: matches 0 to 3, then
    // the first again with the box that says the end was reached. Before
    // the fourth press the dialog is put over line 9's match.
    void PressFiveTimes(QDialog& finder, const QString& grab) {
        LangWindow mainTexts;
        mainTexts.LoadTexts(u"main", u"window");
        auto* button = finder.findChild<QPushButton*>(QStringLiteral("1"));
        ASSERT_NE(button, nullptr);
        const QRect room = finder.screen()->availableGeometry();
        for (size_t press = 0; press < 5; ++press) {
            SCOPED_TRACE(press);
            const size_t k = press % 4;
            if (press == 3) {
                finder.move(MatchOnScreen(3).center() - QPoint(finder.frameGeometry().width() / 2, 10));
                ASSERT_TRUE(finder.frameGeometry().intersects(MatchOnScreen(3)));
            }
            boxes.Clear();
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(tvtest::WaitUntil([&] { return Selection().first == matches[k]; }));
            EXPECT_EQ(Selection().second, matches[k] + 9);
            QApplication::processEvents();
            // The dialog leaves the match in view, wholly on the screen.
            EXPECT_FALSE(finder.frameGeometry().intersects(MatchOnScreen(k)));
            EXPECT_TRUE(room.contains(finder.frameGeometry())) << room.height();
            if (press < 4) {
                EXPECT_TRUE(boxes.Boxes().empty());
                continue;
            }
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, mainTexts.GetText(58));
            EXPECT_NE(boxes.Boxes()[0].text, mainTexts.GetText(13));
            SaveWithDialog(finder, grab);
        }
    }
    // A grab of the main window with the dialog drawn where it stands.
    void SaveWithDialog(QWidget& finder, const QString& name) {
        QPixmap picture = dialog->grab();
        QPainter painter(&picture);
        painter.drawPixmap(finder.geometry().topLeft() - dialog->geometry().topLeft(), finder.grab());
        painter.setPen(QPen(Qt::red, 2));
        painter.drawRect(QRect(finder.geometry().topLeft() - dialog->geometry().topLeft(), finder.size()));
        painter.end();
        picture.save(QStringLiteral(TV_SCREENSHOT_DIR) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    ExtEdit* editor = nullptr;
    std::vector<int32_t> matches;
};

TEST_F(FindWrapTest, FindAndFindNextGoOnFromTheTopAndLeaveTheMatchInView) {
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "ru" : "en");
        const QString lang = russian ? QStringLiteral("_ru") : QStringLiteral("_en");
        StartIn(russian);
        const std::u16string wrapped = russian ? u"Достигнут конец скрипта: поиск продолжен с начала."
                                               : u"The end of the script was reached: the search went on from the top.";
        LangWindow mainTexts;
        mainTexts.LoadTexts(u"main", u"window");
        EXPECT_EQ(mainTexts.GetText(58), wrapped);

        dialog->Command(cmd::Find)->trigger();
        CFindDlg* find = dialog->FindReplace()->FindDialog();
        ASSERT_NE(find, nullptr);
        ASSERT_TRUE(find->isVisible());
        QTest::keyClicks(find->SearchEdit(), QStringLiteral("color_Red"));
        PressFiveTimes(*find, QStringLiteral("find_wrapped") + lang);
        find->reject();

        editor->SetCaretOffset(0);
        dialog->Command(cmd::Replace)->trigger();
        CReplaceDlg* replace = dialog->FindReplace()->ReplaceDialog();
        ASSERT_NE(replace, nullptr);
        ASSERT_TRUE(replace->isVisible());
        QTest::keyClicks(replace->SearchEdit(), QStringLiteral("color_Red"));
        PressFiveTimes(*replace, QStringLiteral("find_next_wrapped") + lang);

        // A text that is nowhere says so, from either dialog.
        replace->SearchEdit()->setText(QStringLiteral("color_Blue"));
        boxes.Clear();
        QTest::mouseClick(replace->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
        ASSERT_TRUE(tvtest::WaitUntil([&] { return !boxes.Boxes().empty(); }));
        EXPECT_EQ(boxes.Boxes()[0].text, mainTexts.GetText(13));
        replace->reject();
    }
}

}  // namespace
