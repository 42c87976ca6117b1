// Shared parts of the dialog tests (see settings_ui_fixture.h).
#include "settings_ui_fixture.h"

#include "platform/paths.h"

namespace tvtest {

namespace {

// Sets the process-wide state behind the settings dialogs (languages, machine readings, message
// box service) to known values and fills an options object with fixed ones. Nothing here restores
// earlier values, so each test sets what it relies on. Language items load on first use and are
// handed out by reference for the rest of the process; a failed load fails the running test but
// still returns the item.
const CLanguageItem& LoadedLanguage(const char* file) {
    auto* language = new CLanguageItem();  // lives as long as the process
    const std::filesystem::path path = tv::platform::ProgramDataFolder() / "Languages" / file;
    EXPECT_TRUE(language->Load(path)) << path;
    return *language;
}

}  // namespace

const CLanguageItem& EnglishLanguage() {
    // The initialiser runs once, so a failed load is reported only in the test that first asks for
    // this language.
    static const CLanguageItem& english = LoadedLanguage("english.xml");
    return english;
}

const CLanguageItem& RussianLanguage() {
    static const CLanguageItem& russian = LoadedLanguage("russian.xml");
    return russian;
}

void UseLanguage(bool russian) {
    SetAppLanguages(russian ? &RussianLanguage() : &EnglishLanguage(), &EnglishLanguage());
}

void UseMachine(uint64_t total, uint64_t available, int cores, int logical) {
    auto& info = tv::settings::ui::SettingsMachineInfo();
    // The lambdas capture by value because they stay in the shared info after this function
    // returns.
    info.totalPhysicalMemory = [total] { return total; };
    info.availablePhysicalMemory = [available] { return available; };
    info.processorTopology = [cores, logical](int32_t& c, int32_t& l) {
        c = cores;
        l = logical;
    };
}

// kGiB is 64-bit, so 16 * kGiB gives 17179869184 without wrapping at 32 bits.
void UseStandardMachine() { UseMachine(16 * kGiB, 8 * kGiB, 4, 8); }

std::vector<tv::platform::RecordedBox> Boxes() { return tv::platform::DefaultMessageBoxService().Boxes(); }
void ClearBoxes() { tv::platform::DefaultMessageBoxService().Clear(); }
void AnswerBoxes(int answer) { tv::platform::DefaultMessageBoxService().SetAnswer(answer); }

void Choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    // Qt emits activated only for user interaction, not from setCurrentIndex. The index is set
    // first so that a slot reading the combo finds the new entry.
    emit combo->activated(index);
}

void FillFixtureOptions(OptionsContainer& o) {
    o.TypeNumber = 0;
    o.PiCount = 50;
    o.ExpCount = 40;
    o.ViewConstAsExtnum = true;
    o.EnableExtNumber = true;
    o.OutputDigitExact = 20;
    o.RunInThread = false;
    o.SaveGraphicalCoordinates = true;
    o.GraphicsMemorySizeIndex32 = 6;
    o.DrawGraphicAsExtNumber = false;
    o.GraphicDrawMode = 2;
    o.ThreadSyncronization = true;
    o.ShowvarQuote = false;
    o.PrintFont = OptionsFont::FromPointSize(14, u"Times New Roman");
    o.ScriptFont = OptionsFont::FromPointSize(12, u"Courier New");
    o.OutputErrors = true;
    o.OutputErrorSizeIndex = 2;
    o.OutputErrorBufferSize = 10;
    o.UpdateVersionInfo = false;
    o.InternalDataBasePath = "/srv/tervalon/databases";
    o.DbTableSizesIndex = 3;
    o.DbConnectTimeout = 25;
    o.DbQueryTimeout = 300;
    o.DencityGraph = 0.25;
    // From here to NoIntegerDegreeExact the values 60 to 67 are all different (DelMoreExist
    // aside), so two swapped fields show up as a mismatch.
    o.DivExact = 60;
    o.RadExact = 61;
    o.LogExact = 62;
    o.DelMoreMuch = 63;
    o.DelMoreStep = 64;
    o.DelMoreExist = 1;
    o.SummExact = 65;
    o.SubtractExact = 66;
    o.NoIntegerDegreeExact = 67;
    o.UseMaxLimit = true;
    o.LimitMaxNumberText = u"1000000";
    o.NoShowWarningMessage = false;
    o.TransformAsOptionExact = false;
    o.DigitRightTransform = 70;
    o.mantissaType = 2;
    o.QuickRadical = true;
    o.AlternateRootIndex = 1;
    o.FastRootIndex = 30;
    o.ExtremeTrigonometric = true;
    o.TrigonometricExact = 1000;
    o.overflowIntIndex = 1;
    o.overflowDoubleIndex = 0;
    o.QuickDegree = false;
    o.QuickCalc = true;
    o.QuickCalcRadical = true;
    o.QuickCalcDegree = false;
    o.QuickCalc_UseSingleInMulti = true;
    o.ProgramMemorySizeIndex32 = 8;
    o.UseMoreMemory = true;
    o.UseMoreVirtualMemory = false;
    o.SingleMemoryInSingleThread = true;
    o.IsStepThreads = true;
    o.StepThreads = 4;
    o.IsRadicalThreads = false;
    // A count is set even where its switch is off, so losing it along with the switch can be
    // noticed.
    o.RadicalThreads = 3;
    o.IsLogarifmThreads = true;
    o.LogarifmThreads = 5;
    o.IsFuncThreads = 0;
    o.FuncThreads = 6;
    o.UsingThreads = true;
    o.AllThreadsCount = 16;
    o.ReportFolder = tv::platform::UserDataFolder();
}

}  // namespace tvtest
