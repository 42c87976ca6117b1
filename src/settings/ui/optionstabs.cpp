// The page base and the first four pages of the settings dialog:
// constants, output and graphs, fonts and report, database.
#include <QCheckBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "foundation/commondialogs.h"
#include "foundation/errortryinfo.h"
#include "foundation/globfunctions.h"
#include "foundation/ui/ownerwindow.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "settings/ui/controltexts.h"
#include "settings/ui/fontrecord.h"
#include "settings/ui/optionspages.h"

namespace mb = tv::platform::mb;
using tv::settings::ui::CountBox;
using tv::settings::ui::DisplayText;
using tv::settings::ui::UpDownControl;

namespace tv::settings::ui {

namespace {

// Holds the one chooser shared by the whole program. It is created at the first call, so it can be
// set before any page exists. An empty function stands for Qt's own dialog; ChooseFont makes that
// substitution, not this accessor.
FontChooser& CurrentFontChooser() {
    static FontChooser chooser;
    return chooser;
}

// On cancel QFontDialog hands back the initial font, so the returned font alone cannot tell a
// cancel from an unchanged choice. Only ok does, and a false ok becomes nullopt.
std::optional<QFont> QtFontDialog(QWidget* parent, const QFont& initial) {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    if (!ok) return std::nullopt;
    return font;
}

}  // namespace

// Passing nullptr stores an empty function, which ChooseFont reads as a request for Qt's dialog. A
// chooser set while a font dialog is open takes effect from the next call, because ChooseFont
// works on its own copy.
void SetFontChooser(FontChooser chooser) { CurrentFontChooser() = std::move(chooser); }

}  // namespace tv::settings::ui

namespace {

// Width of the count boxes: room for seven digits.
constexpr int kCountEditWidth = 84;

// The first of the three names of the graph drawing methods (section
// "options").
constexpr int kTextDrawPlain = 49;

// The ANSI path of a file under the program folder, named Windows-style.
std::string ProgramFilePath(std::string_view relative) {
    const std::filesystem::path path = tv::platform::JoinPath(tv::platform::ProgramFolder(), relative);
    // When the conversion yields no value the caller gets an empty string, so a failure here shows
    // up only as a file that cannot be read.
    return WideToAnsi(path.u16string().c_str()).value_or(std::string());
}

// A row holding its widgets left to right, then free room.
QWidget* Row(QWidget* parent, std::initializer_list<QWidget*> widgets) {
    // The row starts as a child of parent and takes over the widgets passed in, so they are
    // deleted with it. They become grandchildren of the page, which means that lookups by id have
    // to search below the page's direct children.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets) {
        widget->setParent(row);
        layout->addWidget(widget);
    }
    // The stretch takes the spare width, so the widgets stay at their own width on the left
    // instead of being spread over the row.
    layout->addStretch(1);
    return row;
}

}  // namespace

// ---------------------------------------------------------------------------
// OptionsPage
// ---------------------------------------------------------------------------

OptionsPage::OptionsPage(unsigned templateId, QWidget* parent) : QWidget(parent), templateId_(templateId) {
    // The name is built from the template number, for example "page107" for the constants page.
    setObjectName(QStringLiteral("page%1").arg(templateId));
}

// The order matters: InitPage reads language texts by number, so the section has to be loaded
// first. It must also precede Fill, which checks stored indexes against the number of list
// entries; with a list still empty, each index would be shown as no choice.
void OptionsPage::OnInitDialog() {
    LoadTexts(u"options");
    InitPage();
}

void OptionsPage::Fill(const OptionsContainer&) {}

void OptionsPage::Store(OptionsDialogValues&) const {}

// The wrap flag only selects the width at which the text breaks. The label belongs to the page
// until the caller puts it in a row or a group box.
QLabel* OptionsPage::AddLabel(int id, const QString& templateText, bool wrap) {
    // Every text wraps where the page is narrower than it (a small screen);
    // the long ones wrap at the template's width anyway.
    QLabel* label = new tv::settings::ui::WrapLabel(templateText, this,
                                                   wrap ? tv::settings::ui::kWrapWidth : tv::settings::ui::kOneLine);
    label->setObjectName(tv::settings::ui::IdName(id));
    // Language texts are shown as they are written, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QCheckBox* OptionsPage::AddCheck(int id, const QString& templateText, bool multiLine) {
    QCheckBox* box = new tv::settings::ui::WrapCheckBox(
        templateText, this, multiLine ? tv::settings::ui::kWrapWidth : tv::settings::ui::kOneLine);
    box->setObjectName(tv::settings::ui::IdName(id));
    return box;
}

QComboBox* OptionsPage::AddCombo(int id) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(tv::settings::ui::IdName(id));
    // The lists are empty when the combo is built and get their language texts later in InitPage.
    // This policy lets the width follow the entries when they arrive.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

QLineEdit* OptionsPage::AddEdit(int id, bool digitsOnly) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(tv::settings::ui::IdName(id));
    // The pattern accepts an empty box but no sign, point or letter. A validator restricts what
    // the user types or pastes, not text set by code. It is owned by the edit and goes with it.
    if (digitsOnly)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

UpDownControl* OptionsPage::AddUpDown(int id) {
    auto* upDown = new UpDownControl(this);
    upDown->setObjectName(tv::settings::ui::IdName(id));
    return upDown;
}

// The count box ties the edit and the up-down together and keeps the range. When row is given,
// both controls move into a new row widget that the caller must place in a layout; when it is null
// they stay direct children of the page, without a layout.
CountBox* OptionsPage::AddCount(int editId, int upDownId, int minimum, int maximum, QWidget** row, bool digitsOnly) {
    QLineEdit* edit = AddEdit(editId, digitsOnly);
    edit->setFixedWidth(kCountEditWidth);
    UpDownControl* upDown = AddUpDown(upDownId);
    auto* count = new CountBox(edit, upDown, minimum, maximum, this);
    if (row) *row = Row(this, {edit, upDown});
    return count;
}

QPushButton* OptionsPage::AddButton(int id, const QString& templateText) {
    auto* button = new QPushButton(templateText, this);
    button->setObjectName(tv::settings::ui::IdName(id));
    // Push buttons in a dialog are auto-default, so Enter pressed in an edit could trigger a font,
    // folder or clear button. Switching this off keeps Enter away from them.
    button->setAutoDefault(false);
    return button;
}

// The search starts at this page, since ids are unique only within one page: 1183 is a check box
// on the report page and a button on the database page. Callers use the result without testing it,
// so the id must exist here with exactly this control type.
QCheckBox* OptionsPage::Check(int id) const { return tv::settings::ui::Control<QCheckBox>(this, id); }
QComboBox* OptionsPage::Combo(int id) const { return tv::settings::ui::Control<QComboBox>(this, id); }
QLineEdit* OptionsPage::Edit(int id) const { return tv::settings::ui::Control<QLineEdit>(this, id); }

// Pairs are control id first, text number second. The page is passed twice because it is both the
// parent of the controls and the source of the texts.
void OptionsPage::SetTexts(std::initializer_list<std::pair<int, int>> idAndIndex) {
    for (const auto& [id, index] : idAndIndex) tv::settings::ui::SetControlText(*this, *this, id, index);
}

// Entries are appended, never cleared first, so the list has to be empty for an entry's position
// to match its place in textIndexes. Those positions are what the options store, hence reordering
// the numbers would change the meaning of saved settings.
void OptionsPage::FillList(QComboBox* combo, std::initializer_list<int> textIndexes) {
    for (int index : textIndexes) combo->addItem(DisplayText(GetText(index)));
}

// Returns the id of the button pressed, to be compared with values such as mb::IdYes.
int OptionsPage::Ask(int textIndex, int captionIndex, uint32_t style) {
    return tv::settings::ui::ShowTextBox(this, GetText(textIndex), GetText(captionIndex), style);
}

// A null combo and a list without a selection both count as index -1 and give keep. A stored index
// outside the list is shown as no selection, so pressing OK without touching the list leaves that
// index as it was.
int32_t OptionsPage::ChoiceOr(const QComboBox* combo, int32_t keep) {
    const int index = combo ? combo->currentIndex() : -1;
    return index >= 0 ? index : keep;
}

// ---------------------------------------------------------------------------
// Page 0: constants
// ---------------------------------------------------------------------------

OptionsTab1::OptionsTab1(QWidget* parent) : OptionsPage(107, parent) {
    auto* grid = new QGridLayout(this);
    QWidget* piRow = nullptr;
    QWidget* expRow = nullptr;
    // The limits of both count boxes are repeated in InitPage, so a change of range has to be made
    // in both places.
    piCount_ = AddCount(1025, 1027, 2, 10000, &piRow);
    expCount_ = AddCount(1221, 1035, 2, 5000, &expRow);
    auto makeDigits = [this](int id) {
        auto* box = new QPlainTextEdit(this);
        box->setObjectName(tv::settings::ui::IdName(id));
        // The digits are derived from the constant's file and the count, so the user may select
        // and copy them but changes them only through the count box.
        box->setReadOnly(true);
        box->setFixedHeight(box->fontMetrics().lineSpacing() * 3 + 12);
        return box;
    };
    piDigits_ = makeDigits(1028);
    expDigits_ = makeDigits(1036);

    // A label and the control beside it share a row, so only the last cell added to a row advances
    // the counter. After the last control it names the empty row below, which receives the stretch
    // and pushes the controls to the top.
    int row = 0;
    grid->addWidget(AddLabel(1026, QStringLiteral("Число пи: количество цифр в дробной части числа")), row, 0);
    grid->addWidget(piRow, row++, 1);
    grid->addWidget(piDigits_, row++, 0, 1, 2);
    grid->addWidget(AddLabel(1033, QStringLiteral("Число e: количество цифр в дробной части числа")), row, 0);
    grid->addWidget(expRow, row++, 1);
    grid->addWidget(expDigits_, row++, 0, 1, 2);
    grid->addWidget(AddCheck(1043, QStringLiteral("Представлять константы как экстремальное число")), row++, 0, 1, 2);
    grid->addWidget(AddLabel(1119, QStringLiteral("Тип экстремального числа:")), row, 0);
    grid->addWidget(Row(this, {AddCombo(1120)}), row++, 1);
    grid->addWidget(AddCheck(1118, QStringLiteral("Включить поддержку экстремального числа в вычислениях")), row++, 0, 1, 2);
    grid->addWidget(AddCheck(1134, QStringLiteral("Использовать запуск приложения через отдельный поток")), row++, 0, 1, 2);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);

    // The lambdas read the file texts when the signal arrives, not now. Until InitPage has loaded
    // the files the texts are empty and RefreshDigits returns at once, so an early signal does no
    // harm.
    connect(piCount_, &CountBox::ValueChanged, this, [this](int count) { RefreshDigits(piDigits_, piFileText_, count); });
    connect(expCount_, &CountBox::ValueChanged, this,
            [this](int count) { RefreshDigits(expDigits_, expFileText_, count); });
    // The activated signal comes only from a choice made by the user. Setting the index in Fill,
    // or resetting it in OnTypeChosen, therefore does not bring up the warning question.
    connect(Combo(1120), &QComboBox::activated, this, &OptionsTab1::OnTypeChosen);
}

void OptionsTab1::InitPage() {
    SetTexts({{1026, 3}, {1033, 4}, {1043, 15}, {1119, 42}, {1118, 97}, {1134, 143}});
    // Text 46 belongs to the mantissa page; the types are 43, 44, 45, 47, 48.
    FillList(Combo(1120), {43, 44, 45, 47, 48});
    piCount_->SetRange(2, 10000);
    expCount_->SetRange(2, 5000);
    // A missing file: ReadWholeFile has said so; that digits box stays empty.
    piFileText_ = ReadWholeFile(ProgramFilePath("\\Data\\pi.txt").c_str()).value_or(std::string());
    expFileText_ = ReadWholeFile(ProgramFilePath("\\Data\\eln.txt").c_str()).value_or(std::string());
}

// Digits are cut off, not rounded. With "3.14159" and count 2 the point is at 1, keep is 1 + 1 + 2
// = 4 and the result is "3.14"; count 10 gives keep 12, beyond the 7 characters, so the text is
// returned whole. Trailing blanks, line ends and zero bytes go first, so they are never counted as
// digits.
std::string OptionsTab1::ConstantDigitsText(const std::string& fileText, int count) {
    std::string text = fileText;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t' ||
                             text.back() == '\0'))
        text.pop_back();
    const size_t point = text.find('.');
    if (point == std::string::npos) return text;  // a whole number: nothing to cut
    // Without fractional digits the point is dropped too, so "3.14159" with count 0 becomes "3".
    if (count <= 0) return text.substr(0, point);
    const size_t keep = point + 1 + static_cast<size_t>(count);
    return keep < text.size() ? text.substr(0, keep) : text;
}

void OptionsTab1::RefreshDigits(QPlainTextEdit* box, const std::string& fileText, int count) {
    // An empty text means the constant's file was not read. The box keeps its content, so a
    // missing file does not overwrite anything.
    if (fileText.empty()) return;
    const std::string shown = ConstantDigitsText(fileText, count);
    box->setPlainText(tv::settings::ui::ToQString(AnsiToWide(shown.c_str()).value_or(std::u16string())));
}

void OptionsTab1::OnTypeChosen(int index) {
    // The first type needs no confirmation. It is also the type a refused question falls back to.
    if (index <= 0) {
        typeChoice_ = 0;
        return;
    }
    // Any other type is accepted only after a yes. On refusal the list and typeChoice_ are both
    // set back to 0, not to the type chosen before, and they have to change together because Store
    // reads both.
    if (Ask(82, 83, mb::YesNo | mb::IconWarning) == mb::IdYes) {
        typeChoice_ = index;
    } else {
        Combo(1120)->setCurrentIndex(0);
        typeChoice_ = 0;
    }
}

void OptionsTab1::Fill(const OptionsContainer& options) {
    Check(1043)->setChecked(options.ViewConstAsExtnum);
    // The digits are refreshed explicitly below, so they are right even when setting a count
    // brings no change signal. They use the count box's value rather than the option's, so the
    // text matches the number that the box actually holds.
    piCount_->SetValue(options.PiCount);
    expCount_->SetValue(options.ExpCount);
    RefreshDigits(piDigits_, piFileText_, piCount_->Value());
    RefreshDigits(expDigits_, expFileText_, expCount_->Value());
    // The raw option is kept even when it is out of range. With five types a stored 7 selects
    // nothing in the list, and Store then leaves the dialog's own value untouched.
    typeChoice_ = options.TypeNumber;
    Combo(1120)->setCurrentIndex(options.TypeNumber >= 0 && options.TypeNumber < Combo(1120)->count() ? options.TypeNumber
                                                                                                   : -1);
    Check(1118)->setChecked(options.EnableExtNumber);
    Check(1134)->setChecked(options.RunInThread);
}

void OptionsTab1::Store(OptionsDialogValues& values) const {
    // An empty selection means the stored type was outside the list and the user chose none, so
    // the value passed in stays. Otherwise typeChoice_ is used, which holds the confirmed choice.
    values.TypeNumber = Combo(1120)->currentIndex() >= 0 ? typeChoice_ : values.TypeNumber;
    values.PiCount = piCount_->Value();
    values.ExpCount = expCount_->Value();
    values.ViewConstAsExtnum = Check(1043)->isChecked();
    values.EnableExtNumber = Check(1118)->isChecked();
    values.RunInThread = Check(1134)->isChecked();
}

int OptionsTab1::PiCount() const { return piCount_->Value(); }
int OptionsTab1::ExpCount() const { return expCount_->Value(); }
// Returns the box's text as shown, already cut to the count. It is empty when the constant's file
// could not be read.
std::u16string OptionsTab1::PiDigits() const { return tv::settings::ui::FromQString(piDigits_->toPlainText()); }
std::u16string OptionsTab1::ExpDigits() const { return tv::settings::ui::FromQString(expDigits_->toPlainText()); }

// ---------------------------------------------------------------------------
// Page 1: output and graphs
// ---------------------------------------------------------------------------

OptionsTab2::OptionsTab2(QWidget* parent) : OptionsPage(1180, parent) {
    auto* grid = new QGridLayout(this);
    QWidget* digitsRow = nullptr;
    // This range is set again in InitPage, as on the constants page. Zero is allowed here and
    // means no digits after the point.
    digits_ = AddCount(1222, 1059, 0, 1000000, &digitsRow);
    int row = 0;
    grid->addWidget(AddLabel(1133,
                             QStringLiteral("Наибольшее число цифр после запятой при выводе числа (очень большие и "
                                            "очень малые числа — с мантиссой):"),
                             true),
                    row, 0);
    // The label beside it can wrap to several lines; top alignment keeps the count box level with
    // the first of them.
    grid->addWidget(digitsRow, row++, 1, Qt::AlignTop);
    grid->addWidget(AddLabel(1054, QStringLiteral("Способ прорисовки графиков:")), row, 0);
    grid->addWidget(Row(this, {AddCombo(1055)}), row++, 1);
    grid->addWidget(AddCheck(1043, QStringLiteral("Сохранять координаты во время построения графика")), row++, 0, 1, 2);
    grid->addWidget(AddLabel(1097, QStringLiteral("Точность графика (растояние между точками в пикселах):"), true), row,
                    0);
    // No digits-only validator here: the point distance can be a fraction such as 0.01.
    QLineEdit* density = AddEdit(1098);
    density->setFixedWidth(kCountEditWidth);
    grid->addWidget(Row(this, {density}), row++, 1, Qt::AlignTop);
    grid->addWidget(AddCheck(1118,
                             QStringLiteral("Оформлять кавычками результат вывода переменной (выполненный функцией "
                                            "showvar)"),
                             true),
                    row++, 0, 1, 2);
    grid->addWidget(
        AddCheck(1123, QStringLiteral("Принудительно (при построении графика) вычислять экстремальным числом"), true),
        row++, 0, 1, 2);
    grid->addWidget(AddLabel(1125, QStringLiteral("Размер стека для потока построителя графиков"), true), row, 0);
    grid->addWidget(Row(this, {AddCombo(1126)}), row++, 1, Qt::AlignTop);
    grid->addWidget(AddCheck(1134, QStringLiteral("Многопотоковая сихронизация потоков")), row++, 0, 1, 2);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
}

void OptionsTab2::InitPage() {
    SetTexts({{1133, 72}, {1054, 12}, {1043, 30}, {1097, 39}, {1118, 41}, {1123, 103}, {1125, 115}, {1134, 145}});
    // The drawing modes 0, 1, 2 (plain, antialiased, through an off-screen
    // surface), named by what draws them here: Qt's painter.
    FillList(Combo(1055), {kTextDrawPlain, kTextDrawPlain + 1, kTextDrawPlain + 2});
    // The size list has to exist before Fill runs, because SelectMemorySize picks one of its
    // entries.
    FillMemorySizeCombo(*Combo(1126), *this);
    digits_->SetRange(0, 1000000);
}

void OptionsTab2::Fill(const OptionsContainer& options) {
    QComboBox* modes = Combo(1055);
    // The stored mode is checked against the list's length, three entries, so only 0 to 2 select
    // one. Anything else shows an empty choice, which Store treats as "keep the old value".
    modes->setCurrentIndex(options.GraphicDrawMode >= 0 && options.GraphicDrawMode < modes->count()
                               ? options.GraphicDrawMode
                               : -1);
    Check(1043)->setChecked(options.SaveGraphicalCoordinates);
    SelectMemorySize(*Combo(1126), options.GraphicsMemorySizeIndex32, *this);
    // The shortest text that reads back as the same number ("0.01", not
    // the binary fraction's every digit).
    Edit(1098)->setText(QString::number(options.DencityGraph, 'g', QLocale::FloatingPointShortest));
    Check(1118)->setChecked(options.ShowvarQuote);
    Check(1123)->setChecked(options.DrawGraphicAsExtNumber);
    Check(1134)->setChecked(options.ThreadSyncronization);
    digits_->SetValue(options.OutputDigitExact);
}

void OptionsTab2::Store(OptionsDialogValues& values) const {
    values.OutputDigitExact = digits_->Value();
    values.SaveGraphicalCoordinates = Check(1043)->isChecked();
    // A negative result means no size is chosen; the value already in values then remains.
    if (const int32_t chosen = ChosenMemorySize(*Combo(1126)); chosen >= 0) values.GraphicsMemorySizeIndex32 = chosen;
    values.DrawGraphicAsExtNumber = Check(1123)->isChecked();
    values.GraphicDrawMode = ChoiceOr(Combo(1055), values.GraphicDrawMode);
    values.ThreadSyncronization = Check(1134)->isChecked();
    values.ShowvarQuote = Check(1118)->isChecked();
    // The edit accepts free text, so the number is parsed only here. Fill writes it through
    // QString::number, which uses a point whatever the user's locale.
    values.DencityGraph = tv::settings::ui::LeadingDouble(Edit(1098)->text());
}

// ---------------------------------------------------------------------------
// Page 2: fonts, report and version
// ---------------------------------------------------------------------------

OptionsTab3::OptionsTab3(QWidget* parent) : OptionsPage(1081, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* fonts = new QGroupBox(QStringLiteral("Шрифты"), this);
    fonts->setObjectName(tv::settings::ui::IdName(1155));
    auto* fontGrid = new QGridLayout(fonts);
    // The controls are built by the page's helpers and then moved into the group box whose grid
    // arranges them. Each row pairs a description label with its own button; the connections below
    // rely on that pairing (1189 with 1190, 1181 with 1182).
    auto addFontRow = [&](int row, int captionId, const QString& caption, int labelId, int buttonId) {
        QLabel* label = AddLabel(labelId, QStringLiteral("Times New Roman, 14 pt"));
        label->setParent(fonts);
        QLabel* captionLabel = AddLabel(captionId, caption);
        captionLabel->setParent(fonts);
        QPushButton* button = AddButton(buttonId, QStringLiteral("Шрифт..."));
        button->setParent(fonts);
        fontGrid->addWidget(captionLabel, row, 0);
        fontGrid->addWidget(label, row, 1);
        fontGrid->addWidget(button, row, 2);
    };
    addFontRow(0, 1191, QStringLiteral("Шрифт печати:"), 1189, 1190);
    addFontRow(1, 1192, QStringLiteral("Шрифт скриптового поля:"), 1181, 1182);
    fontGrid->setColumnStretch(1, 1);
    layout->addWidget(fonts);

    layout->addWidget(AddCheck(1183, QStringLiteral("Записывать отчет о выполнении (отладка)")));
    QLineEdit* size = AddEdit(1223);
    size->setFixedWidth(kCountEditWidth);
    layout->addWidget(Row(this, {AddLabel(1184, QStringLiteral("Максимальный размер буфера")), size, AddCombo(1186),
                                 AddButton(1187, QStringLiteral("Очистить"))}));
    layout->addWidget(AddCheck(1193, QStringLiteral("Сообщать о выходе новых версий")));
    layout->addStretch(1);

    // The handler gets the record itself by reference, so one method serves both fonts. The record
    // and the label id must belong to the same row, or the description shown would be that of the
    // other font.
    connect(tv::settings::ui::Control<QPushButton>(this, 1190), &QPushButton::clicked, this,
            [this] { ChooseFont(printFont_, 1189); });
    connect(tv::settings::ui::Control<QPushButton>(this, 1182), &QPushButton::clicked, this,
            [this] { ChooseFont(scriptFont_, 1181); });
    // The clicked signal is not sent when code sets the tick, so Fill has to call EvaluateReport
    // itself.
    connect(Check(1183), &QCheckBox::clicked, this, &OptionsTab3::EvaluateReport);
    connect(tv::settings::ui::Control<QPushButton>(this, 1187), &QPushButton::clicked, this, &OptionsTab3::ClearReport);
}

void OptionsTab3::InitPage() {
    SetTexts({{1155, 124}, {1191, 125}, {1190, 36}, {1192, 126}, {1182, 36}, {1183, 53}, {1184, 59}, {1187, 60}});
    tv::settings::ui::SetControlTextIfPresent(*this, *this, 1193, 152);
    FillList(Combo(1186), {55, 56, 57, 58});
}

void OptionsTab3::Fill(const OptionsContainer& options) {
    // The page works on copies, so a font chosen here reaches the options only through Store.
    // Before the first Fill both records are empty, and Store then leaves the fonts in values
    // alone.
    printFont_ = options.PrintFont;
    scriptFont_ = options.ScriptFont;
    auto show = [this](int labelId, const OptionsFont& record) {
        QLabel* label = tv::settings::ui::Control<QLabel>(this, labelId);
        label->setFont(tv::settings::ui::FontFromRecord(record));
        // The label is drawn in the recorded font and describes it. The label's vertical
        // resolution is passed along because a record, unlike a QFont, is described for a
        // particular device.
        label->setText(tv::settings::ui::FontDescription(record, label->logicalDpiY()));
    };
    show(1189, *printFont_);
    show(1181, *scriptFont_);
    Check(1183)->setChecked(options.OutputErrors);
    QComboBox* unit = Combo(1186);
    unit->setCurrentIndex(options.OutputErrorSizeIndex >= 0 && options.OutputErrorSizeIndex < unit->count()
                              ? options.OutputErrorSizeIndex
                              : -1);
    Edit(1223)->setText(tv::settings::ui::ToQString(IntToWString(options.OutputErrorBufferSize)));
    Check(1193)->setChecked(options.UpdateVersionInfo);
    // Has to follow the setting of the tick, since it reads the tick to enable or disable the
    // report controls.
    EvaluateReport();
}

void OptionsTab3::Store(OptionsDialogValues& values) const {
    // An empty record means that no font was loaded or chosen, so the font already in values is
    // kept.
    if (printFont_) values.PrintFont = *printFont_;
    if (scriptFont_) values.ScriptFont = *scriptFont_;
    values.OutputErrors = Check(1183)->isChecked();
    values.OutputErrorSizeIndex = ChoiceOr(Combo(1186), values.OutputErrorSizeIndex);
    // The edit has no validator, so a negative number can be typed; it is stored as 0.
    values.OutputErrorBufferSize = std::max(0, tv::settings::ui::LeadingInt(Edit(1223)->text()));
    values.UpdateVersionInfo = Check(1193)->isChecked();
}

void OptionsTab3::ChooseFont(std::optional<OptionsFont>& record, int labelId) {
    // A copy is taken, so replacing the shared chooser while the dialog is open cannot destroy the
    // function being run.
    tv::settings::ui::FontChooser chooser = tv::settings::ui::CurrentFontChooser();
    if (!chooser) chooser = tv::settings::ui::QtFontDialog;
    // Without a record the choice starts from a default-constructed font, which is the
    // application's font.
    const QFont initial = record ? tv::settings::ui::FontFromRecord(*record) : QFont();
    const QFont shown = tv::settings::ui::DrawnFont(initial);
    std::optional<QFont> chosen = chooser(this, shown);
    if (!chosen) return;
    // The dialog started from shown, not from initial, so its answer is not taken over directly:
    // KeptOrChosen gets all three fonts to settle which one goes into the record. Nothing has been
    // changed up to here, so a cancel leaves both record and label as they were.
    chosen = tv::settings::ui::KeptOrChosen(initial, shown, *chosen);
    record = tv::settings::ui::RecordFromFont(*chosen);
    QLabel* label = tv::settings::ui::Control<QLabel>(this, labelId);
    label->setFont(*chosen);
    label->setText(tv::settings::ui::FontDescription(*chosen));
}

void OptionsTab3::EvaluateReport() {
    // The buffer size, its unit, their label and the clear button are usable only while the report
    // is switched on. The values stay in the disabled controls and are still stored.
    tv::settings::ui::EnableControls(*this, {1184, 1223, 1186, 1187}, Check(1183)->isChecked());
}

// Works in three steps: add up the trace files' sizes, ask with the total in the text, then
// delete. The files go at once after a yes, so cancelling the dialog afterwards does not bring
// them back.
void OptionsTab3::ClearReport() {
    const std::filesystem::path base = g_ErrorTryInfo.BaseFolder();
    // Trace files are numbered from 0 without gaps: 0.dat, 1.dat and so on. Both loops stop at the
    // first missing number, so with 0, 1 and 3 present only 0 and 1 are counted and removed.
    auto traceFile = [&base](uint64_t n) { return base / (std::to_string(n) + ".dat"); };
    std::error_code ec;
    uint64_t bytes = 0;
    // With an empty folder the names would be relative, and the loop would count files in the
    // current directory.
    if (!base.empty())
        for (uint64_t n = 0; std::filesystem::exists(traceFile(n), ec); ++n) {
            const uint64_t size = std::filesystem::file_size(traceFile(n), ec);
            // A failed file_size returns the largest possible number, which would ruin the sum, so
            // such a file is left out of the total.
            if (!ec) bytes += size;
        }
    std::u16string text = GetText(61);
    // Whole kilobytes, rounded down: 1535 bytes are reported as 1, and anything below 1024 as 0.
    const std::u16string kilobytes = UInt64ToWString(bytes / 1024);
    // Each percent sign in the text is replaced by the number. The search goes on behind the
    // inserted digits, and a text without the sign is shown unchanged.
    for (size_t at = text.find(u'%'); at != std::u16string::npos; at = text.find(u'%', at + kilobytes.size()))
        text.replace(at, 1, kilobytes);
    if (tv::settings::ui::ShowTextBox(this, text, GetText(62), mb::YesNo | mb::IconWarning) != mb::IdYes) return;
    // Without a folder the question is still asked, with 0 kilobytes, but nothing may be deleted:
    // the relative names would point into the current directory.
    if (base.empty()) return;
    // The existence of file n is tested before it is removed, so deleting in rising order does not
    // end the loop early. A file that cannot be removed is passed over, and the error code keeps
    // these calls from throwing.
    for (uint64_t n = 0; std::filesystem::exists(traceFile(n), ec); ++n) std::filesystem::remove(traceFile(n), ec);
}

// ---------------------------------------------------------------------------
// Page 3: database
// ---------------------------------------------------------------------------

OptionsTab4::OptionsTab4(QWidget* parent) : OptionsPage(1219, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* pathGroup = new QGroupBox(QStringLiteral("Путь к внутренней базе данных"), this);
    pathGroup->setObjectName(tv::settings::ui::IdName(1184));
    QLineEdit* path = AddEdit(1182);
    path->setParent(pathGroup);
    path->setMinimumWidth(260);
    QPushButton* browse = AddButton(1183, QStringLiteral("Обзор"));
    browse->setParent(pathGroup);
    // A new folder is read at the next start, when the databases are
    // listed: the page says so rather than leave it to be guessed.
    auto* pathRows = new QVBoxLayout(pathGroup);
    auto* pathLayout = new QHBoxLayout;
    // The stretch factor gives the path the spare width, while the button keeps its own.
    pathLayout->addWidget(path, 1);
    pathLayout->addWidget(browse);
    pathRows->addLayout(pathLayout);
    QLabel* pathNote = AddLabel(
        1247, QStringLiteral("Новая папка читается при следующем запуске программы; базы данных прежней папки остаются в ней."),
        true);
    pathNote->setParent(pathGroup);
    pathRows->addWidget(pathNote);
    layout->addWidget(pathGroup);

    auto* sizesGroup = new QGroupBox(QStringLiteral("Показывать размеры таблиц в списке таблиц:"), this);
    sizesGroup->setObjectName(tv::settings::ui::IdName(1231));
    auto* sizesLayout = new QHBoxLayout(sizesGroup);
    QComboBox* sizes = AddCombo(1145);
    sizes->setParent(sizesGroup);
    sizesLayout->addWidget(sizes);
    sizesLayout->addStretch(1);
    layout->addWidget(sizesGroup);

    // How long the program waits for a database server (seconds).
    auto* serverGroup = new QGroupBox(QStringLiteral("Сервер баз данных"), this);
    serverGroup->setObjectName(tv::settings::ui::IdName(1240));
    auto* serverGrid = new QGridLayout(serverGroup);
    QWidget* connectRow = nullptr;
    QWidget* queryRow = nullptr;
    // Both limits start at 1 second, so waiting can be neither switched off nor zero. InitPage
    // does not set these ranges again: the ones given here stay in force.
    connectLimit_ = AddCount(1241, 1242, 1, OptionsContainer::kMaxDbTimeoutSeconds, &connectRow, true);
    queryLimit_ = AddCount(1243, 1244, 1, OptionsContainer::kMaxDbTimeoutSeconds, &queryRow, true);
    // The rows were created as children of the page and move into the group box with the controls
    // inside them.
    connectRow->setParent(serverGroup);
    queryRow->setParent(serverGroup);
    QLabel* connectLabel = AddLabel(1245, QStringLiteral("Прервать подключение через (секунд):"));
    QLabel* queryLabel = AddLabel(1246, QStringLiteral("Прервать запрос через (секунд):"));
    connectLabel->setParent(serverGroup);
    queryLabel->setParent(serverGroup);
    serverGrid->addWidget(connectLabel, 0, 0);
    serverGrid->addWidget(connectRow, 0, 1);
    serverGrid->addWidget(queryLabel, 1, 0);
    serverGrid->addWidget(queryRow, 1, 1);
    serverGrid->setColumnStretch(2, 1);
    layout->addWidget(serverGroup);
    layout->addStretch(1);

    connect(browse, &QPushButton::clicked, this, &OptionsTab4::BrowseFolder);
}

void OptionsTab4::InitPage() {
    SetTexts({{1184, 130}, {1231, 132}, {1240, 154}, {1245, 155}, {1246, 156}, {1247, 157}});
    tv::settings::ui::SetControlTextIfPresent(*this, *this, 1183, 151);
    FillList(Combo(1145), {133, 134, 135, 136, 137, 138, 139, 140, 141, 142});
}

void OptionsTab4::Fill(const OptionsContainer& options) {
    // A folder that is not set appears as an empty box. Store ignores an empty box, so opening the
    // dialog and pressing OK does not turn "not set" into an empty path.
    Edit(1182)->setText(options.InternalDataBasePath
                            ? tv::settings::ui::ToQString(AnsiToWide(options.InternalDataBasePath->c_str()).value_or(u""))
                            : QString());
    QComboBox* sizes = Combo(1145);
    // The list has ten entries, so 0 to 9 are selectable; any other stored index shows no choice
    // and survives OK through ChoiceOr.
    sizes->setCurrentIndex(options.DbTableSizesIndex >= 0 && options.DbTableSizesIndex < sizes->count()
                               ? options.DbTableSizesIndex
                               : -1);
    connectLimit_->SetValue(options.DbConnectTimeout);
    queryLimit_->SetValue(options.DbQueryTimeout);
}

void OptionsTab4::Store(OptionsDialogValues& values) const {
    const QString text = Edit(1182)->text();
    // An empty box keeps the folder as it was (none, or the default one).
    if (!text.isEmpty())
        values.InternalDataBasePath = WideToAnsi(tv::settings::ui::FromQString(text).c_str()).value_or(std::string());
    values.DbTableSizesIndex = ChoiceOr(Combo(1145), values.DbTableSizesIndex);
    values.DbConnectTimeout = connectLimit_->Value();
    values.DbQueryTimeout = queryLimit_->Value();
}

// Only the edit is changed. The folder reaches the options through Store like a typed one, so
// cancelling the dialog discards it. The window that contains the page, not the page itself, is
// named as owner of the folder dialog.
void OptionsTab4::BrowseFolder() {
    std::optional<std::u16string> folder =
        ::BrowseForFolder(tv::foundation::ui::OwnerId(window()), GetText(131), 0);
    // A cancelled choice keeps the folder shown.
    if (folder) Edit(1182)->setText(tv::settings::ui::ToQString(*folder));
}
