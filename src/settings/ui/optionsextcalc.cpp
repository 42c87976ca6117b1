// The extreme-number pages of the settings dialog: the hint page and the
// precision, mantissa, functions, memory and threads pages.
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "foundation/sysinfo.h"
#include "platform/messaging.h"
#include "settings/ui/controltexts.h"
#include "settings/ui/machineinfo.h"
#include "settings/ui/optionspages.h"

namespace mb = tv::platform::mb;
using tv::settings::ui::CountBox;

namespace {

// Largest digit count of the precision, mantissa and functions pages.
constexpr int kMaxDigitCount = 1000000;
// Fewest iterations of the root and Taylor methods.
constexpr int kMinIterations = 2;
// Thread counts: the whole pool, and each accelerated group.
constexpr int kMinThreads = 2;
constexpr int kMaxAllThreads = 8192;
constexpr int kMaxGroupThreads = 512;
// Indent of controls that belong to the check box above them.
constexpr int kIndent = 24;

// An index outside the list clears the selection instead of picking a wrong entry: with three
// entries, 3 and -1 both end as -1, which the combo shows as no choice.
void SelectIndex(QComboBox* combo, int index) {
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// A grid of "label: count box" rows.
QGridLayout* CountGrid() {
    // Labels go in column 0 and boxes in column 1; the empty column 2 takes the spare width, so
    // the boxes keep close to their labels.
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(2, 1);
    return grid;
}

// Puts the layout into a holder widget with a left margin of kIndent. Adding the layout also makes
// the holder the parent of the controls in it, so they are no longer direct children of the page,
// and a lookup by id must search deeper than one level.
QWidget* Indented(QWidget* parent, QLayout* inner) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(kIndent, 0, 0, 0);
    layout->addLayout(inner, 1);
    return holder;
}

// Only a definite answer of one core and one logical processor counts. The zeros set beforehand
// stay when the machine's answer fills nothing in, and then threads are not refused; one core with
// two logical processors (1 and 2) passes as well.
bool SingleProcessorMachine() {
    int32_t cores = 0, logicalProcessors = 0;
    tv::settings::ui::SettingsMachineInfo().processorTopology(cores, logicalProcessors);
    return cores == 1 && logicalProcessors == 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Page 4: hint
// ---------------------------------------------------------------------------

OptionsExtCalcDlg::OptionsExtCalcDlg(QWidget* parent) : OptionsPage(210, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AddLabel(
        1239,
        QStringLiteral("Для настройки экстремальных чисел выберите соответсвующий раздел (раскройте список)"), true));
    layout->addStretch(1);
}

void OptionsExtCalcDlg::InitPage() { tv::settings::ui::SetControlTextIfPresent(*this, *this, 1239, 150); }

// ---------------------------------------------------------------------------
// Page 5: precision
// ---------------------------------------------------------------------------

OptionsExtCalcTab1::OptionsExtCalcTab1(QWidget* parent) : OptionsPage(133, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AddLabel(
        1029,
        QStringLiteral("Количество цифр в дробной части для эктремального числа для следующих действий (точность):"),
        true));
    // Builds one row: AddCount makes the edit and its up-down control under two ids and hands back
    // their common widget through countRow. The CountBox returned is kept as a member, so Fill and
    // Store reach the number without looking an id up.
    auto addCountRow = [this](QGridLayout* grid, int row, int labelId, const QString& text, int editId, int upDownId) {
        QWidget* countRow = nullptr;
        CountBox* count = AddCount(editId, upDownId, 0, kMaxDigitCount, &countRow);
        grid->addWidget(AddLabel(labelId, text), row, 0);
        grid->addWidget(countRow, row, 1);
        return count;
    };
    QGridLayout* always = CountGrid();
    div_ = addCountRow(always, 0, 1030, QStringLiteral("Для деления:"), 1031, 1032);
    rad_ = addCountRow(always, 1, 1033, QStringLiteral("Для корня:"), 1034, 1035);
    log_ = addCountRow(always, 2, 1039, QStringLiteral("Для логарифма:"), 1037, 1038);
    layout->addWidget(Indented(this, always));

    layout->addWidget(AddCheck(
        1043,
        QStringLiteral("Оставлять в дробной части экстремального числа только обозначенное количество цифр, для "
                       "действий:"),
        true));
    QGridLayout* kept = CountGrid();
    mul_ = addCountRow(kept, 0, 1036, QStringLiteral("Для умножения:"), 1040, 1041);
    step_ = addCountRow(kept, 1, 1042, QStringLiteral("Для степени:"), 1050, 1051);
    sum_ = addCountRow(kept, 2, 1044, QStringLiteral("Для сложения:"), 1054, 1055);
    sub_ = addCountRow(kept, 3, 1045, QStringLiteral("Для вычитания:"), 1056, 1057);
    layout->addWidget(Indented(this, kept));

    QWidget* powerRow = nullptr;
    fractionalPower_ = AddCount(1046, 1047, 0, kMaxDigitCount, &powerRow);
    auto* powerLayout = new QHBoxLayout;
    powerLayout->addWidget(
        AddLabel(1161, QStringLiteral("Вычисление дробной степени ограничивается знаками (после запятой):"), true), 1);
    powerLayout->addWidget(powerRow, 0, Qt::AlignTop);
    layout->addLayout(powerLayout);

    layout->addWidget(AddCheck(1118, QStringLiteral("Не показывать сообщение о предупреждениях")));
    layout->addWidget(AddCheck(1134, QStringLiteral("Использовать предел числового значения")));
    QLineEdit* limit = AddEdit(1220, true);
    limit->setMinimumWidth(200);
    auto* limitLayout = new QHBoxLayout;
    limitLayout->addWidget(AddLabel(1149, QStringLiteral("Предел числового значения:")));
    limitLayout->addWidget(limit, 1);
    layout->addWidget(Indented(this, limitLayout));
    layout->addStretch(1);

    // clicked is not sent by setChecked, so Fill has to call both Evaluate methods itself after it
    // sets the boxes.
    connect(Check(1043), &QCheckBox::clicked, this, &OptionsExtCalcTab1::EvaluateKeepDigits);
    connect(Check(1134), &QCheckBox::clicked, this, &OptionsExtCalcTab1::EvaluateLimit);
}

void OptionsExtCalcTab1::InitPage() {
    // Each pair is a control id and the number of its text in the dialog's language section, so
    // {1029, 5} gives label 1029 text 5. These texts take the place of the built-in ones set by
    // the constructor.
    SetTexts({{1029, 5},
              {1030, 6},
              {1033, 7},
              {1039, 8},
              {1043, 9},
              {1036, 10},
              {1042, 11},
              {1044, 100},
              {1045, 101},
              {1118, 99},
              {1134, 116},
              {1149, 117}});
    tv::settings::ui::SetControlTextIfPresent(*this, *this, 1161, 148);
    for (CountBox* count : {div_, rad_, log_, mul_, step_, sum_, sub_, fractionalPower_}) count->SetRange(0, kMaxDigitCount);
}

void OptionsExtCalcTab1::Fill(const OptionsContainer& options) {
    div_->SetValue(options.DivExact);
    rad_->SetValue(options.RadExact);
    log_->SetValue(options.LogExact);
    mul_->SetValue(options.DelMoreMuch);
    step_->SetValue(options.DelMoreStep);
    sum_->SetValue(options.SummExact);
    sub_->SetValue(options.SubtractExact);
    fractionalPower_->SetValue(options.NoIntegerDegreeExact);
    // The option is a number: any value but 0 ticks the box, and Store writes 1 or 0, so a 3 is
    // handed back as 1. The tick must be set before EvaluateKeepDigits, which reads it.
    Check(1043)->setChecked(options.DelMoreExist != 0);
    EvaluateKeepDigits();
    Check(1118)->setChecked(options.NoShowWarningMessage);
    Check(1134)->setChecked(options.UseMaxLimit);
    EvaluateLimit();
    // A limit not in use is shown as an empty box even if the options hold a limit text. Store
    // skips the box in that case, so values keeps the text it came with and the empty box does not
    // erase it.
    Edit(1220)->setText(options.UseMaxLimit ? tv::settings::ui::ToQString(options.LimitMaxNumberText) : QString());
}

void OptionsExtCalcTab1::Store(OptionsDialogValues& values) const {
    // The dialog fills values from the current options before it calls Store, so a member left
    // unwritten here keeps its current setting. Nothing reaches the options themselves until all
    // pages have been gathered.
    values.DivExact = div_->Value();
    values.RadExact = rad_->Value();
    values.LogExact = log_->Value();
    values.DelMoreMuch = mul_->Value();
    values.DelMoreStep = step_->Value();
    values.DelMoreExist = Check(1043)->isChecked() ? 1 : 0;
    values.SummExact = sum_->Value();
    values.SubtractExact = sub_->Value();
    values.NoIntegerDegreeExact = fractionalPower_->Value();
    values.UseMaxLimit = Check(1134)->isChecked();
    // The limit box is read while the limit is in use; an empty box means
    // no limit number.
    if (values.UseMaxLimit) values.LimitMaxNumberText = tv::settings::ui::FromQString(Edit(1220)->text().trimmed());
    values.NoShowWarningMessage = Check(1118)->isChecked();
}

void OptionsExtCalcTab1::EvaluateKeepDigits() {
    // Four rows of three ids: the label, the edit and its up-down control, as 1036, 1040 and 1041
    // for multiplication. Disabled counts keep their numbers and Store still reads them, so
    // unticking the box loses no digit count.
    tv::settings::ui::EnableControls(
        *this, {1036, 1040, 1041, 1042, 1050, 1051, 1044, 1054, 1055, 1045, 1056, 1057}, Check(1043)->isChecked());
}

void OptionsExtCalcTab1::EvaluateLimit() {
    tv::settings::ui::EnableControls(*this, {1149, 1220}, Check(1134)->isChecked());
}

// ---------------------------------------------------------------------------
// Page 6: mantissa
// ---------------------------------------------------------------------------

OptionsExtCalcTab2::OptionsExtCalcTab2(QWidget* parent) : OptionsPage(1076, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* typeLayout = new QHBoxLayout;
    typeLayout->addWidget(AddLabel(1074, QStringLiteral("Мантисса экстремальных чисел:")));
    typeLayout->addWidget(AddCombo(1075));
    typeLayout->addStretch(1);
    layout->addLayout(typeLayout);
    layout->addWidget(AddCheck(
        1118,
        QStringLiteral("При трансформировании в другую систему счисления использовать настройки точности"), true));
    QWidget* countRow = nullptr;
    transformDigits_ = AddCount(1052, 1053, 0, kMaxDigitCount, &countRow);
    auto* countLayout = new QHBoxLayout;
    countLayout->addWidget(AddLabel(1048,
                                    QStringLiteral("При трансформации(переводе в другую систему счисления) "
                                                   "трансформировать определенное количество цифр после запятой:"),
                                    true),
                           1);
    countLayout->addWidget(countRow, 0, Qt::AlignTop);
    layout->addLayout(countLayout);
    layout->addStretch(1);

    connect(Check(1118), &QCheckBox::clicked, this, &OptionsExtCalcTab2::EvaluateTransform);
    // The page shows the mantissa settings and takes no input.
    setEnabled(false);
}

void OptionsExtCalcTab2::InitPage() {
    SetTexts({{1074, 25}, {1118, 102}, {1048, 46}});
    FillList(Combo(1075), {26, 27, 28});
    transformDigits_->SetRange(0, kMaxDigitCount);
}

void OptionsExtCalcTab2::Fill(const OptionsContainer& options) {
    mantissaType_ = options.mantissaType;
    // The option counts the mantissa types from 1, the list from 0: type 2 selects entry 1, and
    // type 0 gives -1, no selection.
    SelectIndex(Combo(1075), options.mantissaType - 1);
    transformDigits_->SetValue(options.DigitRightTransform);
    Check(1118)->setChecked(options.TransformAsOptionExact);
    EvaluateTransform();
}

void OptionsExtCalcTab2::Store(OptionsDialogValues& values) const {
    // The mantissa type is shown but not handed back. The other two controls are read although the
    // page is disabled: a disabled widget keeps the state that Fill gave it, so OK returns the
    // settings that were shown.
    values.TransformAsOptionExact = Check(1118)->isChecked();
    values.DigitRightTransform = transformDigits_->Value();
}

void OptionsExtCalcTab2::EvaluateTransform() {
    // The sense is reversed compared with the other check boxes: a tick means that the precision
    // settings decide, so the page's own count of digits and its label are switched off.
    tv::settings::ui::EnableControls(*this, {1048, 1052, 1053}, !Check(1118)->isChecked());
}

// ---------------------------------------------------------------------------
// Page 7: functions
// ---------------------------------------------------------------------------

OptionsExtCalcTab3::OptionsExtCalcTab3(QWidget* parent) : OptionsPage(1074, parent) {
    // Ids are unique only within a page: 1043, 1074, 1075 and 1118 also stand on other pages with
    // other meanings, so look them up through this page's own Check and Combo.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AddCheck(1043, QStringLiteral("Использовать альтернативные способы извлечения корня"), true));
    QGridLayout* root = CountGrid();
    root->addWidget(AddLabel(1136, QStringLiteral("Метод извлечения корня:")), 0, 0);
    root->addWidget(AddCombo(1135), 0, 1, Qt::AlignLeft);
    QWidget* rootRow = nullptr;
    rootIterations_ = AddCount(1075, 1077, kMinIterations, kMaxDigitCount, &rootRow);
    root->addWidget(AddLabel(1069, QStringLiteral("Точность (количество иттераций):")), 1, 0);
    root->addWidget(rootRow, 1, 1);
    layout->addWidget(Indented(this, root));

    layout->addWidget(
        AddCheck(1065, QStringLiteral("Вычислять значение тригонометрических фукций формулой Тейлора"), true));
    QGridLayout* taylor = CountGrid();
    QWidget* taylorRow = nullptr;
    taylorIterations_ = AddCount(1067, 1068, kMinIterations, kMaxDigitCount, &taylorRow);
    taylor->addWidget(AddLabel(1066, QStringLiteral("Точность (количество иттераций):")), 0, 0);
    taylor->addWidget(taylorRow, 0, 1);
    layout->addWidget(Indented(this, taylor));

    // (Its text says what the settings below do without extreme numbers: it
    // may take more than one line.)
    layout->addWidget(AddLabel(1070, QStringLiteral("Настройки переполнения:"), true));
    QGridLayout* overflow = CountGrid();
    overflow->addWidget(AddLabel(1071, QStringLiteral("Переполнение целого:")), 0, 0);
    overflow->addWidget(AddCombo(1072), 0, 1, Qt::AlignLeft);
    overflow->addWidget(AddLabel(1073, QStringLiteral("Переполнение числа двойной точности:")), 1, 0);
    overflow->addWidget(AddCombo(1074), 1, 1, Qt::AlignLeft);
    layout->addWidget(Indented(this, overflow));

    layout->addWidget(AddCheck(1118, QStringLiteral("Использовать оптимизацию вычислений с сохранением потока")));
    auto* quick = new QVBoxLayout;
    quick->addWidget(AddCheck(1144, QStringLiteral("Для корня")));
    quick->addWidget(AddCheck(1145, QStringLiteral("Для степени")));
    quick->addWidget(AddCheck(1146, QStringLiteral("Однопотоковое ускорение в многопотоке")));
    layout->addWidget(Indented(this, quick));
    layout->addStretch(1);

    connect(Check(1043), &QCheckBox::clicked, this, &OptionsExtCalcTab3::EvaluateAlternateRoot);
    // activated reports a choice made by the user, not a call of setCurrentIndex, so Fill and
    // EvaluateAlternateRoot set methodChoice_ themselves. That member, not the list, is what
    // EvaluateMethod and Store go by.
    connect(Combo(1135), &QComboBox::activated, this, [this](int index) {
        methodChoice_ = index;
        EvaluateMethod();
    });
    connect(Check(1065), &QCheckBox::clicked, this, &OptionsExtCalcTab3::EvaluateTaylor);
    connect(Check(1118), &QCheckBox::clicked, this, &OptionsExtCalcTab3::EvaluateQuick);
}

void OptionsExtCalcTab3::InitPage() {
    SetTexts({{1043, 16},
              {1136, 76},
              {1069, 18},
              {1065, 17},
              {1066, 18},
              {1070, 19},
              {1071, 20},
              {1073, 21},
              {1118, 98},
              {1144, 7},
              {1145, 11}});
    tv::settings::ui::SetControlTextIfPresent(*this, *this, 1146, 149);
    // The two boxes share the labels' texts of the precision page; as box
    // texts they go without the labels' final colon.
    for (int id : {1144, 1145}) {
        // This has to run after SetTexts above, which puts texts 7 and 11 into the boxes: a text
        // "Root:" becomes "Root", and one without a colon stays as it is.
        QString text = Check(id)->text();
        if (text.endsWith(QLatin1Char(':'))) text.chop(1);
        Check(id)->setText(text);
    }
    FillList(Combo(1072), {22, 23, 24});
    FillList(Combo(1074), {23, 24});
    // The method list is sorted: the option holds the position in it.
    std::vector<QString> methods = {tv::settings::ui::DisplayText(GetText(74)),
                                    tv::settings::ui::DisplayText(GetText(75))};
    // The comparison ignores case and follows the locale, so the order depends on the language
    // texts. AlternateRootIndex is stored as a position, and EvaluateMethod shows the iteration
    // count for position 1; another entry or order would change what a stored index means.
    std::sort(methods.begin(), methods.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0;
    });
    // addItem appends, so a second run of InitPage on the same page would list both methods twice.
    for (const QString& method : methods) Combo(1135)->addItem(method);
    rootIterations_->SetRange(kMinIterations, kMaxDigitCount);
    taylorIterations_->SetRange(kMinIterations, kMaxDigitCount);
}

void OptionsExtCalcTab3::Fill(const OptionsContainer& options) {
    // The list is set first because EvaluateAlternateRoot copies its position into methodChoice_.
    // Further down methodChoice_ gets the option's own number: with two methods and a stored 5 the
    // list shows no choice, but methodChoice_ is 5, which Store recognises as out of range.
    SelectIndex(Combo(1135), options.AlternateRootIndex);
    Check(1043)->setChecked(options.QuickRadical);
    EvaluateAlternateRoot();
    methodChoice_ = options.AlternateRootIndex;
    rootIterations_->SetValue(options.FastRootIndex);
    EvaluateMethod();
    Check(1065)->setChecked(options.ExtremeTrigonometric);
    EvaluateTaylor();
    taylorIterations_->SetValue(options.TrigonometricExact);
    SelectIndex(Combo(1072), options.overflowIntIndex);
    SelectIndex(Combo(1074), options.overflowDoubleIndex);
    Check(1118)->setChecked(options.QuickCalc);
    Check(1144)->setChecked(options.QuickCalcRadical);
    Check(1145)->setChecked(options.QuickCalcDegree);
    Check(1146)->setChecked(options.QuickCalc_UseSingleInMulti);
    EvaluateQuick();
}

void OptionsExtCalcTab3::Store(OptionsDialogValues& values) const {
    values.QuickRadical = Check(1043)->isChecked();
    // A position outside the list is not handed back, so values keeps the index it came with: a
    // stored 5 stays 5 with a list of two.
    if (methodChoice_ >= 0 && methodChoice_ < Combo(1135)->count()) values.AlternateRootIndex = methodChoice_;
    values.FastRootIndex = rootIterations_->Value();
    values.ExtremeTrigonometric = Check(1065)->isChecked();
    values.TrigonometricExact = taylorIterations_->Value();
    values.overflowIntIndex = ChoiceOr(Combo(1072), values.overflowIntIndex);
    values.overflowDoubleIndex = ChoiceOr(Combo(1074), values.overflowDoubleIndex);
    // Box 1145 drives two options, QuickDegree here and QuickCalcDegree below, while Fill reads
    // QuickCalcDegree alone; after Store both have the same value.
    values.QuickDegree = Check(1145)->isChecked();
    values.QuickCalc = Check(1118)->isChecked();
    values.QuickCalcRadical = Check(1144)->isChecked();
    values.QuickCalcDegree = Check(1145)->isChecked();
    values.QuickCalc_UseSingleInMulti = Check(1146)->isChecked();
}

void OptionsExtCalcTab3::EvaluateAlternateRoot() {
    tv::settings::ui::EnableControls(*this, {1136, 1135}, Check(1043)->isChecked());
    methodChoice_ = Combo(1135)->currentIndex();
    EvaluateMethod();
}

// The row (label, edit and up-down control) is hidden rather than greyed, and only the method at
// position 1 shows it. A hidden count keeps its number, which Store hands back whatever the
// method.
void OptionsExtCalcTab3::EvaluateMethod() { tv::settings::ui::ShowControls(*this, {1069, 1075, 1077}, methodChoice_ == 1); }

void OptionsExtCalcTab3::EvaluateTaylor() {
    tv::settings::ui::EnableControls(*this, {1066, 1067, 1068}, Check(1065)->isChecked());
}

void OptionsExtCalcTab3::EvaluateQuick() {
    // The three ticks are kept while the main box is off, and Store hands them back as they stand,
    // so switching the optimization off and on again brings back the same choice.
    tv::settings::ui::EnableControls(*this, {1144, 1145, 1146}, Check(1118)->isChecked());
}

// ---------------------------------------------------------------------------
// Page 8: memory
// ---------------------------------------------------------------------------

OptionsExtCalcTab4::OptionsExtCalcTab4(QWidget* parent) : OptionsPage(208, parent) {
    // A size can be refused in two places: OnSizeChosen compares it with the memory available at
    // the moment of the choice, and the dialog's OK compares it with the total physical memory.
    // The second check finds list 1124 by its id on page 8, so neither number can change here
    // alone.
    auto* layout = new QVBoxLayout(this);
    auto* sizeLayout = new QHBoxLayout;
    sizeLayout->addWidget(AddLabel(1122, QStringLiteral("Размер занимаемой памяти (минимум)")));
    sizeLayout->addWidget(AddCombo(1124));
    sizeLayout->addStretch(1);
    layout->addLayout(sizeLayout);
    layout->addWidget(AddCheck(1134, QStringLiteral("Использовать по возможности весь доступный размер памяти"), true));
    auto* virtualLayout = new QVBoxLayout;
    virtualLayout->addWidget(AddCheck(
        1148,
        QStringLiteral("Использовать по возможности виртуальную памяти в случае недостачи оперативной памяти"),
        true));
    layout->addWidget(Indented(this, virtualLayout));
    layout->addWidget(AddCheck(1043, QStringLiteral("Отдельная память для каждого потока")));
    layout->addStretch(1);

    connect(Combo(1124), &QComboBox::activated, this, &OptionsExtCalcTab4::OnSizeChosen);
    connect(Check(1134), &QCheckBox::clicked, this, &OptionsExtCalcTab4::EvaluateMoreMemory);
}

void OptionsExtCalcTab4::InitPage() {
    SetTexts({{1122, 104}, {1134, 118}, {1148, 119}, {1043, 144}});
    FillMemorySizeCombo(*Combo(1124), *this);
}

void OptionsExtCalcTab4::Fill(const OptionsContainer& options) {
    SelectMemorySize(*Combo(1124), options.ProgramMemorySizeIndex32, *this);
    // lastAccepted_ is a position in the list, not a size index; it is read back from the list so
    // that it matches what is shown. OnSizeChosen returns to it after a refusal.
    lastAccepted_ = Combo(1124)->currentIndex();
    Check(1134)->setChecked(options.UseMoreMemory);
    Check(1148)->setChecked(options.UseMoreVirtualMemory);
    EvaluateMoreMemory();
    Check(1043)->setChecked(options.SingleMemoryInSingleThread);
}

void OptionsExtCalcTab4::Store(OptionsDialogValues& values) const {
    const int32_t chosen = ChosenMemorySize(*Combo(1124));
    if (chosen >= 0) values.ProgramMemorySizeIndex32 = chosen;
    values.UseMoreMemory = Check(1134)->isChecked();
    values.UseMoreVirtualMemory = Check(1148)->isChecked();
    values.SingleMemoryInSingleThread = Check(1043)->isChecked();
}

void OptionsExtCalcTab4::OnSizeChosen(int index) {
    const uint64_t available = tv::settings::ui::SettingsMachineInfo().availablePhysicalMemory();
    // An unknown amount (0) refuses nothing.
    const int32_t size = index >= 0 ? ChosenMemorySize(*Combo(1124)) : -1;
    // A size equal to the available amount is still accepted: with 4 GB available, 4 GB passes and
    // 8 GB is refused. After the message the list goes back to the last accepted position;
    // setCurrentIndex sends no activated signal, so this does not run the handler again.
    if (size >= 0 && available > 0 && MemorySizeByIndex(static_cast<uint32_t>(size)) > available) {
        Ask(71, 70, mb::Ok | mb::IconWarning);
        Combo(1124)->setCurrentIndex(lastAccepted_);
        return;
    }
    lastAccepted_ = index;
}

void OptionsExtCalcTab4::EvaluateMoreMemory() {
    tv::settings::ui::EnableControls(*this, {1148}, Check(1134)->isChecked());
}

// ---------------------------------------------------------------------------
// Page 9: threads
// ---------------------------------------------------------------------------

OptionsExtCalcTab5::OptionsExtCalcTab5(QWidget* parent)
    : OptionsPage(183, parent),
      groups_{{1118, 1128, 1146, 1132, 1139}, {1119, 1129, 1140, 1069, 1033}, {1144, 1130, 1142, 1070, 1039},
              {1120, 1148, 1145, 1071, 1147}} {
    // The groups stand in the order power, root, logarithm, functions. The ids above, the check
    // box texts below and the flags and counts in Fill must all keep it, as must the indexes Store
    // uses, or one group's count would end up in another's option.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AddCheck(1043,
                               QStringLiteral("Использовать ускорение вычислений в потоках (оптимизация для "
                                              "многоядерных и многопроцессорных систем)"),
                               true));
    QLabel* restart = AddLabel(1143, QStringLiteral("Для изменения этих настроек требуется перезапуск программы"), true);
    auto* allLayout = new QHBoxLayout;
    QWidget* allRow = nullptr;
    allThreads_ = AddCount(1134, 1135, kMinThreads, kMaxAllThreads, &allRow, true);
    allLayout->addWidget(AddLabel(1133, QStringLiteral("Максимальное количество потоков для оптимизации вычислений:"), true),
                         1);
    allLayout->addWidget(allRow, 0, Qt::AlignTop);
    auto* threadsLayout = new QVBoxLayout;
    threadsLayout->addWidget(restart);
    threadsLayout->addLayout(allLayout);
    layout->addWidget(Indented(this, threadsLayout));

    const QString groupChecks[kGroupCount] = {
        QStringLiteral("Оптимизировать ускорение для степени"), QStringLiteral("Оптимизировать ускорение для корня"),
        QStringLiteral("Оптимизировать ускорение для  логарифма"), QStringLiteral("Оптимизировать ускорение для функций")};
    auto* groupsGrid = new QGridLayout;
    for (int i = 0; i < kGroupCount; ++i) {
        Group& group = groups_[i];
        auto* cell = new QVBoxLayout;
        cell->addWidget(AddCheck(group.checkId, groupChecks[i], true));
        auto* box = new QGroupBox(QStringLiteral("Настройка оптимизации"), this);
        box->setObjectName(tv::settings::ui::IdName(group.groupId));
        auto* boxLayout = new QHBoxLayout(box);
        QWidget* countRow = nullptr;
        group.count = AddCount(group.editId, group.upDownId, kMinThreads, kMaxGroupThreads, &countRow, i == kPower);
        QLabel* label = AddLabel(group.labelId, QStringLiteral("Количество потоков:"));
        label->setParent(box);
        countRow->setParent(box);
        boxLayout->addWidget(label);
        boxLayout->addWidget(countRow);
        boxLayout->addStretch(1);
        cell->addWidget(box);
        cell->addStretch(1);
        groupsGrid->addLayout(cell, i / 2, i % 2);
        connect(Check(group.checkId), &QCheckBox::clicked, this, [this, i] { EvaluateGroup(groups_[i]); });
    }
    groupsGrid->setColumnStretch(0, 1);
    groupsGrid->setColumnStretch(1, 1);
    layout->addWidget(Indented(this, groupsGrid));
    layout->addStretch(1);

    connect(Check(1043), &QCheckBox::clicked, this, &OptionsExtCalcTab5::EvaluateThreads);
}

void OptionsExtCalcTab5::InitPage() {
    SetTexts({{1043, 88}, {1143, 87}, {1133, 95}, {1118, 65}, {1119, 93}, {1144, 92}, {1120, 105}});
    for (const Group& group : groups_) SetTexts({{group.groupId, 94}, {group.labelId, 66}});
    allThreads_->SetRange(kMinThreads, kMaxAllThreads);
    for (Group& group : groups_) group.count->SetRange(kMinThreads, kMaxGroupThreads);
    // From here on EvaluateThreads may refuse threads with a message, so the flag is set after the
    // texts and ranges are in place. With box 1043 unticked, the call that follows only disables
    // the thread controls.
    initialised_ = true;
    EvaluateThreads();
}

void OptionsExtCalcTab5::Fill(const OptionsContainer& options) {
    // EvaluateThreads at the end brings the enabled state of all controls into line with the ticks
    // set here. On a machine with a single processor that call can already show the refusal and
    // untick the main box, so the page may differ from the options.
    threadsUsed_ = options.UsingThreads;
    const bool flags[kGroupCount] = {options.IsStepThreads, options.IsRadicalThreads, options.IsLogarifmThreads,
                                     options.IsFuncThreads != 0};
    const int32_t counts[kGroupCount] = {options.StepThreads, options.RadicalThreads, options.LogarifmThreads,
                                         options.FuncThreads};
    for (int i = 0; i < kGroupCount; ++i) {
        Group& group = groups_[i];
        group.flag = flags[i];
        Check(group.checkId)->setChecked(flags[i]);
        // As typed: the box shows the option, the count is held in range.
        group.count->SetText(QString::number(counts[i]));
    }
    Check(1043)->setChecked(options.UsingThreads);
    allThreads_->SetText(QString::number(options.AllThreadsCount));
    EvaluateThreads();
}

void OptionsExtCalcTab5::Store(OptionsDialogValues& values) const {
    // The boxes are read, not threadsUsed_ or the group flags. With threads switched off the group
    // boxes are disabled but keep their ticks and counts, so a group can be handed back as ticked
    // while UsingThreads is false, and the choice returns when threads are switched on again.
    values.IsStepThreads = Check(groups_[kPower].checkId)->isChecked();
    values.StepThreads = groups_[kPower].count->Value();
    values.IsRadicalThreads = Check(groups_[kRoot].checkId)->isChecked();
    values.RadicalThreads = groups_[kRoot].count->Value();
    values.IsLogarifmThreads = Check(groups_[kLogarithm].checkId)->isChecked();
    values.LogarifmThreads = groups_[kLogarithm].count->Value();
    values.IsFuncThreads = Check(groups_[kFunctions].checkId)->isChecked() ? 1 : 0;
    values.FuncThreads = groups_[kFunctions].count->Value();
    values.UsingThreads = Check(1043)->isChecked();
    values.AllThreadsCount = allThreads_->Value();
}

bool OptionsExtCalcTab5::RefuseOnSingleProcessor(QCheckBox* box) {
    // The message appears before the box is unticked. setChecked sends no clicked signal, so the
    // Evaluate methods are not entered again; both callers ignore the result and read the box
    // afterwards to see whether the tick survived.
    if (!SingleProcessorMachine()) return false;
    Ask(77, 78, mb::Ok | mb::IconWarning);
    box->setChecked(false);
    return true;
}

void OptionsExtCalcTab5::EvaluateThreads() {
    // The order matters: a refusal unticks the box, so threadsUsed_ is taken from it only
    // afterwards, and the groups come last because EvaluateGroup reads threadsUsed_. With every
    // box ticked on a single processor, the initialised page shows one message, not five.
    QCheckBox* box = Check(1043);
    if (box->isChecked() && initialised_) RefuseOnSingleProcessor(box);
    // A refused tick leaves the page as without threads.
    threadsUsed_ = box->isChecked();
    tv::settings::ui::EnableControls(*this, {1143, 1133, 1134, 1135}, threadsUsed_);
    for (Group& group : groups_) Check(group.checkId)->setEnabled(threadsUsed_);
    for (Group& group : groups_) EvaluateGroup(group);
}

void OptionsExtCalcTab5::EvaluateGroup(Group& group) {
    QCheckBox* box = Check(group.checkId);
    if (box->isChecked() && threadsUsed_) RefuseOnSingleProcessor(box);
    group.flag = box->isChecked();
    // A group's count can be edited only with both ticks, the main one and its own. With threads
    // in use and the group unticked, its label, edit, up-down control and frame are greyed, while
    // its check box stays usable.
    const bool enable = threadsUsed_ && group.flag;
    for (int id : {group.labelId, group.editId, group.upDownId, group.groupId})
        if (QWidget* control = tv::settings::ui::Control(this, id)) control->setEnabled(enable);
    update();
}
