// The password dialog: what OK and Cancel leave, found by control ids.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "databases/ui/passworddlg.h"
#include "dbui_fixture.h"
#include "qt_test_support.h"

namespace {

// The pointers are borrowed from the dialog and good only while it lives; one is null when no
// child has both that type and that name.
struct Controls {
    QLineEdit* edit;
    QPushButton* ok;
    QPushButton* cancel;
};

Controls Find(CPasswordDlg& dlg) {
    return {dlg.findChild<QLineEdit*>(QStringLiteral("1186")), dlg.findChild<QPushButton*>(QStringLiteral("1")),
            dlg.findChild<QPushButton*>(QStringLiteral("2"))};
}

// The caption and the buttons in the interface's language: no Russian
// button in the English interface.
TEST(PasswordDlgTest, TextsOfTheInterfaceLanguage) {
    for (const bool russian : {false, true}) {
        tvtest::UseLanguage(russian);
        // The language is set before the dialog is built, because the title and button texts are
        // compared before show.
        CPasswordDlg dlg;
        Controls c = Find(dlg);
        ASSERT_TRUE(c.edit && c.ok && c.cancel);
        EXPECT_EQ(dlg.windowTitle(), russian ? QStringLiteral("Введите пароль доступа")
                                             : QStringLiteral("Enter the access password"));
        EXPECT_EQ(c.ok->text(), russian ? QStringLiteral("ОК") : QStringLiteral("OK"));
        EXPECT_EQ(c.cancel->text(), russian ? QStringLiteral("Отмена") : QStringLiteral("Cancel"));
        dlg.show();
        // Measured after show, once the layout has given the controls their sizes.
        tvtest::ExpectNothingClipped(dlg, "password dialog");
        tvtest::SaveScreenshot(dlg, russian ? QStringLiteral("databases_password_dialog_ru")
                                            : QStringLiteral("databases_password_dialog_en"));
    }
}

TEST(PasswordDlgTest, OkKeepsTheTypedText) {
    CPasswordDlg dlg;
    Controls c = Find(dlg);
    ASSERT_TRUE(c.edit && c.ok && c.cancel);
    EXPECT_EQ(dlg.objectName(), QStringLiteral("222"));
    EXPECT_EQ(c.edit->echoMode(), QLineEdit::Password);
    dlg.show();
    // The trailing space must survive: the result expected below is the typed text untrimmed.
    QTest::keyClicks(c.edit, QStringLiteral("Secret "));
    // The text goes in at the cursor, which stands behind "Secret ", so the field holds "Secret
    // пароль".
    c.edit->insert(QStringLiteral("пароль"));  // typed through an input method
    tvtest::SaveScreenshot(dlg, QStringLiteral("databases_password_dialog"));
    QTest::mouseClick(c.ok, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Stops the test here if there is no password, since the next line dereferences it.
    ASSERT_TRUE(dlg.Password());
    EXPECT_EQ(*dlg.Password(), "Secret пароль");  // the ANSI code page is UTF-8 here
}

TEST(PasswordDlgTest, CancelLeavesNoPasswordAndAnEmptyFieldGivesEmptyText) {
    CPasswordDlg cancelled;
    cancelled.show();
    Controls c = Find(cancelled);
    // Text is typed first, so the test shows that Cancel gives no password even when the field was
    // filled.
    QTest::keyClicks(c.edit, QStringLiteral("typed"));
    QTest::mouseClick(c.cancel, Qt::LeftButton);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_FALSE(cancelled.Password());

    CPasswordDlg empty;
    empty.show();
    // The line edit lets Return through to the dialog, which presses its default button, so this
    // takes the OK path without a click.
    QTest::keyClick(Find(empty).edit, Qt::Key_Return);  // OK is the default button
    // An accepted empty field is a password of no characters, which callers can tell from the
    // missing one after Cancel.
    ASSERT_TRUE(empty.Password());
    EXPECT_EQ(*empty.Password(), "");
}

}  // namespace
