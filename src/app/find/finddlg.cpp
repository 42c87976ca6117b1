// The find and replace dialogs (see finddlg.h). Controls stand where the
// dialog templates put them, in dialog units of the dialog's font.
#include "app/find/finddlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "app/dialogunits.h"
#include "settings/ui/controltexts.h"

namespace WindowClassesInterface {

namespace {

using tv::settings::ui::IdName;
using tv::settings::ui::ToQString;

// Buttons, labels, edits and check boxes made by these helpers are named after their numeric
// control id. OnInitDialog and the fitting helpers later refer to the controls by the same
// numbers, so an id changed in a constructor must change there too.
QPushButton* MakeButton(QWidget* parent, int id, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(IdName(id));
    // In a QDialog a push button is auto-default unless told otherwise, and Enter would press
    // whichever one has the focus. With this off, Enter goes to the button marked with setDefault.
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* parent, int id, const QString& text, Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(IdName(id));
    // QLabel otherwise guesses the format, and a text that looks like markup would be rendered
    // instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(IdName(id));
    return edit;
}

QCheckBox* MakeCheckBox(QWidget* parent, int id, const QString& text) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(IdName(id));
    return box;
}

// A right-aligned label whose text is wider than its template room grows
// to the left, as far as the dialog's margin (nothing stands left of it).
void FitRightAlignedLabel(QWidget* root, int id, int margin) {
    auto* label = tv::settings::ui::Control<QLabel>(root, id);
    if (!label) return;
    const QRect room = label->geometry();
    // The size hint depends on the text and font, so the label must already carry its final text.
    const int needed = label->sizeHint().width();
    if (needed <= room.width()) return;
    // QRect::right() is the last pixel inside, hence the + 1. A label at 14 to 81 that needs 75
    // pixels starts at 82 - 75 = 7. One that needs 90 would start at -8 and is held at the margin,
    // still too narrow; FitLabelColumn makes up the rest.
    const int left = std::max(margin, room.right() + 1 - needed);
    label->setGeometry(QRect(QPoint(left, room.top()), room.bottomRight()));
}

// Right-aligned labels in front of edits whose texts are wider than even
// the room down to the margin: the labels' column widens and the edits
// beside them start further right (their right edges stay, by the
// buttons), so that no text of a language is cut.
void FitLabelColumn(QWidget* root, std::initializer_list<std::pair<int, int>> labelsAndEdits, int margin) {
    // The first pass finds the largest lack of room among the labels, the second applies it to
    // every pair, so the edits stay in one column even when a single label is too wide.
    int shortfall = 0;
    for (const auto& [labelId, editId] : labelsAndEdits) {
        auto* label = tv::settings::ui::Control<QLabel>(root, labelId);
        if (!label) continue;
        // Room is counted from the margin to the label's right edge, which FitRightAlignedLabel
        // leaves unchanged. With margin 4, right edge 81 and a text of 90 pixels, the shortfall is
        // 90 - 78 = 12. Starting from 0 keeps labels with room to spare from pulling the column
        // back.
        shortfall = std::max(shortfall, label->sizeHint().width() - (label->geometry().right() + 1 - margin));
    }
    if (shortfall <= 0) return;
    for (const auto& [labelId, editId] : labelsAndEdits) {
        auto* label = tv::settings::ui::Control<QLabel>(root, labelId);
        auto* edit = tv::settings::ui::Control<QLineEdit>(root, editId);
        if (!label || !edit) continue;
        const QRect l = label->geometry();
        // In that example the label becomes 78 + 12 = 90 pixels wide from the margin.
        label->setGeometry(margin, l.top(), l.right() + 1 - margin + shortfall, l.height());
        const QRect e = edit->geometry();
        // The edit gives up at its left what the label gained, and its width never falls below one
        // pixel.
        edit->setGeometry(e.left() + shortfall, e.top(), std::max(1, e.width() - shortfall), e.height());
    }
}

std::u16string TextOf(const QLineEdit* edit) { return edit->text().toStdU16String(); }
int CheckOf(const QCheckBox* box) { return box->isChecked() ? 1 : 0; }

}  // namespace

// ---- shared ---------------------------------------------------------------------------------

CFindDialogBase::CFindDialogBase(QWidget* parent) : QDialog(parent) { setModal(false); }

// Both are needed: a dialog without a parent posts nothing even when a target was set.
bool CFindDialogBase::CanPost() const { return parentWidget() != nullptr && target_ != 0; }

// The template is defined here and not in the header, so it can be instantiated only from this
// source file. The request is moved into the message, and when CanPost() is false it is simply
// dropped.
template <class Request>
void CFindDialogBase::PostRequest(uint32_t number, Request request) {
    if (CanPost()) tv::platform::PostToWindow(target_, tv::platform::Message::With(number, std::move(request)));
}

// After a successful post the dialog stays visible until the receiver hides it. It hides itself
// when there is nobody to post to and also when the post is refused, so the user can always get
// rid of it.
void CFindDialogBase::PostClosed(uint32_t number) {
    if (!CanPost() || !tv::platform::PostToWindow(target_, tv::platform::Message::Plain(number))) hide();
}

// QDialog's own reject would hide the dialog at once, without the closing message.
void CFindDialogBase::reject() { OnButtonClose(); }

void CFindDialogBase::closeEvent(QCloseEvent* event) {
    // The main window closes the dialog when it gets the message.
    event->ignore();
    OnButtonClose();
}

// ---- find -------------------------------------------------------------------------------------

CFindDlg::CFindDlg(QWidget* parent) : CFindDialogBase(parent) {
    setObjectName(IdName(kTemplateId));
    setWindowTitle(QStringLiteral("Найти..."));
    const DialogUnits du(font());
    QPushButton* find = MakeButton(this, 1, QStringLiteral("Найти"));
    // MakeButton switched auto-default off, so Enter triggers a search only because of this call.
    find->setDefault(true);
    du.Place(find, 189, 7, 50, 14);
    QPushButton* close = MakeButton(this, 2, QStringLiteral("Закрыть"));
    du.Place(close, 189, 24, 50, 14);
    // The field stands level with the button beside it; the check boxes
    // share one line, the first under the label.
    du.Place(MakeLabel(this, 1057, QStringLiteral("Ищем:"), Qt::AlignRight), 7, 8, 34, 12);
    search_ = MakeEdit(this, 1058);
    du.Place(search_, 44, 8, 129, 12);
    matchCase_ = MakeCheckBox(this, 1061, QStringLiteral("С учетом регистра"));
    du.Place(matchCase_, 7, 44, 105, 12);
    wholeWord_ = MakeCheckBox(this, 1062, QStringLiteral("Только целое слово"));
    du.Place(wholeWord_, 117, 44, 106, 12);
    setFixedSize(du.Size(246, 60));

    connect(find, &QPushButton::clicked, this, &CFindDlg::OnButtonFind);
    connect(close, &QPushButton::clicked, this, &CFindDlg::OnButtonClose);
    // This comes last because it looks up the controls by id and measures labels that must already
    // be placed. Until then the dialog shows the texts given above.
    OnInitDialog();
}

void CFindDlg::OnInitDialog() {
    std::u16string caption;
    LoadTexts(u"find", u"window", &caption);
    if (!caption.empty()) setWindowTitle(ToQString(caption));
    // Each pair is a control id and the index of its text in the loaded section.
    for (const auto& [id, index] : {std::pair{1057, 0}, {1061, 2}, {1, 3}, {2, 7}, {1062, 8}})
        tv::settings::ui::SetControlText(*this, *this, id, index);
    // Fitting follows the texts, since the widths depend on them. The margin is two dialog units,
    // converted to pixels for this font.
    FitRightAlignedLabel(this, 1057, DialogUnits(font()).X(2));
    FitLabelColumn(this, {{1057, 1058}}, DialogUnits(font()).X(2));
}

void CFindDlg::OnButtonFind() {
    PostRequest(tv::platform::kMsgFindRequest, FindRequest(TextOf(search_), CheckOf(matchCase_), CheckOf(wholeWord_)));
}

// The main window's OnFindClosed only hides the dialog, so the typed text and m_FindPos are still
// there when it is shown again.
void CFindDlg::OnButtonClose() { PostClosed(tv::platform::kMsgFindClosed); }

// ---- replace ----------------------------------------------------------------------------------

CReplaceDlg::CReplaceDlg(QWidget* parent) : CFindDialogBase(parent) {
    setObjectName(IdName(kTemplateId));
    setWindowTitle(QStringLiteral("Заменить..."));
    const DialogUnits du(font());
    QPushButton* findNext = MakeButton(this, 1, QStringLiteral("Найти"));
    findNext->setDefault(true);
    du.Place(findNext, 188, 6, 54, 14);
    QPushButton* replace = MakeButton(this, 1071, QStringLiteral("Заменить"));
    du.Place(replace, 188, 22, 54, 14);
    QPushButton* replaceAll = MakeButton(this, 1065, QStringLiteral("Заменить все"));
    du.Place(replaceAll, 188, 38, 54, 14);
    QPushButton* cancel = MakeButton(this, 2, QStringLiteral("Отмена"));
    du.Place(cancel, 188, 54, 54, 14);
    // One column of labels and one of fields, each field level with the
    // button beside it; the scope list as wide as the fields; the check
    // boxes on one line, the first under the labels.
    du.Place(MakeLabel(this, 1057, QStringLiteral("Найти:"), Qt::AlignRight), 7, 7, 34, 12);
    search_ = MakeEdit(this, 1058);
    du.Place(search_, 44, 7, 129, 12);
    du.Place(MakeLabel(this, 1066, QStringLiteral("Заменить:"), Qt::AlignRight), 7, 23, 34, 12);
    replace_ = MakeEdit(this, 1228);
    du.Place(replace_, 44, 23, 129, 12);
    du.Place(MakeLabel(this, 1068, QStringLiteral("Настройки замены"), Qt::AlignLeft), 7, 44, 166, 8);
    scope_ = new QComboBox(this);
    scope_->setObjectName(IdName(1069));
    du.Place(scope_, 7, 55, 166, 12);
    matchCase_ = MakeCheckBox(this, 1061, QStringLiteral("С учетом регистра"));
    du.Place(matchCase_, 7, 74, 106, 12);
    wholeWord_ = MakeCheckBox(this, 1070, QStringLiteral("Только целое слово"));
    du.Place(wholeWord_, 117, 74, 106, 12);
    setFixedSize(du.Size(244, 91));

    connect(findNext, &QPushButton::clicked, this, &CReplaceDlg::OnButtonFindNext);
    // The clicked signal carries a checked state; the lambdas ignore it and pass their own
    // constant, so it cannot be taken for the replace-all flag.
    connect(replace, &QPushButton::clicked, this, [this] { OnButtonReplace(false); });
    connect(replaceAll, &QPushButton::clicked, this, [this] { OnButtonReplace(true); });
    connect(cancel, &QPushButton::clicked, this, &CReplaceDlg::OnButtonClose);
    OnInitDialog();
}

void CReplaceDlg::OnInitDialog() {
    std::u16string caption;
    LoadTexts(u"replace", u"window", &caption);
    if (!caption.empty()) setWindowTitle(ToQString(caption));
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);
    for (const auto& [id, index] :
         {std::pair{1057, 0}, {1066, 1}, {1, 2}, {1071, 3}, {1065, 4}, {1068, 9}, {1061, 12}, {1070, 13}})
        tv::settings::ui::SetControlText(*this, *this, id, index);
    for (int id : {1057, 1066}) FitRightAlignedLabel(this, id, DialogUnits(font()).X(2));
    // Both rows are passed together so that one common shift keeps the two fields aligned.
    FitLabelColumn(this, {{1057, 1058}, {1066, 1228}}, DialogUnits(font()).X(2));
    // The order of the entries matters: their positions, 0 for text 10 and 1 for text 11, are what
    // NewRequest sends as scope.
    scope_->clear();
    scope_->addItem(tv::settings::ui::DisplayText(GetText(10)));
    scope_->addItem(tv::settings::ui::DisplayText(GetText(11)));
    scope_->setCurrentIndex(m_Scope);
}

// Takes a fresh snapshot of the controls on every click, so later typing does not alter a request
// already posted.
ReplaceRequest CReplaceDlg::NewRequest(int replaceAll) const {
    ReplaceRequest request;
    request.searchText = TextOf(search_);
    request.replaceText = TextOf(replace_);
    request.scope = scope_->currentIndex();
    request.matchCase = CheckOf(matchCase_);
    request.wholeWord = CheckOf(wholeWord_);
    request.replaceAll = replaceAll;
    return request;
}

// The whole form is sent, but OnRPFindData reads only the search text and the two check box states
// from it.
void CReplaceDlg::OnButtonFindNext() { PostRequest(tv::platform::kMsgReplaceFindRequest, NewRequest(0)); }

void CReplaceDlg::OnButtonReplace(bool all) {
    // With 0, OnReplaceData stops after the first replacement; with 1 it goes on until no match is
    // left.
    PostRequest(tv::platform::kMsgReplaceRequest, NewRequest(all ? 1 : 0));
}

void CReplaceDlg::OnButtonClose() { PostClosed(tv::platform::kMsgReplaceClosed); }

}  // namespace WindowClassesInterface
