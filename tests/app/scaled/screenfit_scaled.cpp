// The main window and every dialog of its menus on a scaled screen
// (scaled_main.cpp: a screen of TV_TEST_SCREEN device pixels at
// QT_SCALE_FACTOR, so 2560 x 1440 at 2 leaves 1280 x 720 of the program's
// own pixels and 1024 x 768 at 2 only 512 x 384), in English and in
// Russian. Each window, as a user meets it:
// - its frame lies wholly inside the screen's usable area, and its OK and
//   Cancel buttons are whole in view;
// - no visible control covers another (what is seen of each, clipped by
//   the controls it stands in);
// - no text of a label, button, check box, radio button, group title,
//   list box or column title is wider or taller than where its control
//   draws it (the font metrics of the font drawn with), nor cut off by the
//   control it stands in, save by a scroll area the user can scroll;
// - a scroll area of controls shows a scroll bar only where the window
//   already takes the whole screen in that direction;
// - no two of its controls share an access letter;
// - in a dialog, Tab reaches every enabled control that takes the focus
//   (of a group of radio buttons, one: the arrows go among them), each in
//   view as it takes it, also where the dialog scrolls.
// Grabs under build/screenshots, named by the screen.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <QToolBar>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "app/dialogfit.h"
#include "app/editor/openfilespane.h"
#include "app/find/finddlg.h"
#include "app/find/findreplace.h"
#include "app/helpwindow/helpwindow.h"
#include "app/maintab1.h"
#include "app_fixture.h"
#include "databases/ui/serverwait.h"
#include "qt_test_support.h"
#include "shown_widgets.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace WindowClassesInterface;

QString ScreenName() {
    const char* screen = std::getenv("TV_TEST_SCREEN");
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    QString name = QString::fromLatin1(screen && *screen ? screen : "1400x900");
    if (scale && *scale && QByteArray(scale) != "2") name += QStringLiteral("_scale") + QString::fromLatin1(scale);
    return name;
}

std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += "\n  " + line;
    return all;
}

template <class T = QWidget>
T* Find(const QWidget& root, const char* id) {
    T* control = root.findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
}

void Click(const QWidget& root, const char* id) {
    if (auto* button = Find<QAbstractButton>(root, id)) button->click();
}

class ScreenFitTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun());
        AppFixture::TearDown();
    }
    // The program started in that language, its main window shown as the
    // program shows it (its own size and place).
    void StartIn(bool russian) {
        dialog.reset();
        app.reset();
        language = russian ? QStringLiteral("ru") : QStringLiteral("en");
        ShowAsTheProgramDoes(russian, QStringLiteral("fit.tvnscr"));
    }

    // Texts of controls cut by the controls they stand in (not by a
    // scroll area, whose view the user moves).
    static std::vector<std::string> ClippedTexts(QWidget& window) {
        std::vector<std::string> found;
        for (QWidget* w : tvtest::ShownWidgets(window)) {
            const bool text = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                              qobject_cast<QGroupBox*>(w) || qobject_cast<QComboBox*>(w);
            if (!text) continue;
            QRect whole(w->mapToGlobal(QPoint(0, 0)), w->size());
            for (const QWidget* p = w->parentWidget(); p && p != &window; p = p->parentWidget()) {
                const auto* scroll = qobject_cast<const QScrollArea*>(p->parentWidget());
                if (scroll && scroll->viewport() == p) break;
                whole &= QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
            }
            if (whole.size() != w->size())
                found.push_back(tvtest::Named(*w) + " shows " + Text(whole) + " of " + std::to_string(w->width()) +
                                "x" + std::to_string(w->height()));
        }
        return found;
    }
    // Scroll areas of controls that scroll in a direction where the
    // window does not take the whole screen (more room was there to take).
    static std::vector<std::string> NeedlessScrolling(QWidget& window, const QRect& room) {
        std::vector<std::string> found;
        const QRect frame = window.frameGeometry();
        for (QScrollArea* scroll : window.findChildren<QScrollArea*>()) {
            if (!scroll->isVisible()) continue;
            if (scroll->horizontalScrollBar()->isVisible() && frame.width() < room.width() - 2)
                found.push_back(tvtest::Named(*scroll) + " scrolls across in a frame " + Text(frame) + " of " +
                                Text(room));
            if (scroll->verticalScrollBar()->isVisible() && frame.height() < room.height() - 2)
                found.push_back(tvtest::Named(*scroll) + " scrolls down in a frame " + Text(frame) + " of " +
                                Text(room));
        }
        return found;
    }

    // The controls of a dialog that Tab moves the focus to: shown, enabled,
    // taking the focus by Tab and not handing it to another; a group of
    // radio buttons (exclusive among the buttons of one parent) as one.
    static QList<QList<QWidget*>> TabStops(QWidget& window) {
        QList<QList<QWidget*>> stops;
        QHash<QObject*, int> radioGroups;
        for (QWidget* w : tvtest::ShownWidgets(window)) {
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || w->focusProxy() ||
                qobject_cast<QScrollBar*>(w) || w->objectName() == QStringLiteral("qt_scrollarea_viewport"))
                continue;
            auto* radio = qobject_cast<QRadioButton*>(w);
            if (radio && radio->autoExclusive()) {
                QObject* group = radio->group() ? static_cast<QObject*>(radio->group()) : radio->parent();
                if (auto it = radioGroups.constFind(group); it != radioGroups.constEnd()) {
                    stops[*it] << w;
                    continue;
                }
                radioGroups.insert(group, static_cast<int>(stops.size()));
            }
            stops << QList<QWidget*>{w};
        }
        return stops;
    }
    // In view as a control with the focus is to be: whole, where the view
    // it stands in (a scroll area's, else its window) holds it; else the
    // place of the focus it shows (the current item of a list, a text's
    // cursor) whole, or, without one, in each direction from its start or
    // over the whole of the view.
    static bool InView(const QWidget& control) {
        const QRect whole(control.mapToGlobal(QPoint(0, 0)), control.size());
        const QRect seen = tvtest::SeenRect(control);
        if (seen.isEmpty()) return false;
        QRect view = tvtest::SeenRect(*control.window());
        for (const QWidget* p = control.parentWidget(); p && !p->isWindow(); p = p->parentWidget())
            if (const auto* area = qobject_cast<const QScrollArea*>(p->parentWidget()); area && area->viewport() == p) {
                view = tvtest::SeenRect(*p);
                break;
            }
        if (whole.width() <= view.width() && whole.height() <= view.height()) return seen == whole;
        const QRect place = control.inputMethodQuery(Qt::ImCursorRectangle).toRect() & control.rect();
        if (place.isValid() && place != control.QWidget::inputMethodQuery(Qt::ImCursorRectangle).toRect())
            return seen.contains(QRect(control.mapToGlobal(place.topLeft()), place.size()));
        const bool across = seen.left() == whole.left() || seen.width() >= view.width();
        const bool down = seen.top() == whole.top() || seen.height() >= view.height();
        return across && down;
    }
    // Tab stops of a dialog that Tab, pressed from its first, never gives
    // the focus to, or gives it to out of view.
    static std::vector<std::string> KeyboardMisses(QWidget& window) {
        std::vector<std::string> found;
        const QList<QList<QWidget*>> stops = TabStops(window);
        if (stops.isEmpty()) return found;
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) return {"the window never became active"};
        QWidget* const before = QApplication::focusWidget();
        stops.front().front()->setFocus(Qt::TabFocusReason);
        QSet<int> reached;
        for (int press = 0; press <= 2 * stops.size() && reached.size() < stops.size(); ++press) {
            if (press > 0) {
                QWidget* focus = QApplication::focusWidget();
                if (!focus) return {"no control has the focus after " + std::to_string(press) + " Tab presses"};
                QTest::keyClick(focus, Qt::Key_Tab);
                QApplication::processEvents();
            }
            QWidget* now = QApplication::focusWidget();
            for (int i = 0; now && i < stops.size(); ++i) {
                if (!stops[i].contains(now)) continue;
                reached.insert(i);
                if (!InView(*now))
                    found.push_back(tvtest::Named(*now) + " takes the focus with " + Text(tvtest::SeenRect(*now)) +
                                    " of it in view of " + Text(QRect(now->mapToGlobal(QPoint(0, 0)), now->size())));
            }
        }
        for (int i = 0; i < stops.size(); ++i)
            if (!reached.contains(i)) found.push_back(tvtest::Named(*stops[i].front()) + " never reached by Tab");
        if (before && before->window() == &window) before->setFocus(Qt::OtherFocusReason);
        return found;
    }

    // The window as a user meets it (see the top of the file); a grab.
    void ExpectFits(QWidget& window, const QString& what) {
        SCOPED_TRACE(what.toStdString());
        // Layouts settle a level of controls at each round of events.
        for (int round = 0; round < 8; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
        ASSERT_NE(window.screen(), nullptr);
        const QRect room = window.screen()->availableGeometry();
        EXPECT_TRUE(room.contains(window.frameGeometry()))
            << "frame " << Text(window.frameGeometry()) << " screen " << Text(room);
        for (const char* id : {"1", "2"}) {
            auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(id));
            if (!button || !button->isVisible()) continue;
            const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
            EXPECT_TRUE(room.contains(shown)) << "button " << id << " " << Text(shown);
            EXPECT_TRUE(window.geometry().contains(shown)) << "button " << id << " " << Text(shown);
            EXPECT_EQ(tvtest::SeenRect(*button), shown) << "button " << id << " partly out of view";
        }
        // A dialog is centred on the window it belongs to at the size it
        // has now (sizes taken after it showed included), moved the least
        // distance that puts it on the screen.
        if (QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
            owner && qobject_cast<QDialog*>(&window)) {
            const QRect frame = window.frameGeometry();
            const QRect over = owner->frameGeometry();
            const int x = std::clamp(over.x() + (over.width() - frame.width()) / 2, room.left(),
                                     std::max(room.left(), room.right() + 1 - frame.width()));
            const int y = std::clamp(over.y() + (over.height() - frame.height()) / 2, room.top(),
                                     std::max(room.top(), room.bottom() + 1 - frame.height()));
            EXPECT_LE(std::abs(frame.x() - x), 1) << "frame " << Text(frame) << " over " << Text(over);
            EXPECT_LE(std::abs(frame.y() - y), 1) << "frame " << Text(frame) << " over " << Text(over);
        }
        const std::vector<std::string> overlaps = tvtest::Overlaps(window);
        EXPECT_TRUE(overlaps.empty()) << "controls over each other:" << Lines(overlaps);
        const std::vector<std::string> cut = tvtest::CutTexts(window);
        EXPECT_TRUE(cut.empty()) << "texts cut:" << Lines(cut);
        const std::vector<std::string> clipped = ClippedTexts(window);
        EXPECT_TRUE(clipped.empty()) << "texts cut by their container:" << Lines(clipped);
        const std::vector<std::string> scrolling = NeedlessScrolling(window, room);
        EXPECT_TRUE(scrolling.empty()) << Lines(scrolling);
        const std::vector<std::string> letters = tvtest::AccessLetterClashes(window);
        EXPECT_TRUE(letters.empty()) << "access letters shared:" << Lines(letters);
        tvtest::SaveScreenshot(window, QStringLiteral("scaled_") + ScreenName() + QLatin1Char('_') + what +
                                           QLatin1Char('_') + language);
        // (After the grab: the focus going round scrolls the dialog.)
        if (qobject_cast<QDialog*>(&window)) {
            const std::vector<std::string> misses = KeyboardMisses(window);
            EXPECT_TRUE(misses.empty()) << "the keyboard:" << Lines(misses);
        }
        ++checked;
    }
    // The modal window a command opens, checked (and then more, when
    // given), then closed.
    void ExpectModalFits(int command, const QString& what, const std::function<void(QWidget&)>& more = {}) {
        bool shown = false;
        tvtest::ModalWatch watch(QString(), [&](QWidget& window) {
            shown = true;
            ExpectFits(window, what);
            if (more) more(window);
            if (auto* d = qobject_cast<QDialog*>(&window); d && d->isVisible()) d->reject();
            else window.close();
        });
        dialog->Command(command)->trigger();
        EXPECT_TRUE(shown) << what.toStdString();
    }
    // The modal window of that object name (any other than besides, when
    // empty) that clicking the control opens: checked, then act (closes
    // it with Cancel unless given).
    void ExpectOpenedFits(QWidget& from, const char* control, const QString& objectName, const QString& what,
                          const std::function<void(QWidget&)>& act = {}) {
        bool shown = false;
        tvtest::ModalWatch watch(
            objectName,
            [&](QWidget& window) {
                shown = true;
                ExpectFits(window, what);
                if (act) act(window);
                if (window.isVisible()) {
                    if (auto* d = qobject_cast<QDialog*>(&window)) d->reject();
                    else window.close();
                }
            },
            &from);
        Click(from, control);
        EXPECT_TRUE(shown) << what.toStdString();
    }

    // Settings, page by page.
    void CheckSettings() {
        ExpectModalFits(cmd::Settings, QStringLiteral("settings"), [&](QWidget& settings) {
            auto* tree = Find<QTreeWidget>(settings, "1238");
            if (!tree) return;
            int page = 0;
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                if (page > 0) {
                    tree->setCurrentItem(*it);
                    ExpectFits(settings, QStringLiteral("settings_page%1").arg(page));
                }
                ++page;
            }
        });
    }
    // The graph constructor and its colour dialog.
    void CheckGraphConstructor() {
        ExpectModalFits(cmd::GraphConstructor, QStringLiteral("graph_constructor"), [&](QWidget& constructor) {
            bool coloured = false;
            tvtest::ModalWatch colour(
                QString(),
                [&](QWidget& window) {
                    coloured = true;
                    ExpectFits(window, QStringLiteral("colour"));
                    static_cast<QDialog&>(window).reject();
                },
                &constructor);
            // A graph added (its colour is chosen by the swatch), then its
            // colour.
            if (auto* tools = constructor.findChild<QToolBar*>(); tools && !tools->actions().isEmpty())
                tools->actions().front()->trigger();
            ExpectFits(constructor, QStringLiteral("graph_constructor_added"));
            if (auto* swatch = Find(constructor, "1061")) QTest::mouseClick(swatch, Qt::LeftButton);
            EXPECT_TRUE(coloured);
        });
    }
    // Print: the choice, then the printer's dialog.
    void CheckPrint() {
        bool choiceShown = false;
        bool printerShown = false;
        tvtest::ModalWatch printer([](QWidget& w) { return w.objectName() != QStringLiteral("194"); },
                                   [&](QWidget& w) {
                                       printerShown = true;
                                       ExpectFits(w, QStringLiteral("printer"));
                                       // Its options shown.
                                       for (QPushButton* b : w.findChildren<QPushButton*>())
                                           if (b->text().endsWith(QStringLiteral(">>"))) {
                                               b->click();
                                               ExpectFits(w, QStringLiteral("printer_options"));
                                               break;
                                           }
                                       static_cast<QDialog&>(w).reject();
                                   });
        tvtest::ModalWatch choice(QStringLiteral("194"), [&](QWidget& w) {
            choiceShown = true;
            ExpectFits(w, QStringLiteral("print_choice"));
            static_cast<QDialog&>(w).accept();
        });
        dialog->Command(cmd::Print)->trigger();
        EXPECT_TRUE(choiceShown);
        EXPECT_TRUE(printerShown);
    }
    // Database list; its Add dialog with the connection settings and the
    // list of a server's databases; a protected internal database added,
    // then its password, its table list, a new table with a new field, the
    // table's viewer, and the box that waits for a server.
    void CheckDatabases() {
        ExpectModalFits(cmd::DatabaseList, QStringLiteral("database_list"), [&](QWidget& list) {
            ExpectOpenedFits(list, "1122", QStringLiteral("200"), QStringLiteral("database_add"), [&](QWidget& add) {
                Click(add, "1165");
                ExpectOpenedFits(add, "1122", QStringLiteral("199"), QStringLiteral("connection_settings"),
                                 [&](QWidget& connect) {
                                     // A server kind on a port nobody listens at: the list
                                     // shows, empty, after a box that says why.
                                     Find<QLineEdit>(connect, "1170")->setText(QStringLiteral("127.0.0.1"));
                                     Find<QLineEdit>(connect, "1172")->setText(QStringLiteral("1"));
                                     ExpectOpenedFits(connect, "1173", QStringLiteral("202"),
                                                      QStringLiteral("database_load"));
                                 });
                // An internal database of its own, its access protected.
                Find<QLineEdit>(add, "1169")->setText(QStringLiteral("small_") + language);
                Click(add, "1166");
                Click(add, "1044");
                Click(add, "1118");
                Find<QLineEdit>(add, "1185")->setText(QStringLiteral("pw"));
                Click(add, "1134");
                Click(add, "1");
                EXPECT_FALSE(add.isVisible()) << "the database was not added";
            });
            auto* databases = Find<QTableWidget>(list, "1163");
            if (!databases || databases->rowCount() == 0) return;
            databases->selectRow(databases->rowCount() - 1);
            bool tablesShown = false;
            tvtest::ModalWatch tables(
                QStringLiteral("212"),
                [&](QWidget& window) {
                    tablesShown = true;
                    CheckTables(window);
                    static_cast<QDialog&>(window).reject();
                },
                &list);
            tvtest::ModalWatch password(
                QStringLiteral("222"),
                [&](QWidget& window) {
                    ExpectFits(window, QStringLiteral("password"));
                    Find<QLineEdit>(window, "1186")->setText(QStringLiteral("pw"));
                    Click(window, "1");
                },
                &list);
            Click(list, "1123");
            EXPECT_TRUE(password.Acted());
            EXPECT_TRUE(tablesShown);
        });
    }
    void CheckTables(QWidget& tables) {
        ExpectFits(tables, QStringLiteral("tables"));
        ExpectOpenedFits(tables, "1173", QStringLiteral("214"), QStringLiteral("table_new"), [&](QWidget& table) {
            ExpectOpenedFits(table, "1198", QStringLiteral("215"), QStringLiteral("field_new"), [&](QWidget& field) {
                if (auto* name = field.findChild<QLineEdit*>()) name->setText(QStringLiteral("amount"));
                Click(field, "1");
            });
            Find<QLineEdit>(table, "1195")->setText(QStringLiteral("fruit"));
            Click(table, "1");
        });
        auto* names = Find<QTableWidget>(tables, "1172");
        if (names && names->rowCount() > 0) {
            names->selectRow(0);
            ExpectOpenedFits(tables, "1177", QStringLiteral("216"), QStringLiteral("table_viewer"));
        }
        // The box that waits for a server, over the table list: the work
        // ends once the box has been checked.
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        tvtest::ModalWatch wait(QStringLiteral("dbwait"), [&](QWidget& box) {
            ExpectFits(box, QStringLiteral("server_wait"));
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
            released.notify_all();
        });
        tv::databases::ui::RunServerWork(&tables, [&] {
            std::unique_lock<std::mutex> lock(mutex);
            released.wait(lock, [&] { return release; });
        });
        EXPECT_TRUE(wait.Acted());
    }

    QString language;
    int checked = 0;
};

TEST_F(ScreenFitTest, EveryWindowFitsTheScreenWithEachControlWholeAndClear) {
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "ru" : "en");
        StartIn(russian);
        ExpectFits(*dialog, QStringLiteral("main"));
        checked = 0;

        CheckSettings();
        ExpectModalFits(cmd::Languages, QStringLiteral("languages"));
        CheckGraphConstructor();
        ExpectModalFits(cmd::GraphScale, QStringLiteral("graph_scale"));
        ExpectModalFits(cmd::PerformanceTest, QStringLiteral("performance_test"));
        ExpectModalFits(cmd::About, QStringLiteral("about"));
        ExpectModalFits(cmd::Font, QStringLiteral("font"));
        ExpectModalFits(cmd::Open, QStringLiteral("open"));
        ExpectModalFits(cmd::SaveAs, QStringLiteral("save_as"));
        CheckPrint();
        CheckDatabases();

        // The modeless windows: Find, Replace, the help.
        dialog->Command(cmd::Find)->trigger();
        ASSERT_NE(dialog->FindReplace()->FindDialog(), nullptr);
        ExpectFits(*dialog->FindReplace()->FindDialog(), QStringLiteral("find"));
        dialog->FindReplace()->FindDialog()->reject();
        dialog->Command(cmd::Replace)->trigger();
        ASSERT_NE(dialog->FindReplace()->ReplaceDialog(), nullptr);
        ExpectFits(*dialog->FindReplace()->ReplaceDialog(), QStringLiteral("replace"));
        dialog->FindReplace()->ReplaceDialog()->reject();
        dialog->Command(cmd::Help)->trigger();
        HelpWindow* help = dialog->HelpWindowIfMade();
        ASSERT_NE(help, nullptr);
        ASSERT_TRUE(tvtest::WaitUntil([&] { return help->isVisible(); }));
        ExpectFits(*help, QStringLiteral("help"));
        help->close();

        // A message box of the program's own box service, with a text
        // longer than the screen holds: on the screen, its text whole (in
        // view or scrolled to).
        bool boxShown = false;
        tvtest::ModalWatch box(QString(), [&](QWidget& window) {
            boxShown = true;
            ExpectFits(window, QStringLiteral("message_box"));
            static_cast<QDialog&>(window).reject();
        });
        std::u16string longText;
        for (int i = 0; i < 40; ++i) longText += u"The server did not accept the connection within the time. ";
        tv::app::TheQtMessageBoxService().Show(dialog->WindowId(), longText + u"\nThe last line.", u"Tervalon",
                                               tv::platform::mb::Ok | tv::platform::mb::IconInformation);
        EXPECT_TRUE(boxShown);
        EXPECT_EQ(checked, 37);
    }
}

// The keyboard reaches every control of the database list (its list of
// databases holding rows), each in view as it takes the focus, also where
// the dialog scrolls (a small screen).
TEST_F(ScreenFitTest, TheKeyboardReachesEveryControlInView) {
    StartIn(true);
    bool shown = false;
    tvtest::ModalWatch watch(QStringLiteral("197"), [&](QWidget& list) {
        shown = true;
        QApplication::processEvents();
        QList<QWidget*> controls;
        for (QWidget* w : tvtest::ShownWidgets(list))
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !qobject_cast<QScrollBar*>(w) &&
                !w->focusProxy() && w->objectName() != QStringLiteral("qt_scrollarea_viewport"))
                controls << w;
        ASSERT_FALSE(controls.isEmpty());
        list.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
        controls.front()->setFocus(Qt::TabFocusReason);
        QSet<QWidget*> reached;
        for (int press = 0; press <= 2 * controls.size() && reached.size() < controls.size(); ++press) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            if (press > 0) {
                QTest::keyClick(focus, Qt::Key_Tab);
                QApplication::processEvents();
            }
            QWidget* now = QApplication::focusWidget();
            if (!now || !controls.contains(now)) continue;
            reached.insert(now);
            // In view: its top left corner and as much of it as the view holds.
            const QRect whole(now->mapToGlobal(QPoint(0, 0)), now->size());
            const QRect seen = tvtest::SeenRect(*now);
            EXPECT_TRUE(seen.contains(whole.topLeft())) << tvtest::Named(*now) << " out of view";
        }
        for (QWidget* w : controls) EXPECT_TRUE(reached.contains(w)) << tvtest::Named(*w) << " never reached";
        tvtest::SaveScreenshot(list, QStringLiteral("scaled_") + ScreenName() + QStringLiteral("_database_list_keys_ru"));
        static_cast<QDialog&>(list).reject();
    });
    dialog->Command(cmd::DatabaseList)->trigger();
    EXPECT_TRUE(shown);
}

}  // namespace
