// The settings dialog: filling from the options, OK storing every page and
// saving, Cancel and "Defaults" storing nothing, the memory checks, the
// clamps of the count boxes, the enable rules of the pages.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/commondialogs.h"
#include "foundation/errortryinfo.h"
#include "platform/atomicfile.h"
#include "platform/paths.h"
#include "settings/constantdigits.h"
#include "settings/ui/controls.h"
#include "settings/ui/optionsdlg.h"
#include "settings/ui/optionspages.h"
#include "settings/ui/optionsvalues.h"
#include "settings_ui_fixture.h"
#include "test_support.h"

namespace {

namespace mb = tv::platform::mb;
using tv::settings::ui::UpDownControl;
using tvtest::Choose;
using tvtest::Find;
using tvtest::kGiB;
using tvtest::kMiB;

// The first characters of a shipped constants file (read here, not through
// the program).
std::string ConstantFilePrefix(const char* file, size_t length) {
    // If the file is missing or shorter than length, the rest of the text stays zero characters
    // and a comparison with the page fails.
    std::ifstream in(tv::platform::ProgramDataFolder() / file, std::ios::binary);
    std::string text(length, '\0');
    in.read(text.data(), static_cast<std::streamsize>(length));
    return text;
}

// The page has to be given because control ids repeat from page to page: 1043, for example, is a
// check box on pages 0, 1, 5, 7, 8 and 9, with another meaning on each.
QLineEdit* EditOf(const QWidget* page, int id) { return Find<QLineEdit>(page, id); }
QCheckBox* CheckOf(const QWidget* page, int id) { return Find<QCheckBox>(page, id); }
QComboBox* ComboOf(const QWidget* page, int id) { return Find<QComboBox>(page, id); }
bool Enabled(const QWidget* page, int id) { return Find(page, id)->isEnabled(); }

// Compares field by field through the field list macro, so a field added to
// TV_SETTINGS_DIALOG_FIELDS is checked here without a change to this function. A mismatch is
// reported with the option's name, not with its values.
void ExpectValues(const OptionsDialogValues& actual, const OptionsDialogValues& expected) {
#define TV_EXPECT_FIELD(type, name) EXPECT_TRUE(actual.name == expected.name) << "option " #name;
    TV_SETTINGS_DIALOG_FIELDS(TV_EXPECT_FIELD)
#undef TV_EXPECT_FIELD
}

// The value attribute of an option in the saved file, read by xmllint.
std::string SavedOption(const std::string& id) {
    // XPath's string() yields an empty text for an option that is not in the file, so a missing
    // option shows up as "" and not as a failed command. The id and the path stand inside single
    // quotes of a shell command and must not contain one. Trailing line ends of the output are cut
    // off.
    bool ok = false;
    const std::string command = "xmllint --xpath 'string(//option[@id=\"" + id + "\"]/@text)' '" +
                                OptionsContainer::OptionsFilePath().string() + "'";
    std::string text = tvtest::RunCommand(command, &ok);
    EXPECT_TRUE(ok) << command;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Stands in for the system dialogs. Folder browsing is the one call that can give an answer; the
// other three return nullopt, as a cancelled dialog does.
class FolderProvider : public tv::foundation::CommonDialogProvider {
public:
    std::optional<tv::foundation::FileChoice> OpenFile(tv::foundation::WindowId, const std::u16string&,
                                                       const std::vector<tv::foundation::FileFilterPair>&,
                                                       const std::u16string&) override {
        return std::nullopt;
    }
    std::optional<tv::foundation::FileChoice> SaveFile(tv::foundation::WindowId, const std::u16string&,
                                                       const std::vector<tv::foundation::FileFilterPair>&,
                                                       const std::u16string&) override {
        return std::nullopt;
    }
    std::optional<std::u16string> BrowseFolder(tv::foundation::WindowId, const std::u16string& title,
                                               uint32_t) override {
        // Kept so that a test can check the title the page passed.
        seenTitle = title;
        return folder;
    }
    std::optional<uint32_t> ChooseColour(tv::foundation::WindowId, uint32_t, tv::foundation::CustomColours&) override {
        return std::nullopt;
    }
    // Empty at first, which makes BrowseFolder act as cancelled until a test puts a path here.
    std::optional<std::u16string> folder;
    std::u16string seenTitle;
};

// Gives every test filled options, a known machine and no options file on disk. The dialog works
// on options_ itself, so a test reads the outcome of OK there, in constantCalls_ and in the saved
// file.
class OptionsDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        tvtest::UseLanguage(false);
        tvtest::UseStandardMachine();
        tvtest::ClearBoxes();
        tvtest::AnswerBoxes(0);
        std::error_code ec;
        // Without this, a file saved by an earlier test would make Saved() true. The overload with
        // an error code does not throw when the removal fails.
        std::filesystem::remove(OptionsContainer::OptionsFilePath(), ec);
        tvtest::FillFixtureOptions(options_);
        // Stands for the digits the library has in force. They are short on purpose of comparison:
        // "3.14" cannot be mistaken for digits cut from pi.txt by a count.
        options_.ConstantText = [this](std::string_view name) { return name == "pi" ? libraryPi_ : libraryE_; };
        // The handler gets the digits first and the name second; the pair is stored the other way
        // round, name first.
        tv::settings::SetConstantDigitsHandler(
            [this](const char* digits, const char* name) { constantCalls_.emplace_back(name, digits); });
    }
    // The handler captures this, and a test may have installed a provider that was a local
    // variable of its body. These hooks are reached through free functions, so they must be
    // cleared before the fixture is gone.
    void TearDown() override {
        tv::settings::SetConstantDigitsHandler(nullptr);
        tv::settings::ui::SetFontChooser(nullptr);
        tv::foundation::SetCommonDialogProvider(nullptr);
        tvtest::AnswerBoxes(0);
    }

    // Goes through the button, so the checks, the storing and the saving run as they do for a
    // user.
    static void Ok(OptionsDlg& dialog) { Find<QPushButton>(&dialog, 1)->click(); }
    // SetUp removed the file, so its existence means that the test itself has saved.
    bool Saved() const { return std::filesystem::exists(OptionsContainer::OptionsFilePath()); }
    std::vector<std::u16string> BoxTexts() const {
        std::vector<std::u16string> texts;
        for (const auto& box : tvtest::Boxes()) texts.push_back(box.text);
        return texts;
    }
    // Looks a text up by its index in the "options" section, so the expectations follow the
    // language chosen in SetUp and need no copies of the wording.
    std::u16string Text(int index) const {
        LangWindow texts;
        texts.LoadTexts(u"options");
        return texts.GetText(index);
    }

    OptionsContainer options_;
    // What ConstantText reports as in force. A save that fails has to hand these two texts back to
    // the constants handler.
    std::u16string libraryPi_ = u"3.14";
    std::u16string libraryE_ = u"2.71";
    // Pairs of name and digits in the order of the calls.
    std::vector<std::pair<std::string, std::string>> constantCalls_;
};

TEST_F(OptionsDlgTest, FillsEveryPageFromTheOptions) {
    OptionsDlg dialog(options_);
    EXPECT_EQ(dialog.windowTitle(), "Settings");
    EXPECT_EQ(Find<QPushButton>(&dialog, 1)->text(), "OK");
    EXPECT_EQ(Find<QPushButton>(&dialog, 2)->text(), "Cancel");
    EXPECT_EQ(Find<QPushButton>(&dialog, 1116)->text(), "Defaults");

    // Pages are addressed by index: 0 to 3 are the first four tree items, 4 is the hint page, and
    // 5 to 9 are the pages below "Extreme numbers".
    const QWidget* constants = dialog.Page(0);
    EXPECT_EQ(EditOf(constants, 1025)->text(), "50");
    // The arrows must hold the same count as the text beside them, since both show one option.
    EXPECT_EQ(Find<UpDownControl>(constants, 1027)->Position(), 50);
    EXPECT_EQ(EditOf(constants, 1221)->text(), "40");
    // A count means digits after the point. With PiCount 50 the box shows "3." and 50 digits, so
    // 52 characters; with ExpCount 40 it shows 42.
    EXPECT_EQ(Find<QPlainTextEdit>(constants, 1028)->toPlainText().toStdString(), ConstantFilePrefix("pi.txt", 52));
    EXPECT_EQ(Find<QPlainTextEdit>(constants, 1036)->toPlainText().toStdString(), ConstantFilePrefix("eln.txt", 42));
    EXPECT_TRUE(CheckOf(constants, 1043)->isChecked());
    EXPECT_EQ(ComboOf(constants, 1120)->currentIndex(), 0);
    EXPECT_EQ(ComboOf(constants, 1120)->count(), 5);
    EXPECT_TRUE(CheckOf(constants, 1118)->isChecked());
    EXPECT_FALSE(CheckOf(constants, 1134)->isChecked());

    const QWidget* output = dialog.Page(1);
    EXPECT_EQ(EditOf(output, 1222)->text(), "20");
    EXPECT_EQ(ComboOf(output, 1055)->currentText(), "Qt, through an off-screen surface");
    EXPECT_EQ(ComboOf(output, 1055)->itemText(0), "Qt, without smoothing");
    EXPECT_EQ(ComboOf(output, 1055)->itemText(1), "Qt, with smoothing (antialiased)");
    EXPECT_TRUE(CheckOf(output, 1043)->isChecked());
    EXPECT_EQ(ComboOf(output, 1126)->currentText(), "32 MB");
    // The list has 19 entries with the indexes 0 to 18, which is why the last one is read at 18
    // below.
    EXPECT_EQ(ComboOf(output, 1126)->count(), 19);  // 512 KB .. 2 GB
    EXPECT_EQ(ComboOf(output, 1126)->itemText(0), "512 KB");
    EXPECT_EQ(ComboOf(output, 1126)->itemText(18), "2 GB");
    EXPECT_EQ(EditOf(output, 1098)->text(), "0.25");
    EXPECT_FALSE(CheckOf(output, 1118)->isChecked());
    EXPECT_TRUE(CheckOf(output, 1134)->isChecked());

    const QWidget* fonts = dialog.Page(2);
    EXPECT_EQ(Find<QLabel>(fonts, 1189)->text(), "Times New Roman, 14 pt");
    EXPECT_EQ(Find<QLabel>(fonts, 1181)->text(), "Courier New, 12 pt");
    EXPECT_TRUE(CheckOf(fonts, 1183)->isChecked());
    EXPECT_EQ(ComboOf(fonts, 1186)->currentText(), "megabytes");
    EXPECT_EQ(EditOf(fonts, 1223)->text(), "10");
    EXPECT_FALSE(CheckOf(fonts, 1193)->isChecked());

    // The database page takes input, and says when a new folder is read.
    const QWidget* database = dialog.Page(3);
    EXPECT_TRUE(database->isEnabled());
    EXPECT_EQ(Find<QLabel>(database, 1247)->text().toStdU16String(), Text(157));
    EXPECT_EQ(EditOf(database, 1182)->text(), "/srv/tervalon/databases");
    EXPECT_EQ(ComboOf(database, 1145)->currentIndex(), 3);
    EXPECT_EQ(ComboOf(database, 1145)->count(), 10);
    // The database server's time limits, in seconds.
    EXPECT_EQ(EditOf(database, 1241)->text(), "25");
    EXPECT_EQ(EditOf(database, 1243)->text(), "300");

    const QWidget* precision = dialog.Page(5);
    // The eight counts all differ, 60 to 67, so a box filled from a neighbour's option is noticed.
    const std::pair<int, const char*> counts[] = {{1031, "60"}, {1034, "61"}, {1037, "62"}, {1040, "63"},
                                                  {1050, "64"}, {1054, "65"}, {1056, "66"}, {1046, "67"}};
    for (const auto& [id, text] : counts) EXPECT_EQ(EditOf(precision, id)->text(), text) << id;
    EXPECT_TRUE(CheckOf(precision, 1043)->isChecked());
    EXPECT_TRUE(CheckOf(precision, 1134)->isChecked());
    EXPECT_EQ(EditOf(precision, 1220)->text(), "1000000");

    const QWidget* mantissa = dialog.Page(6);
    // The page as a whole is off with these options, yet its controls are still filled.
    EXPECT_FALSE(mantissa->isEnabled());
    EXPECT_EQ(ComboOf(mantissa, 1075)->currentIndex(), 1);
    EXPECT_EQ(EditOf(mantissa, 1052)->text(), "70");

    const QWidget* functions = dialog.Page(7);
    EXPECT_TRUE(CheckOf(functions, 1043)->isChecked());
    EXPECT_EQ(ComboOf(functions, 1135)->currentIndex(), 1);
    EXPECT_EQ(EditOf(functions, 1075)->text(), "30");
    // isHidden() and not isVisible(): the dialog has not been shown here, so isVisible() would be
    // false for every control.
    EXPECT_FALSE(Find(functions, 1075)->isHidden());
    EXPECT_EQ(EditOf(functions, 1067)->text(), "1000");
    EXPECT_EQ(ComboOf(functions, 1072)->currentIndex(), 1);
    EXPECT_EQ(ComboOf(functions, 1074)->currentIndex(), 0);
    // The second overflow list lacks the first entry of the other one: its entry 0 is entry 1
    // there. The same index therefore means different choices in the two lists.
    EXPECT_EQ(ComboOf(functions, 1074)->itemText(0), ComboOf(functions, 1072)->itemText(1));
    EXPECT_TRUE(CheckOf(functions, 1146)->isChecked());

    const QWidget* memory = dialog.Page(8);
    EXPECT_EQ(ComboOf(memory, 1124)->currentText(), "64 MB");
    EXPECT_TRUE(CheckOf(memory, 1134)->isChecked());
    EXPECT_TRUE(Enabled(memory, 1148));
    EXPECT_TRUE(CheckOf(memory, 1043)->isChecked());

    const QWidget* threads = dialog.Page(9);
    EXPECT_TRUE(CheckOf(threads, 1043)->isChecked());
    EXPECT_EQ(EditOf(threads, 1134)->text(), "16");
    // Again four different numbers, so that no group can show another group's count unnoticed.
    const std::pair<int, const char*> groupCounts[] = {{1146, "4"}, {1140, "3"}, {1142, "5"}, {1145, "6"}};
    for (const auto& [id, text] : groupCounts) EXPECT_EQ(EditOf(threads, id)->text(), text) << id;
    EXPECT_TRUE(Enabled(threads, 1146));   // power: flag set
    EXPECT_FALSE(Enabled(threads, 1140));  // root: flag clear
    EXPECT_TRUE(Enabled(threads, 1142));
    EXPECT_FALSE(Enabled(threads, 1145));
    // Filling the pages sets many controls, and none of that may ask the user anything.
    EXPECT_TRUE(tvtest::Boxes().empty());
}

// Each change on a page is followed by the same change in expected. The comparison at the end runs
// over every field, so it also catches an option that changed although nobody touched its control.
TEST_F(OptionsDlgTest, OkStoresEveryPageAndSaves) {
    const OptionsDialogValues before = OptionsDialogValues::From(options_);
    // Replaces the font dialog, which would otherwise wait for a user.
    tv::settings::ui::SetFontChooser(
        [](QWidget*, const QFont&) -> std::optional<QFont> { return QFont(QStringLiteral("DejaVu Sans"), 11); });
    OptionsDlg dialog(options_);
    OptionsDialogValues expected = before;

    QWidget* constants = dialog.Page(0);
    EditOf(constants, 1025)->setText("75");
    EditOf(constants, 1221)->setText("33");
    CheckOf(constants, 1043)->click();
    // Choosing another number type asks first. Yes is in force for this one choice and is taken
    // back at once, so that a later, unexpected question would not be agreed to.
    tvtest::AnswerBoxes(mb::IdYes);
    Choose(ComboOf(constants, 1120), 2);
    tvtest::AnswerBoxes(0);
    CheckOf(constants, 1118)->click();
    CheckOf(constants, 1134)->click();
    expected.PiCount = 75;
    expected.ExpCount = 33;
    expected.ViewConstAsExtnum = false;
    expected.TypeNumber = 2;
    expected.EnableExtNumber = false;
    expected.RunInThread = true;

    QWidget* output = dialog.Page(1);
    EditOf(output, 1222)->setText("15");
    Choose(ComboOf(output, 1055), 0);
    CheckOf(output, 1043)->click();
    Choose(ComboOf(output, 1126), 4);
    // Text after the number is ignored: "0.5px" is stored as 0.5.
    EditOf(output, 1098)->setText("0.5px");
    CheckOf(output, 1118)->click();
    CheckOf(output, 1123)->click();
    CheckOf(output, 1134)->click();
    expected.OutputDigitExact = 15;
    expected.GraphicDrawMode = 0;
    expected.SaveGraphicalCoordinates = false;
    expected.GraphicsMemorySizeIndex32 = 4;
    expected.DencityGraph = 0.5;
    expected.ShowvarQuote = true;
    expected.DrawGraphicAsExtNumber = true;
    expected.ThreadSyncronization = false;

    QWidget* fonts = dialog.Page(2);
    Find<QPushButton>(fonts, 1182)->click();
    // The label follows the chooser at once, while options_ gets the font at OK.
    EXPECT_EQ(Find<QLabel>(fonts, 1181)->text(), "DejaVu Sans, 11 pt");
    CheckOf(fonts, 1183)->click();
    Choose(ComboOf(fonts, 1186), 1);
    EditOf(fonts, 1223)->setText("42");
    CheckOf(fonts, 1193)->click();
    expected.ScriptFont = OptionsFont::FromPointSize(11, u"DejaVu Sans");
    // The chosen QFont has normal weight, which the options hold as 400. It has to be set here for
    // the two fonts to compare equal.
    expected.ScriptFont.lfWeight = 400;
    expected.OutputErrors = false;
    expected.OutputErrorSizeIndex = 1;
    expected.OutputErrorBufferSize = 42;
    expected.UpdateVersionInfo = true;

    QWidget* database = dialog.Page(3);
    EditOf(database, 1182)->setText("/tmp/new-databases");
    ComboOf(database, 1145)->setCurrentIndex(7);
    EditOf(database, 1241)->setText("5");
    EditOf(database, 1243)->setText("90000");  // beyond a day: a day
    expected.InternalDataBasePath = "/tmp/new-databases";
    expected.DbTableSizesIndex = 7;
    expected.DbConnectTimeout = 5;
    expected.DbQueryTimeout = 86400;

    QWidget* precision = dialog.Page(5);
    const int countIds[] = {1031, 1034, 1037, 1040, 1050, 1054, 1056, 1046};
    // Types 11 to 18 in the order of countIds, so 1031 gets 11 and the last, 1046, gets 18. The
    // expected values below follow that order, not the numbers of the ids.
    for (int i = 0; i < 8; ++i) EditOf(precision, countIds[i])->setText(QString::number(11 + i));
    // Clearing this box switches off 1040, 1050, 1054 and 1056, whose texts were just set to 14,
    // 15, 16 and 17. The expectations below require them to be stored all the same.
    CheckOf(precision, 1043)->click();
    CheckOf(precision, 1118)->click();
    EditOf(precision, 1220)->setText("123456789");
    expected.DivExact = 11;
    expected.RadExact = 12;
    expected.LogExact = 13;
    expected.DelMoreMuch = 14;
    expected.DelMoreStep = 15;
    expected.SummExact = 16;
    expected.SubtractExact = 17;
    expected.NoIntegerDegreeExact = 18;
    expected.DelMoreExist = 0;
    expected.NoShowWarningMessage = true;
    expected.LimitMaxNumberText = u"123456789";

    QWidget* mantissa = dialog.Page(6);
    // setChecked and not click(): this page is disabled with the fixture's options, and Qt ignores
    // click() on a disabled button.
    CheckOf(mantissa, 1118)->setChecked(true);
    EditOf(mantissa, 1052)->setText("80");
    expected.TransformAsOptionExact = true;
    expected.DigitRightTransform = 80;

    QWidget* functions = dialog.Page(7);
    Choose(ComboOf(functions, 1135), 0);
    CheckOf(functions, 1043)->click();
    // By now this box is hidden, because entry 0 was chosen above, and the quick root is switched
    // off. Its count is still stored as 40.
    EditOf(functions, 1075)->setText("40");
    CheckOf(functions, 1065)->click();
    // The click above has disabled this box. Setting its text still works, and 500 is stored.
    EditOf(functions, 1067)->setText("500");
    Choose(ComboOf(functions, 1072), 2);
    Choose(ComboOf(functions, 1074), 1);
    // These three come before 1118, because clearing 1118 disables them and a click on a disabled
    // box does nothing.
    CheckOf(functions, 1144)->click();
    CheckOf(functions, 1145)->click();
    CheckOf(functions, 1146)->click();
    CheckOf(functions, 1118)->click();
    expected.AlternateRootIndex = 0;
    expected.QuickRadical = false;
    expected.FastRootIndex = 40;
    expected.ExtremeTrigonometric = false;
    expected.TrigonometricExact = 500;
    expected.overflowIntIndex = 2;
    expected.overflowDoubleIndex = 1;
    expected.QuickCalcRadical = false;
    expected.QuickCalcDegree = true;
    expected.QuickDegree = true;
    expected.QuickCalc_UseSingleInMulti = false;
    expected.QuickCalc = false;

    QWidget* memory = dialog.Page(8);
    Choose(ComboOf(memory, 1124), 10);
    // Clicked while 1134 is still checked. Once 1134 is cleared this box is disabled and would not
    // react.
    CheckOf(memory, 1148)->click();
    CheckOf(memory, 1134)->click();
    CheckOf(memory, 1043)->click();
    expected.ProgramMemorySizeIndex32 = 10;
    expected.UseMoreVirtualMemory = true;
    expected.UseMoreMemory = false;
    expected.SingleMemoryInSingleThread = false;

    QWidget* threads = dialog.Page(9);
    // Switches the root group on, and with it the count box that gets 7 next.
    CheckOf(threads, 1119)->click();
    EditOf(threads, 1140)->setText("7");
    CheckOf(threads, 1118)->click();
    CheckOf(threads, 1120)->click();
    EditOf(threads, 1145)->setText("9");
    EditOf(threads, 1134)->setText("32");
    expected.IsRadicalThreads = true;
    expected.RadicalThreads = 7;
    expected.IsStepThreads = false;
    expected.IsFuncThreads = 1;
    expected.FuncThreads = 9;
    expected.AllThreadsCount = 32;

    Ok(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.DefaultsRequested());
    // Covers every field in one go, including those no control was touched for.
    ExpectValues(OptionsDialogValues::From(options_), expected);
    EXPECT_FALSE(options_.SaveFromDialog);  // cleared by the save

    // Storing passes on each constant once, pi before exp. A count of 75 gives "3." and 75 digits,
    // 77 characters; 33 gives 35 characters.
    ASSERT_EQ(constantCalls_.size(), 2u);
    EXPECT_EQ(constantCalls_[0], std::make_pair(std::string("pi"), ConstantFilePrefix("pi.txt", 77)));
    // The handler knows the constant as "exp", while its digits come from eln.txt.
    EXPECT_EQ(constantCalls_[1], std::make_pair(std::string("exp"), ConstantFilePrefix("eln.txt", 35)));

    ASSERT_TRUE(Saved());
    // Read from the file with an outside tool, so a mistake shared by the program's writer and
    // reader could not hide. The sample includes an option whose id differs from its field:
    // LimitMaxNumber holds LimitMaxNumberText.
    EXPECT_EQ(SavedOption("PiCount"), "75");
    EXPECT_EQ(SavedOption("DivExact"), "11");
    EXPECT_EQ(SavedOption("TypeNumber"), "2");
    EXPECT_EQ(SavedOption("IsFuncThreads"), "1");
    EXPECT_EQ(SavedOption("InternalDataBasePath"), "/tmp/new-databases");
    EXPECT_EQ(SavedOption("LimitMaxNumber"), "123456789");
    EXPECT_TRUE(tvtest::Boxes().size() == 1);  // the question of the extreme-number type
}

TEST_F(OptionsDlgTest, CancelStoresNothing) {
    const OptionsDialogValues before = OptionsDialogValues::From(options_);
    // Changes on five pages, so a page that stores on its own before OK would be caught.
    OptionsDlg dialog(options_);
    EditOf(dialog.Page(0), 1025)->setText("99");
    CheckOf(dialog.Page(1), 1043)->click();
    EditOf(dialog.Page(5), 1031)->setText("5");
    Choose(ComboOf(dialog.Page(8), 1124), 3);
    CheckOf(dialog.Page(9), 1043)->click();
    Find<QPushButton>(&dialog, 2)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ExpectValues(OptionsDialogValues::From(options_), before);
    // The constants are untouched as well: a count typed on the page reaches the library at OK,
    // not while typing.
    EXPECT_TRUE(constantCalls_.empty());
    EXPECT_FALSE(Saved());
}

// "Defaults" asks; Yes puts the shipped settings (Data/options.xml, read
// here by xmllint) on every page and keeps the dialog open; OK stores and
// saves them, Cancel keeps the settings as they were.
TEST_F(OptionsDlgTest, DefaultsPutsTheShippedSettingsOnThePagesForOkToStore) {
    // Reads the shipped file in the way SavedOption reads the saved one, so both sides of the
    // later comparison are texts from xmllint.
    auto shipped = [](const std::string& id) {
        bool ok = false;
        const std::string command = "xmllint --xpath 'string(//option[@id=\"" + id + "\"]/@text)' '" +
                                    (tv::platform::ProgramDataFolder() / "options.xml").string() + "'";
        std::string text = tvtest::RunCommand(command, &ok);
        EXPECT_TRUE(ok) << command;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    };
    options_.OutputDigitExact = 30;
    options_.ShowvarQuote = true;
    options_.DivExact = 123;
    // The defaults must leave this folder alone; it is expected back from DefaultOptions further
    // down.
    options_.InternalDataBasePath = "/srv/tervalon/databases";
    const OptionsDialogValues before = OptionsDialogValues::From(options_);

    // The round that cancels runs first, because it leaves options_ as they were. The OK round
    // changes them, and a Cancel after it could no longer be compared with the values set above.
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "Cancel" : "OK");
        tvtest::ClearBoxes();
        OptionsDlg dialog(options_);
        // Answered with No first: the page keeps its 30, and no request for defaults is noted.
        tvtest::AnswerBoxes(mb::IdNo);
        Find<QPushButton>(&dialog, 1116)->click();
        EXPECT_FALSE(dialog.DefaultsRequested());
        EXPECT_EQ(EditOf(dialog.Page(1), 1222)->text(), "30");
        ASSERT_EQ(tvtest::Boxes().size(), 1u);
        EXPECT_EQ(tvtest::Boxes()[0].text, Text(31));
        // The question is checked by text, caption and style, as it comes before the user's
        // entries on the pages are replaced.
        EXPECT_EQ(tvtest::Boxes()[0].caption, Text(32));
        EXPECT_EQ(tvtest::Boxes()[0].style, mb::YesNo | mb::IconWarning);

        tvtest::AnswerBoxes(mb::IdYes);
        Find<QPushButton>(&dialog, 1116)->click();
        tvtest::AnswerBoxes(0);
        EXPECT_EQ(dialog.result(), 0);  // still open: the pages show the defaults
        EXPECT_TRUE(dialog.DefaultsRequested());
        // The pages already show the shipped values, though options_ still hold the old ones,
        // which is checked just below.
        EXPECT_EQ(EditOf(dialog.Page(1), 1222)->text().toStdString(), shipped("OutputDigitExact"));
        EXPECT_EQ(CheckOf(dialog.Page(1), 1118)->isChecked(), shipped("ShowvarQuote") == "1");
        EXPECT_EQ(EditOf(dialog.Page(5), 1031)->text().toStdString(), shipped("DivExact"));
        EXPECT_EQ(EditOf(dialog.Page(0), 1025)->text().toStdString(), shipped("PiCount"));
        // Nothing is stored before OK.
        ExpectValues(OptionsDialogValues::From(options_), before);
        EXPECT_FALSE(Saved());
        if (keep) {
            // Cancel after the defaults are on the pages must drop them like any other entry.
            Find<QPushButton>(&dialog, 2)->click();
            ExpectValues(OptionsDialogValues::From(options_), before);
            EXPECT_FALSE(Saved());
            continue;
        }
        Ok(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // Stays set after OK, so that the caller can learn that the stored settings are the
        // defaults.
        EXPECT_TRUE(dialog.DefaultsRequested());
        ASSERT_TRUE(Saved());
        // Compares texts from the two files and so checks how a value is written, not just that it
        // loads back equal.
        for (const char* id : {"OutputDigitExact", "ShowvarQuote", "DivExact", "PiCount", "GraphicDrawMode",
                               "DencityGraph", "AllThreadsCount", "DbQueryTimeout"})
            EXPECT_EQ(SavedOption(id), shipped(id)) << id;
        // Every setting of the pages is the shipped one, but for the folder
        // of the databases.
        OptionsDialogValues expected = OptionsDialogValues::From(OptionsDlg::DefaultOptions(options_));
        // DefaultOptions takes the folder of the databases from the options it is given, so the
        // shipped settings do not replace the user's path.
        EXPECT_EQ(expected.InternalDataBasePath, std::optional<std::string>("/srv/tervalon/databases"));
        const OptionsDialogValues stored = OptionsDialogValues::From(options_);
        // The page holds the root iterations in its range (the shipped 0 is
        // below it), and keeps the limit's text while no limit is used.
        EXPECT_EQ(expected.FastRootIndex, 0);
        EXPECT_GT(stored.FastRootIndex, 0);
        EXPECT_FALSE(stored.UseMaxLimit);
        // The two fields that may differ are copied from stored, so that ExpectValues can be
        // strict about the rest.
        expected.FastRootIndex = stored.FastRootIndex;
        expected.LimitMaxNumberText = stored.LimitMaxNumberText;
        ExpectValues(stored, expected);
    }
}

TEST_F(OptionsDlgTest, MemorySizeAboveThePhysicalMemoryIsRefusedAndNothingChanges) {
    // The total memory is 64 MiB and the free memory 8 GiB. With so much free, the memory list's
    // own check stays quiet when 128 MB is chosen, and the refusal seen below comes from OK.
    tvtest::UseMachine(64 * kMiB, 8 * kGiB, 4, 8);
    const OptionsDialogValues before = OptionsDialogValues::From(options_);
    OptionsDlg dialog(options_);

    // Sizes up to the machine's memory pass; one byte more does not.
    EXPECT_TRUE(dialog.CheckMemorySize(64 * kMiB));
    // Zero passes as well, so a size of 0 is no reason for a refusal.
    EXPECT_TRUE(dialog.CheckMemorySize(0));
    EXPECT_TRUE(tvtest::Boxes().empty());
    EXPECT_FALSE(dialog.CheckMemorySize(64 * kMiB + 1));
    EXPECT_FALSE(dialog.CheckMemorySize(128 * kMiB));
    tvtest::ClearBoxes();

    // An unrelated change on another page. It shows that a refusal stores nothing at all and that
    // the dialog keeps what was typed.
    EditOf(dialog.Page(0), 1025)->setText("99");
    Choose(ComboOf(dialog.Page(8), 1124), 10);  // 128 MB
    Ok(dialog);
    EXPECT_EQ(dialog.result(), 0);
    // Two boxes come for a refusal: text 120 from the check itself, then a text that says which
    // size was meant, 122 for the program's memory and 123 for the graph threads.
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{Text(120), Text(122)}));
    ExpectValues(OptionsDialogValues::From(options_), before);
    EXPECT_TRUE(constantCalls_.empty());
    EXPECT_FALSE(Saved());

    // The graph threads' stack is checked the same way.
    tvtest::ClearBoxes();
    // 64 MB equals the machine's memory and passes, so the refusal that follows is due to the 92
    // MB on the graphs page.
    Choose(ComboOf(dialog.Page(8), 1124), 8);  // 64 MB
    Choose(ComboOf(dialog.Page(1), 1126), 9);  // 92 MB
    Ok(dialog);
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{Text(120), Text(123)}));
    // Still the old 50 after two refused attempts, although 99 stands in the box.
    EXPECT_EQ(options_.PiCount, 50);
    EXPECT_FALSE(Saved());

    // Both sizes now fit. The third OK goes through on the same dialog and stores the 99 typed
    // before the first one.
    Choose(ComboOf(dialog.Page(1), 1126), 6);
    Ok(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(options_.PiCount, 99);
    EXPECT_EQ(options_.ProgramMemorySizeIndex32, 8);
    EXPECT_TRUE(Saved());
}

// A save that fails says where and why, and the settings stay as they were.
TEST_F(OptionsDlgTest, AFailedSaveSaysWhy) {
    const OptionsDialogValues before = OptionsDialogValues::From(options_);
    OptionsDlg dialog(options_);
    EditOf(dialog.Page(0), 1025)->setText("99");
    // Switched on for the OK click alone and off again at once, since it is not tied to this
    // dialog and would make later writes fail too.
    tv::platform::SetAtomicWriteFailureForTesting(true);
    Ok(dialog);
    tv::platform::SetAtomicWriteFailureForTesting(false);
    EXPECT_EQ(dialog.result(), 0);
    const std::u16string file = OptionsContainer::OptionsFilePath().u16string();
    // The path appears twice: in the dialog's own sentence, and inside the reason in brackets that
    // the failed write reported.
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"The settings could not be saved to " + file + u" (cannot write " +
                                                      file + u": Input/output error). The previous settings stay in "
                                                             u"force."});
    ExpectValues(OptionsDialogValues::From(options_), before);
    EXPECT_FALSE(Saved());
}

TEST_F(OptionsDlgTest, CountBoxesHoldTheirRangeAtBothEnds) {
    // One row types a text into a box and gives the value it must come to. edit and upDown are the
    // ids of the text box and of its arrows on the same page.
    struct Row {
        int page;
        int edit;
        int upDown;
        const char* typed;
        int expected;
        // A pointer to member, so the table can name the option in which the value has to arrive.
        int32_t OptionsContainer::*field;
    };
    // Too large a number is held at the upper end (20000 becomes 10000) and too small a one at the
    // lower end (1 becomes 2). Text without a number ends at the lower end too. " 12x" counts as
    // 12, and 99999999999, which does not fit into 32 bits, gives 1000000 instead of wrapping
    // round.
    const Row rows[] = {
        {0, 1025, 1027, "20000", 10000, &OptionsContainer::PiCount},
        {0, 1221, 1035, "7000", 5000, &OptionsContainer::ExpCount},
        {0, 1025, 1027, "1", 2, &OptionsContainer::PiCount},
        {0, 1025, 1027, "abc", 2, &OptionsContainer::PiCount},
        {1, 1222, 1059, "-3", 0, &OptionsContainer::OutputDigitExact},
        {5, 1031, 1032, "-5", 0, &OptionsContainer::DivExact},
        {5, 1040, 1041, "-5", 0, &OptionsContainer::DelMoreMuch},
        {5, 1031, 1032, "2000000", 1000000, &OptionsContainer::DivExact},
        {5, 1046, 1047, " 12x", 12, &OptionsContainer::NoIntegerDegreeExact},
        {6, 1052, 1053, "99999999999", 1000000, &OptionsContainer::DigitRightTransform},
        {7, 1075, 1077, "1", 2, &OptionsContainer::FastRootIndex},
        {7, 1067, 1068, "0", 2, &OptionsContainer::TrigonometricExact},
        {9, 1134, 1135, "9000", 8192, &OptionsContainer::AllThreadsCount},
        {9, 1146, 1132, "600", 512, &OptionsContainer::StepThreads},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.edit) + " <- " + row.typed);
        // New options and a new dialog for each row, because several rows use the same box and
        // must not see each other's values.
        OptionsContainer options;
        tvtest::FillFixtureOptions(options);
        OptionsDlg dialog(options);
        QWidget* page = dialog.Page(row.page);
        EditOf(page, row.edit)->setText(row.typed);
        EXPECT_EQ(EditOf(page, row.edit)->text(), row.typed);  // the text stays as typed
        // The arrows hold the value in range while the box keeps the typed text. The stored option
        // below must agree with the arrows.
        EXPECT_EQ(Find<UpDownControl>(page, row.upDown)->Position(), row.expected);
        Ok(dialog);
        EXPECT_EQ(options.*row.field, row.expected);
    }
}

TEST_F(OptionsDlgTest, UpDownsAndCountBoxesFollowEachOther) {
    // Zero lies below the range of both boxes and is used at the end of this test.
    options_.StepThreads = 0;
    options_.AllThreadsCount = 0;
    OptionsDlg dialog(options_);
    QWidget* constants = dialog.Page(0);
    auto* piArrows = Find<UpDownControl>(constants, 1027);
    // One step turns 50 into 51, and the digits follow at once: "3." and 51 digits are 53
    // characters.
    piArrows->StepBy(1);
    EXPECT_EQ(EditOf(constants, 1025)->text(), "51");
    EXPECT_EQ(Find<QPlainTextEdit>(constants, 1028)->toPlainText().size(), 53);
    // The e box never moves the pi arrows.
    EditOf(constants, 1221)->setText("3000");
    // Both boxes stand on one page, each with its own arrows. 3000 must reach the arrows 1035 and
    // leave these at 51.
    EXPECT_EQ(piArrows->Position(), 51);
    EXPECT_EQ(Find<UpDownControl>(constants, 1035)->Position(), 3000);
    // Arrows stop at their ends.
    EditOf(constants, 1025)->setText("10000");
    piArrows->StepBy(1);
    EXPECT_EQ(EditOf(constants, 1025)->text(), "10000");

    // Thread counts of 0 show as 0 and are stored as 2.
    EXPECT_EQ(EditOf(dialog.Page(9), 1146)->text(), "0");
    EXPECT_EQ(EditOf(dialog.Page(9), 1134)->text(), "0");
    // Displaying the zeros did not change them; they are brought into range when OK stores the
    // pages.
    Ok(dialog);
    EXPECT_EQ(options_.StepThreads, 2);
    EXPECT_EQ(options_.AllThreadsCount, 2);
    EXPECT_EQ(options_.PiCount, 10000);
}

TEST_F(OptionsDlgTest, ConstantDigitsKeepExactlyTheirCount) {
    // A file's content, the count asked for, and the text that has to come out.
    struct Row {
        const char* file;
        int count;
        const char* shown;
    };
    // The count is that of the digits after the point: "3.14159265" with 5 gives "3.14159". Asking
    // for more than there is gives the whole number, and a line end does not count as digits.
    // Count 0 drops the point as well, so "3.1" becomes "3". A text without a point stays as it
    // is, and an empty one stays empty.
    const Row rows[] = {
        {"3.14159265", 5, "3.14159"},  {"3.14159265", 8, "3.14159265"}, {"3.14159265", 20, "3.14159265"},
        {"2.7182\r\n", 3, "2.718"},    {"2.7182\r\n", 9, "2.7182"},     {"42", 5, "42"},
        {"3.1", 0, "3"},               {"", 4, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(OptionsTab1::ConstantDigitsText(row.file, row.count), row.shown) << row.file << " " << row.count;

    // The same rule through the dialog: the page and the constants handler must both get
    // "3.14159", so the shown digits are the ones used.
    options_.PiCount = 5;
    OptionsDlg dialog(options_);
    EXPECT_EQ(Find<QPlainTextEdit>(dialog.Page(0), 1028)->toPlainText(), "3.14159");
    Ok(dialog);
    // Guards the access to the first element below.
    ASSERT_FALSE(constantCalls_.empty());
    EXPECT_EQ(constantCalls_[0], std::make_pair(std::string("pi"), std::string("3.14159")));
}

TEST_F(OptionsDlgTest, EnableRulesOfThePages) {
    // Nearly every switch starts off, so the dialog has to apply the rules while filling the
    // pages; the clicks below then switch the groups on one by one.
    options_.DelMoreExist = 0;
    options_.UseMaxLimit = false;
    options_.QuickRadical = false;
    options_.ExtremeTrigonometric = false;
    options_.QuickCalc = false;
    options_.UseMoreMemory = false;
    options_.OutputErrors = false;
    options_.UsingThreads = false;
    options_.TransformAsOptionExact = true;
    OptionsDlg dialog(options_);

    const QWidget* precision = dialog.Page(5);
    // The controls that depend on box 1043. The ids in the second loop belong to the same page but
    // must stay usable whatever that box says.
    const int kept[] = {1036, 1040, 1041, 1042, 1050, 1051, 1044, 1054, 1055, 1045, 1056, 1057};
    for (int id : kept) EXPECT_FALSE(Enabled(precision, id)) << id;
    for (int id : {1030, 1031, 1032, 1033, 1034, 1039, 1037, 1161, 1046}) EXPECT_TRUE(Enabled(precision, id)) << id;
    EXPECT_FALSE(Enabled(precision, 1149));
    EXPECT_FALSE(Enabled(precision, 1220));
    // While no limit is used the box is blank, even though the options may hold a text for it.
    EXPECT_TRUE(EditOf(precision, 1220)->text().isEmpty());
    CheckOf(precision, 1043)->click();
    for (int id : kept) EXPECT_TRUE(Enabled(precision, id)) << id;
    CheckOf(precision, 1134)->click();
    EXPECT_TRUE(Enabled(precision, 1220));

    const QWidget* mantissa = dialog.Page(6);
    for (int id : {1048, 1052, 1053}) EXPECT_FALSE(Enabled(mantissa, id)) << id;

    const QWidget* functions = dialog.Page(7);
    EXPECT_FALSE(Enabled(functions, 1135));
    EXPECT_FALSE(Enabled(functions, 1067));
    EXPECT_FALSE(Enabled(functions, 1144));
    // Has to come first: the list 1135 is disabled until this box is checked.
    CheckOf(functions, 1043)->click();
    EXPECT_TRUE(Enabled(functions, 1135));
    Choose(ComboOf(functions, 1135), 0);
    // The count of root iterations is hidden, not just disabled, for the first entry and comes
    // back with the second.
    for (int id : {1069, 1075, 1077}) EXPECT_TRUE(Find(functions, id)->isHidden()) << id;
    Choose(ComboOf(functions, 1135), 1);
    for (int id : {1069, 1075, 1077}) EXPECT_FALSE(Find(functions, id)->isHidden()) << id;
    CheckOf(functions, 1065)->click();
    EXPECT_TRUE(Enabled(functions, 1067));
    // One box governs all three, which were off at opening because QuickCalc is false.
    CheckOf(functions, 1118)->click();
    for (int id : {1144, 1145, 1146}) EXPECT_TRUE(Enabled(functions, id)) << id;

    const QWidget* memory = dialog.Page(8);
    EXPECT_FALSE(Enabled(memory, 1148));
    CheckOf(memory, 1134)->click();
    EXPECT_TRUE(Enabled(memory, 1148));

    const QWidget* fonts = dialog.Page(2);
    for (int id : {1184, 1223, 1186, 1187}) EXPECT_FALSE(Enabled(fonts, id)) << id;
    CheckOf(fonts, 1183)->click();
    for (int id : {1184, 1223, 1186, 1187}) EXPECT_TRUE(Enabled(fonts, id)) << id;

    // Without threads every group is off, whatever its own box says.
    const QWidget* threads = dialog.Page(9);
    // The step group's own box stays checked while the page's main box is off. Disabling must not
    // clear it, or the user's choice would be lost.
    EXPECT_TRUE(CheckOf(threads, 1118)->isChecked());
    for (int id : {1143, 1133, 1134, 1135, 1118, 1119, 1144, 1120, 1146, 1132, 1139, 1140, 1142, 1145})
        EXPECT_FALSE(Enabled(threads, id)) << id;
    CheckOf(threads, 1043)->click();
    // The same list as above without 1140 and 1145. These two counts also need the box of their
    // own group, which is clear for both.
    for (int id : {1143, 1133, 1134, 1135, 1118, 1119, 1144, 1120, 1146, 1132, 1139, 1142})
        EXPECT_TRUE(Enabled(threads, id)) << id;
    EXPECT_FALSE(Enabled(threads, 1140));  // root group: its own box is clear
    EXPECT_FALSE(Enabled(threads, 1145));
    // Now both conditions hold for the root group, so its count can be edited.
    CheckOf(threads, 1119)->click();
    EXPECT_TRUE(Enabled(threads, 1140));
    EXPECT_TRUE(tvtest::Boxes().empty());
}

TEST_F(OptionsDlgTest, ThreadsAreRefusedOnASingleProcessor) {
    // The last two numbers describe the processors; with 1 and 1 there is nothing to spread
    // threads over.
    tvtest::UseMachine(16 * kGiB, 8 * kGiB, 1, 1);
    OptionsDlg dialog(options_);  // UsingThreads is set in the options
    const QWidget* threads = dialog.Page(9);
    // The refusal comes from opening alone: the options ask for threads, and filling the page
    // already unchecks the box.
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    EXPECT_EQ(tvtest::Boxes()[0].text, Text(77));
    EXPECT_EQ(tvtest::Boxes()[0].caption, Text(78));
    EXPECT_FALSE(CheckOf(threads, 1043)->isChecked());
    EXPECT_FALSE(Enabled(threads, 1146));
    // A click by the user is refused in the same way, with a second box, and the check mark does
    // not stay.
    CheckOf(threads, 1043)->click();
    EXPECT_FALSE(CheckOf(threads, 1043)->isChecked());
    EXPECT_EQ(tvtest::Boxes().size(), 2u);
    Ok(dialog);
    // The option was true before. OK stores what the page shows, so the refusal reaches the
    // options.
    EXPECT_FALSE(options_.UsingThreads);
}

TEST_F(OptionsDlgTest, OtherExtremeNumberTypesAreAskedFor) {
    for (int answer : {mb::IdNo, mb::IdYes}) {
        // A fresh container for each answer, as the Yes round stores 3 and both rounds must start
        // from type 0.
        OptionsContainer options;
        tvtest::FillFixtureOptions(options);
        OptionsDlg dialog(options);
        tvtest::ClearBoxes();
        tvtest::AnswerBoxes(answer);
        Choose(ComboOf(dialog.Page(0), 1120), 3);
        ASSERT_EQ(tvtest::Boxes().size(), 1u);
        EXPECT_EQ(tvtest::Boxes()[0].text, Text(82));
        // No puts the list back to the type it had, 0. Yes leaves it at the chosen 3, and OK then
        // stores whichever is shown.
        EXPECT_EQ(ComboOf(dialog.Page(0), 1120)->currentIndex(), answer == mb::IdYes ? 3 : 0);
        tvtest::AnswerBoxes(0);
        Ok(dialog);
        EXPECT_EQ(options.TypeNumber, answer == mb::IdYes ? 3 : 0);
    }
}

TEST_F(OptionsDlgTest, MemoryListReturnsToTheLastAcceptedSize) {
    // Plenty of memory in total but 100 MiB free. This is the check made on choosing from the
    // list, which looks at the free memory, unlike the one at OK.
    tvtest::UseMachine(16 * kGiB, 100 * kMiB, 4, 8);
    OptionsDlg dialog(options_);
    QComboBox* list = ComboOf(dialog.Page(8), 1124);
    Choose(list, 7);  // 48 MB: accepted
    EXPECT_TRUE(tvtest::Boxes().empty());
    Choose(list, 12);  // 256 MB: more than is free
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    EXPECT_EQ(tvtest::Boxes()[0].text, Text(71));
    EXPECT_EQ(tvtest::Boxes()[0].caption, Text(70));
    // Back to 7, the size accepted a moment ago, and not to the 64 MB the dialog opened with.
    EXPECT_EQ(list->currentIndex(), 7);
    Ok(dialog);
    EXPECT_EQ(options_.ProgramMemorySizeIndex32, 7);
}

// The smallest memory size chosen on the memory page is what the page shows
// after a restart (a reload of the options), not a size chosen from the
// free memory at start-up, as a 0 in the file asks for; OK on the page
// again keeps it.
TEST_F(OptionsDlgTest, TheSmallestMemorySizeIsKeptAcrossARestart) {
    // Replaces the query of the machine's memory, so the size chosen at start-up does not depend
    // on where the test runs.
    const auto sixteenGiB = [] { return 16 * kGiB; };
    const QString smallest = QStringLiteral("512 ") + QString::fromStdU16String(Text(112));
    OptionsContainer first;
    first.AvailablePhysicalMemory = sixteenGiB;
    // SetUp removed the saved file, so this loads the shipped options.
    ASSERT_TRUE(first.LoadOptions());  // the shipped options: the size chosen at start-up
    // A quarter of 16 GiB is 4 GiB, and the size must stay below it.
    EXPECT_EQ(first.ProgramMemorySizeIndex32, 19);  // 3 GiB, the largest below a quarter of 16 GiB
    {
        OptionsDlg dialog(first);
        QComboBox* list = ComboOf(dialog.Page(8), 1124);
        // The list's own entries end with 2 GB at index 18, so index 19 is shown by an entry added
        // for it.
        EXPECT_EQ(list->currentIndex(), 19);
        Choose(list, 0);
        EXPECT_EQ(list->currentText(), smallest);
        Ok(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(first.ProgramMemorySizeIndex32, 0);
    // In the file 0 already means "choose a size at start-up". The smallest size, index 0 in
    // memory, is therefore written as -1 and turned back into 0 on loading.
    EXPECT_EQ(SavedOption("ProgramMemorySizeIndex32"), "-1");
    // Two restarts, because each round also saves again: the second one loads a file written from
    // options that were themselves loaded.
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        OptionsContainer again;
        again.AvailablePhysicalMemory = sixteenGiB;
        ASSERT_TRUE(again.LoadOptions());
        EXPECT_EQ(again.ProgramMemorySizeIndex32, 0);
        OptionsDlg dialog(again);
        QComboBox* list = ComboOf(dialog.Page(8), 1124);
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_EQ(list->currentText(), smallest);
        Ok(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(SavedOption("ProgramMemorySizeIndex32"), "-1");
    }
    EXPECT_TRUE(tvtest::Boxes().empty());
}

TEST_F(OptionsDlgTest, ListsWithoutAChoiceKeepTheirOption) {
    // These indexes lie outside their lists: the number types have 5 entries, for example, and the
    // table sizes 10. OK must write each one back unchanged instead of replacing it with -1 or
    // with the nearest entry.
    options_.ProgramMemorySizeIndex32 = 30;  // beyond the 2 GB of the list
    options_.GraphicsMemorySizeIndex32 = -1;
    options_.TypeNumber = 9;
    options_.DbTableSizesIndex = 12;
    options_.OutputErrorSizeIndex = 7;
    options_.GraphicDrawMode = 5;
    OptionsDlg dialog(options_);
    // A size past the list's end is shown by an entry of its own (32 GB,
    // index 30), never as a blank; keeping it asks nothing of the machine.
    QComboBox* memory = ComboOf(dialog.Page(8), 1124);
    ASSERT_EQ(memory->currentIndex(), memory->count() - 1);
    EXPECT_EQ(memory->currentText(), QStringLiteral("32 ") + QString::fromStdU16String(Text(114)));
    // No entry is added for -1; the list simply has no selection.
    EXPECT_EQ(ComboOf(dialog.Page(1), 1126)->currentIndex(), -1);
    // Nothing was chosen, so the dialog must neither ask about 32 GB nor refuse it.
    Ok(dialog);
    EXPECT_TRUE(tvtest::Boxes().empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(options_.ProgramMemorySizeIndex32, 30);
    EXPECT_EQ(options_.GraphicsMemorySizeIndex32, -1);
    EXPECT_EQ(options_.TypeNumber, 9);
    EXPECT_EQ(options_.DbTableSizesIndex, 12);
    EXPECT_EQ(options_.OutputErrorSizeIndex, 7);
    EXPECT_EQ(options_.GraphicDrawMode, 5);
}

TEST_F(OptionsDlgTest, CancelledFolderChoiceKeepsThePath) {
    FolderProvider provider;
    // The provider is a local variable that this test has to keep alive while the page uses it;
    // TearDown takes the pointer back.
    tv::foundation::SetCommonDialogProvider(&provider);
    OptionsDlg dialog(options_);
    // Page() returns the general widget type; the cast gives access to BrowseFolder, which is
    // called directly instead of through a button.
    auto* page = static_cast<OptionsTab4*>(dialog.Page(3));
    page->BrowseFolder();
    EXPECT_EQ(EditOf(page, 1182)->text(), "/srv/tervalon/databases");
    EXPECT_EQ(provider.seenTitle, Text(131));
    // From here on the provider answers with a path, so the same call now counts as a choice.
    provider.folder = u"/home/user/db";
    page->BrowseFolder();
    EXPECT_EQ(EditOf(page, 1182)->text(), "/home/user/db");
    Ok(dialog);
    EXPECT_EQ(options_.InternalDataBasePath, std::optional<std::string>("/home/user/db"));
}

TEST_F(OptionsDlgTest, FailedSaveRestoresTheOptionsAndTheConstants) {
    const OptionsDialogValues before = OptionsDialogValues::From(options_);
    tvtest::TempDir dir;
    // A plain file where a folder would be needed. Creating "data" below it has to fail, whatever
    // the rights of the user running the test.
    tvtest::WriteFileBytes(dir.path() / "file", "x");
    // Copied into a string, because the pointer from getenv may not survive the setenv below. The
    // variable must be set when the test starts, as a string cannot be made from a null pointer.
    const std::string oldData = std::getenv("TERVALON_DATA_DIR");
    // The options folder would have to be made inside a plain file.
    setenv("TERVALON_DATA_DIR", (dir.path() / "file" / "data").c_str(), 1);
    {
        OptionsDlg dialog(options_);
        EditOf(dialog.Page(0), 1025)->setText("7");
        EditOf(dialog.Page(5), 1031)->setText("5");
        Ok(dialog);
        EXPECT_EQ(dialog.result(), 0);  // stays open
        ASSERT_EQ(tvtest::Boxes().size(), 1u);
        const std::u16string text = tvtest::Boxes()[0].text;
        EXPECT_NE(text.find(u"could not be saved"), std::u16string::npos);
        // Asked for while the variable still points to the unusable folder, so that it is the same
        // path the dialog tried.
        EXPECT_NE(text.find(OptionsContainer::OptionsFilePath().u16string()), std::u16string::npos);
        EXPECT_EQ(tvtest::Boxes()[0].style, mb::Ok | mb::IconError);
    }
    setenv("TERVALON_DATA_DIR", oldData.c_str(), 1);
    ExpectValues(OptionsDialogValues::From(options_), before);
    EXPECT_FALSE(options_.SaveFromDialog);
    // Two calls with the new digits come before the save, and two more put the old ones back after
    // it failed.
    ASSERT_EQ(constantCalls_.size(), 4u);
    // Seven digits after the point, from the 7 typed above.
    EXPECT_EQ(constantCalls_[0].second, "3.1415926");
    // The digits that ConstantText reported, not digits cut anew from pi.txt by the old count of
    // 50, which would be far longer.
    EXPECT_EQ(constantCalls_[2], std::make_pair(std::string("pi"), std::string("3.14")));
    EXPECT_EQ(constantCalls_[3], std::make_pair(std::string("exp"), std::string("2.71")));
}

TEST_F(OptionsDlgTest, ClearingTheReportDeletesEveryTraceFile) {
    tvtest::TempDir dir;
    // The report object is global, so its folder is remembered here and put back after the dialog
    // is gone.
    const std::filesystem::path oldBase = g_ErrorTryInfo.BaseFolder();
    g_ErrorTryInfo.SetBaseFolder(dir.path());
    // The three files of the row hold 1024 + 2048 + 1100 = 4172 bytes, which the question gives as
    // 4 KB. The row ends at the first number that is missing: there is no 3.dat, so 4.dat does not
    // belong to it and must survive.
    tvtest::WriteFileBytes(dir.path() / "0.dat", std::string(1024, 'a'));
    tvtest::WriteFileBytes(dir.path() / "1.dat", std::string(2048, 'b'));
    tvtest::WriteFileBytes(dir.path() / "2.dat", std::string(1100, 'c'));
    tvtest::WriteFileBytes(dir.path() / "4.dat", "not in the row");
    {
        OptionsDlg dialog(options_);
        tvtest::AnswerBoxes(mb::IdNo);
        // With No the files stay; the second click below asks again and gets Yes.
        Find<QPushButton>(dialog.Page(2), 1187)->click();
        ASSERT_EQ(tvtest::Boxes().size(), 1u);
        EXPECT_EQ(tvtest::Boxes()[0].text, u"Delete the execution report files (4 KB)?");
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "0.dat"));
        tvtest::AnswerBoxes(mb::IdYes);
        Find<QPushButton>(dialog.Page(2), 1187)->click();
    }
    g_ErrorTryInfo.SetBaseFolder(oldBase);
    for (const char* name : {"0.dat", "1.dat", "2.dat"}) EXPECT_FALSE(std::filesystem::exists(dir.path() / name));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "4.dat"));
}

TEST_F(OptionsDlgTest, CancelledFontChoiceChangesNothing) {
    // An empty result is how the chooser reports a cancelled dialog.
    tv::settings::ui::SetFontChooser([](QWidget*, const QFont&) -> std::optional<QFont> { return std::nullopt; });
    OptionsDlg dialog(options_);
    Find<QPushButton>(dialog.Page(2), 1190)->click();
    EXPECT_EQ(Find<QLabel>(dialog.Page(2), 1189)->text(), "Times New Roman, 14 pt");
    Ok(dialog);
    // Compared after OK, so it also shows that storing the page does not alter a font nobody
    // changed.
    EXPECT_EQ(options_.PrintFont, OptionsFont::FromPointSize(14, u"Times New Roman"));
}

TEST_F(OptionsDlgTest, TreeShowsThePageOfItsItem) {
    OptionsDlg dialog(options_);
    QTreeWidget* tree = dialog.Tree();
    // The first four items stand for the pages 0 to 3. The fifth has no settings of its own; it
    // shows the hint page and holds the five remaining pages as children.
    ASSERT_EQ(tree->topLevelItemCount(), 5);
    const char* roots[] = {"Constants", "Output and graphs", "Fonts and report", "Database", "Extreme numbers"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tree->topLevelItem(i)->text(0), roots[i]);
    QTreeWidgetItem* extreme = tree->topLevelItem(4);
    ASSERT_EQ(extreme->childCount(), 5);
    const char* children[] = {"Precision", "Mantissa", "Functions", "Memory", "Threads"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(extreme->child(i)->text(0), children[i]);
    // Collapsed at opening, so its children are reached below through the item and not by
    // clicking.
    EXPECT_FALSE(extreme->isExpanded());
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    EXPECT_EQ(dialog.Host().ShownPage(), 0);

    tree->setCurrentItem(extreme);
    EXPECT_EQ(dialog.Host().ShownPage(), OptionsDlg::kHintPage);
    // isHidden() tells which page is switched off even though the dialog itself is not shown.
    EXPECT_FALSE(dialog.Page(4)->isHidden());
    EXPECT_TRUE(dialog.Page(0)->isHidden());
    tree->setCurrentItem(extreme->child(4));
    // The children follow the hint page 4, so child 4, "Threads", is page 5 + 4 = 9.
    EXPECT_EQ(dialog.Host().ShownPage(), 9);
    EXPECT_TRUE(dialog.Page(4)->isHidden());
}

}  // namespace
