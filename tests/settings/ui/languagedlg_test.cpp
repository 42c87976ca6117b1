// The language dialog: which files it lists and in what order, what it
// writes to the registry, and when it asks for a restart.
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/registrystore.h"
#include "settings/ui/languagedlg.h"
#include "settings/ui/settingsdialogs.h"
#include "settings_ui_fixture.h"
#include "qt_test_support.h"
#include "test_support.h"

namespace {

namespace mb = tv::platform::mb;
using tv::platform::RegistryStore;
using tv::platform::RegRoot;
using tv::platform::RegValue;
using tvtest::Find;

// Both helpers below use this key, so the tests seed and read back the place from which the dialog
// takes its current and default language.
constexpr const char* kKey = "Software\\Tervalon";

// Builds a small language file. The caption becomes the text of the list entry and the description
// what the text box shows, so LanguageFile("zulu", "Zulu", "Texts in Zulu") is listed as "Zulu".
// The arguments go into the XML unescaped: keep quotes, ampersands and angle brackets out of them.
std::string LanguageFile(const char* id, const char* caption, const char* description) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language id=\"") + id + "\" engcaption=\"" +
           caption + "\" outcaption=\"" + description + "\">\n  <buttons>\n    ok=OK\n  </buttons>\n</language>\n";
}

// An empty optional is unequal to every string, so a comparison with a text also fails when the
// value is absent.
std::optional<std::string> Registry(const char* name) {
    return RegistryStore::Instance().GetString(RegRoot::CurrentUser, kKey, name);
}

void SetRegistry(const char* name, const char* value) {
    RegistryStore::Instance().SetValue(RegRoot::CurrentUser, kKey, name, RegValue::FromString(value));
}

// A program folder whose language files sort otherwise than their names,
// with one broken file and files the dialog must not list.
class LanguageDlgTest : public ::testing::Test {
protected:
    // The files, the program folder and the registry values must be in place before a test
    // constructs CLanguageDlg, because the constructor already fills the lists from them.
    void SetUp() override {
        tvtest::UseLanguage(false);
        tvtest::ClearBoxes();
        tvtest::AnswerBoxes(0);
        languages_ = program_.path() / "Data" / "Languages";
        std::filesystem::create_directories(languages_);
        // File name and caption are crossed: alpha.xml is captioned "Zulu" and beta.xml "Alpha". A
        // list sorted by file name would therefore come out in the opposite order to one sorted by
        // caption.
        tvtest::WriteFileBytes(languages_ / "alpha.xml", LanguageFile("zulu", "Zulu", "Texts in Zulu"));
        tvtest::WriteFileBytes(languages_ / "beta.xml", LanguageFile("alpha", "Alpha", "Texts in Alpha"));
        // The elements are left open, so parsing fails and the dialog has something to report.
        tvtest::WriteFileBytes(languages_ / "broken.xml", "<?xml version=\"1.0\"?>\n<language id=\"x\">\n<buttons>");
        // Built like the listed files, so it is the upper-case extension that keeps it out of the
        // list.
        tvtest::WriteFileBytes(languages_ / "upper.XML", LanguageFile("upper", "Upper", "Never listed"));
        tvtest::WriteFileBytes(languages_ / "notes.txt", "not a language");
        tv::platform::SetProgramFolderForTesting(program_.path());
        // The current language is thus the entry "Zulu". The default language names a file that
        // the folder does not hold.
        SetRegistry("LanguageFile", "alpha.xml");
        SetRegistry("DefLanguageFile", "russian.xml");
    }
    // The program folder and the box answer are set through free functions and would outlast the
    // fixture object, so both are put back for the next test.
    void TearDown() override {
        tv::platform::SetProgramFolderForTesting({});
        tvtest::AnswerBoxes(0);
    }
    static QStringList Entries(const CLanguageDlg& dialog) {
        QStringList texts;
        for (int i = 0; i < dialog.Languages()->count(); ++i) texts << dialog.Languages()->item(i)->text();
        return texts;
    }
    // Returns nullptr when no entry has exactly this text, and the first one when several do.
    // Callers that dereference the result must name a caption that is listed.
    static QListWidgetItem* Entry(const CLanguageDlg& dialog, const QString& text) {
        const auto found = dialog.Languages()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }

    tvtest::TempDir program_;
    std::filesystem::path languages_;
};

TEST_F(LanguageDlgTest, ListsTheFilesThatLoadEachWithItsOwnData) {
    CLanguageDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Languages");
    // Ordered by caption: "Alpha" comes from beta.xml and "Zulu" from alpha.xml.
    EXPECT_EQ(Entries(dialog), (QStringList{"Alpha", "Zulu"}));
    ASSERT_NE(dialog.CurrentEntry(), nullptr);
    EXPECT_EQ(dialog.CurrentEntry()->text(), "Zulu");
    EXPECT_EQ(dialog.SelectedEntry(), dialog.CurrentEntry());
    // The entry carries its file name with it, so sorting cannot pair a caption with the wrong
    // file.
    EXPECT_EQ(dialog.CurrentEntry()->data(CLanguageDlg::kFileNameRole).toString(), "alpha.xml");
    EXPECT_EQ(Entry(dialog, "Alpha")->data(CLanguageDlg::kFileNameRole).toString(), "beta.xml");
    // The language selected at opening is described at once.
    EXPECT_EQ(Find<QPlainTextEdit>(&dialog, 1078)->toPlainText(), "Texts in Zulu");
    // russian.xml is the second of the two default languages and is selected although the folder
    // has no such file.
    EXPECT_EQ(dialog.DefaultLanguages()->currentIndex(), 1);
    EXPECT_EQ(dialog.DefaultPosition(), 1);

    // The broken file: the reader's own box, then the dialog's, with its path.
    const auto boxes = tvtest::Boxes();
    // An assertion that ends the test, since boxes[1] is read next.
    ASSERT_EQ(boxes.size(), 2u);
    const std::u16string path = (languages_ / "broken.xml").u16string();
    EXPECT_EQ(boxes[1].text, u"The language file " + path + u" could not be loaded.");
    EXPECT_EQ(boxes[1].caption, u"Information");
    EXPECT_EQ(boxes[1].style, mb::Ok | mb::IconWarning);

    // Goes to the other entry and back, so the description must follow the selection and not just
    // stay as filled at opening.
    dialog.Languages()->setCurrentItem(Entry(dialog, "Alpha"));
    EXPECT_EQ(Find<QPlainTextEdit>(&dialog, 1078)->toPlainText(), "Texts in Alpha");
    dialog.Languages()->setCurrentItem(Entry(dialog, "Zulu"));
    EXPECT_EQ(Find<QPlainTextEdit>(&dialog, 1078)->toPlainText(), "Texts in Zulu");
}

TEST_F(LanguageDlgTest, TheCurrentLanguageAgainWritesNothing) {
    CLanguageDlg dialog;
    // Opening the dialog has already reported broken.xml. Clearing here makes the later count of
    // boxes speak of the OK button alone.
    tvtest::ClearBoxes();
    // Id 1 is the OK button, id 2 the Cancel button.
    Find<QPushButton>(&dialog, 1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Unchanged());
    EXPECT_TRUE(tvtest::Boxes().empty());
    EXPECT_EQ(Registry("LanguageFile"), "alpha.xml");
    EXPECT_EQ(Registry("DefLanguageFile"), "russian.xml");
}

TEST_F(LanguageDlgTest, ANewLanguageIsAskedForAndWritten) {
    CLanguageDlg dialog;
    tvtest::ClearBoxes();
    dialog.Languages()->setCurrentItem(Entry(dialog, "Alpha"));
    // The answer must be set before the click, as the question comes up while OK is being handled.
    tvtest::AnswerBoxes(mb::IdNo);
    Find<QPushButton>(&dialog, 1)->click();
    // A dialog not yet finished has the result 0, which is also the number of QDialog::Rejected.
    EXPECT_EQ(dialog.result(), 0);  // still open, with the user's choice
    EXPECT_EQ(dialog.SelectedEntry()->text(), "Alpha");
    EXPECT_EQ(Registry("LanguageFile"), "alpha.xml");
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    EXPECT_EQ(tvtest::Boxes()[0].style, mb::YesNo | mb::IconQuestion);
    EXPECT_EQ(tvtest::Boxes()[0].caption, u"Language");

    tvtest::AnswerBoxes(mb::IdYes);
    Find<QPushButton>(&dialog, 1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Unchanged() turns false once another current language has been written; this is the change
    // that needs a restart.
    EXPECT_FALSE(dialog.Unchanged());
    EXPECT_EQ(Registry("LanguageFile"), "beta.xml");
    EXPECT_EQ(Registry("DefLanguageFile"), "russian.xml");
}

TEST_F(LanguageDlgTest, ADefaultLanguageAloneIsWrittenWithoutAQuestion) {
    CLanguageDlg dialog;
    tvtest::ClearBoxes();
    dialog.DefaultLanguages()->setCurrentIndex(0);
    Find<QPushButton>(&dialog, 1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Still true although DefLanguageFile was written: a new default language does not count as a
    // change here.
    EXPECT_TRUE(dialog.Unchanged());
    EXPECT_TRUE(tvtest::Boxes().empty());
    EXPECT_EQ(Registry("DefLanguageFile"), "english.xml");
    EXPECT_EQ(Registry("LanguageFile"), "alpha.xml");
}

// The default languages are named as their own files name them; one whose
// file is missing keeps its name in its own language.
TEST_F(LanguageDlgTest, TheDefaultLanguagesAreNamedByTheirFiles) {
    // Written before the dialog is constructed, so entry 0 takes its name from this file, while
    // russian.xml stays missing and entry 1 keeps its own name.
    tvtest::WriteFileBytes(languages_ / "english.xml", LanguageFile("english", "English (UK)", "Texts in English"));
    CLanguageDlg dialog;
    ASSERT_EQ(dialog.DefaultLanguages()->count(), 2);
    EXPECT_EQ(dialog.DefaultLanguages()->itemText(0), "English (UK)");
    EXPECT_EQ(dialog.DefaultLanguages()->itemText(1), QStringLiteral("Русский"));
    // The same file also joins the main list, since it lies in the same folder.
    EXPECT_NE(Entry(dialog, "English (UK)"), nullptr);
}

TEST_F(LanguageDlgTest, AnUnlistedCurrentLanguageSelectsNothing) {
    SetRegistry("LanguageFile", "missing.xml");
    SetRegistry("DefLanguageFile", "klingon.xml");
    CLanguageDlg dialog;
    EXPECT_EQ(dialog.CurrentEntry(), nullptr);
    EXPECT_EQ(dialog.SelectedEntry(), nullptr);
    // With nothing selected the box asks for a selection.
    EXPECT_EQ(Find<QPlainTextEdit>(&dialog, 1078)->toPlainText(), "Select a language to read its description.");
    EXPECT_EQ(dialog.DefaultPosition(), -1);
    EXPECT_EQ(dialog.DefaultLanguages()->currentIndex(), -1);
    Find<QPushButton>(&dialog, 1)->click();
    // OK passes without a selection and leaves both unknown names in the registry instead of
    // overwriting them with a listed one.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Unchanged());
    EXPECT_EQ(Registry("LanguageFile"), "missing.xml");
    EXPECT_EQ(Registry("DefLanguageFile"), "klingon.xml");
}

TEST_F(LanguageDlgTest, CancelWritesNothing) {
    CLanguageDlg dialog;
    dialog.Languages()->setCurrentItem(Entry(dialog, "Alpha"));
    // Both lists are changed, so Cancel has two values it could wrongly write.
    dialog.DefaultLanguages()->setCurrentIndex(0);
    Find<QPushButton>(&dialog, 2)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(Registry("LanguageFile"), "alpha.xml");
    EXPECT_EQ(Registry("DefLanguageFile"), "russian.xml");
}

// The entry points of the main window, run modally.
TEST_F(LanguageDlgTest, RunLanguageDialogReportsTheRestart) {
    // The second function opens the modal dialog and returns its result; the first answers the
    // dialog while it is open.
    const tv::settings::ui::LanguageDialogResult result = tvtest::Answering(
        [](QWidget& shown) {
            auto* dialog = qobject_cast<CLanguageDlg*>(&shown);
            // ASSERT_NE returns from this lambda, not from the test, and so needs the lambda to
            // return void.
            ASSERT_NE(dialog, nullptr);
            dialog->Languages()->setCurrentRow(0);  // Alpha
            // Set before OnButtonOK, which asks about the restart before it writes.
            tvtest::AnswerBoxes(mb::IdYes);
            dialog->OnButtonOK();
        },
        [] { return tv::settings::ui::RunLanguageDialog(nullptr); });
    EXPECT_TRUE(result.accepted);
    EXPECT_TRUE(result.restartRequested);

    const tv::settings::ui::LanguageDialogResult cancelled = tvtest::Answering(
        [](QWidget& dialog) { tvtest::ClickButtons(dialog, {"2"}); },
        [] { return tv::settings::ui::RunLanguageDialog(nullptr); });
    EXPECT_FALSE(cancelled.accepted);
    EXPECT_FALSE(cancelled.restartRequested);
}

// A plain TEST without the fixture, so it sets the language, the machine and the boxes itself and
// puts the box answer back to 0 after every use.
TEST(SettingsDialogEntry, RunSettingsDialogReportsWhatHappened) {
    tvtest::UseLanguage(false);
    tvtest::UseStandardMachine();
    tvtest::ClearBoxes();
    OptionsContainer options;
    tvtest::FillFixtureOptions(options);

    // The options are captured by reference: the runs share one container, and what one OK stores
    // is what the next dialog opens with.
    auto run = [&] { return tv::settings::ui::RunSettingsDialog(nullptr, options); };
    tv::settings::ui::SettingsDialogResult result =
        tvtest::Answering([](QWidget& dialog) { tvtest::ClickButtons(dialog, {"1"}); }, run);
    EXPECT_TRUE(result.stored);
    EXPECT_FALSE(result.defaultsRequested);

    // Defaults, then OK: the defaults are stored and the library is to
    // start again.
    tvtest::AnswerBoxes(mb::IdYes);
    // The buttons are clicked in the given order. 1116 asks its question first and needs the Yes
    // set above, then 1 stores.
    result = tvtest::Answering([](QWidget& dialog) { tvtest::ClickButtons(dialog, {"1116", "1"}); }, run);
    tvtest::AnswerBoxes(0);
    EXPECT_TRUE(result.stored);
    EXPECT_TRUE(result.defaultsRequested);
    // Defaults, then Cancel: nothing.
    tvtest::AnswerBoxes(mb::IdYes);
    // Cancel also withdraws the request for defaults, although the question was answered with Yes.
    result = tvtest::Answering([](QWidget& dialog) { tvtest::ClickButtons(dialog, {"1116", "2"}); }, run);
    tvtest::AnswerBoxes(0);
    EXPECT_FALSE(result.stored);
    EXPECT_FALSE(result.defaultsRequested);

    result = tvtest::Answering([](QWidget& dialog) { tvtest::ClickButtons(dialog, {"2"}); }, run);
    EXPECT_FALSE(result.stored);
    EXPECT_FALSE(result.defaultsRequested);
}

}  // namespace
