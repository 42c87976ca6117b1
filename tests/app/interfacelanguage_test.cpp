// Qt's own texts in the interface's language: the file dialog of File >
// Open (its labels, buttons and the script filter) and the standard
// buttons of the program's message boxes, through the real start-up in the
// language the registry names. An English interface shows no Cyrillic; a
// Russian one no English word but the names of the program and of the
// script files' pattern.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include "app/calculator/calculatorpane.h"
#include "app/commandids.h"
#include "app/maintab3.h"
#include "app/qttranslations.h"
#include "app_fixture.h"
#include "foundation/commondialogs.h"
#include "foundation/ui/qtcommondialogs.h"
#include "qt_test_support.h"

namespace {

namespace cmd = tv::app::cmd;
using WindowClassesInterface::CalculatorPane;
namespace mb = tv::platform::mb;

bool HasCyrillic(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
    return false;
}

// The visible texts of a window: its title, labels, buttons and the
// entries of its combo boxes.
QStringList VisibleTexts(QWidget& root) {
    QStringList texts{root.windowTitle()};
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root)) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    }
    texts.removeAll(QString());
    return texts;
}

// What of the texts is of the other language.
QStringList OtherLanguage(const QStringList& texts, bool russian) {
    static const QStringList allowed{QStringLiteral("Tervalon"), QStringLiteral("tvnscr")};
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList faults;
    for (const QString& text : texts) {
        // A folder's path is no word of either language.
        if (text.startsWith(QLatin1Char('/'))) continue;
        if (!russian) {
            if (HasCyrillic(text)) faults << text;
            continue;
        }
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QString w = it.next().captured();
            if (!allowed.contains(w)) faults << QStringLiteral("%1 (in \"%2\")").arg(w, text);
        }
    }
    return faults;
}

class InterfaceLanguageTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        // Later tests of this program expect Qt's English and no real file
        // dialogs.
        tv::app::UseQtTranslations(u"english");
        tv::foundation::SetCommonDialogProvider(nullptr);
        AppFixture::TearDown();
    }

    // The main window of a first start in that language.
    void StartIn(bool russian) {
        tv::platform::RegistryStore::Instance().SetValue(
            tv::platform::RegRoot::CurrentUser, "Software\\Tervalon", "LanguageFile",
            tv::platform::RegValue::FromString(russian ? "russian.xml" : "english.xml"));
        ASSERT_NE(MakeDialog(), nullptr);
        tv::foundation::ui::InstallQtCommonDialogs();
        dialog->show();
    }

    // Runs start while a modal window of type T is awaited; look(window)
    // runs once it is up, then it is closed by close(window).
    template <class T>
    bool WithModal(const std::function<void()>& start, const std::function<void(T&)>& look,
                   const std::function<void(T&)>& close) {
        tvtest::ModalWatch watch = tvtest::WhenModal<T>([&](T& shown) {
            QApplication::processEvents();
            look(shown);
            close(shown);
        });
        start();
        return watch.Acted();
    }

    void CheckQtTexts(bool russian) {
        const QString suffix = russian ? QStringLiteral("_ru") : QStringLiteral("_en");
        // File > Open.
        QStringList dialogTexts;
        const bool opened = WithModal<QFileDialog>(
            [&] { dialog->OnCommand(cmd::Open); },
            [&](QFileDialog& shown) {
                shown.resize(640, 420);
                QApplication::processEvents();
                tvtest::SaveScreenshot(shown, QStringLiteral("language_open_dialog") + suffix);
                dialogTexts = VisibleTexts(shown);
            },
            [](QFileDialog& shown) { shown.reject(); });
        ASSERT_TRUE(opened);
        EXPECT_TRUE(dialogTexts.contains(russian ? QStringLiteral("Скрипт Tervalon (*.tvnscr)")
                                                 : QStringLiteral("Tervalon Script (*.tvnscr)")))
            << dialogTexts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(OtherLanguage(dialogTexts, russian).join(QStringLiteral("; ")).toStdString(), "")
            << dialogTexts.join(QStringLiteral(" | ")).toStdString();

        // The standard buttons of a box (Yes, No, Cancel; OK).
        for (const uint32_t buttons : {mb::YesNoCancel | mb::IconQuestion, mb::OkCancel | mb::IconWarning}) {
            QStringList boxTexts;
            const bool shownBox = WithModal<QMessageBox>(
                [&] { tv::app::TheQtMessageBoxService().Show(0, u"", u"", buttons); },
                [&](QMessageBox& box) {
                    for (QAbstractButton* b : box.buttons()) boxTexts << b->text();
                    tvtest::SaveScreenshot(box, QStringLiteral("language_box_%1").arg(boxTexts.size()) + suffix);
                },
                [](QMessageBox& box) { box.reject(); });
            ASSERT_TRUE(shownBox);
            EXPECT_EQ(OtherLanguage(boxTexts, russian).join(QStringLiteral("; ")).toStdString(), "")
                << boxTexts.join(QStringLiteral(" | ")).toStdString();
            // OK and Cancel are the language files' common buttons, as on
            // the program's own dialogs.
            if ((buttons & mb::ButtonMask) == mb::OkCancel)
                EXPECT_EQ(boxTexts.join(QLatin1Char('|')),
                          russian ? QStringLiteral("ОК|Отмена") : QStringLiteral("OK|Cancel"));
            EXPECT_EQ(boxTexts.size(), (buttons & mb::ButtonMask) == mb::YesNoCancel ? 3 : 2);
        }
    }

    // The calculator says why a value has none in the interface's language.
    void CheckCalculator(bool russian) {
        QTest::mouseClick(dialog->PageButton(2), Qt::LeftButton);
        CalculatorPane* calc = dialog->CalculatorPage()->Calculator();
        ASSERT_NE(calc, nullptr);
        calc->FormulaEdit()->setText(QStringLiteral("ln(0)"));
        QTest::mouseClick(calc->CalculateButton(), Qt::LeftButton);
        ASSERT_TRUE(tvtest::WaitUntil(
            [&] { return !calc->Working() && calc->LastOutcome() != CalculatorPane::Outcome::None; }));
        tvtest::SaveScreenshot(*dialog, QStringLiteral("language_calculator") + (russian ? "_ru" : "_en"));
        // The reason stands in the result field, after the function's name.
        EXPECT_EQ(calc->ResultEdit()->toPlainText(),
                  russian ? QStringLiteral("ln: логарифму нужно число больше нуля; результат пуст")
                          : QStringLiteral("ln: the logarithm needs a number above zero; the result is empty"));
    }
};

TEST_F(InterfaceLanguageTest, QtTextsAreEnglishInTheEnglishInterface) {
    StartIn(false);
    CheckQtTexts(false);
    CheckCalculator(false);
}

TEST_F(InterfaceLanguageTest, QtTextsAreRussianInTheRussianInterface) {
    StartIn(true);
    ASSERT_FALSE(tv::app::QtLocaleOfLanguage(u"russian").empty());
    CheckQtTexts(true);
    CheckCalculator(true);
}

}  // namespace
