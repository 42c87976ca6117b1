// The open-files pane: tab strip, text pane and the pane that joins them.
#include "app/editor/openfilespane.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <vector>

#include "app/editor/extedit.h"
#include "app/editor/scriptwords.h"

namespace {

// Ids that never go back, so that a closed tab's or editor's id is not reused.
int g_nextTabId = BSTTabs::kFirstTabId;
int g_nextEditorId = CMainTextDlg::kFirstEditorId;

// Space added around a tab's caption, in pixels.
constexpr int kTabExtraWidth = 30;
constexpr int kTabExtraHeight = 10;
// Gap between two tabs; the strip keeps 20 pixels per tab beside the tabs themselves.
constexpr int kTabGap = 2;
constexpr int kStripSlackPerTab = 20;
// Width of each of the two arrow buttons of a strip whose tabs do not fit.
constexpr int kArrowWidth = 22;
// A new editor sits this far inside the pane until the pane lays it out.
constexpr int kEditorInset = 10;

}  // namespace

// ---- tab button ----------------------------------------------------------------------------

CShadeTabButton::CShadeTabButton(QWidget* parent) : QAbstractButton(parent) {
    // A click on a tab leaves the keyboard focus where it was, so typing can go on in the editor.
    setFocusPolicy(Qt::NoFocus);
}

void CShadeTabButton::SetActive(bool active) {
    active_ = active;
    update();
}

// QAbstractButton has no look of its own, so fill, borders and caption are all painted here. The
// caption is not shortened to fit: the strip must size the button from its text.
void CShadeTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor base = active_ ? kActiveColour : kInactiveColour;
    const QRect r = rect();
    // A soft bump: the colour, a little lighter across the middle.
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    shade.setColorAt(0.0, base);
    shade.setColorAt(0.45, base.lighter(118));
    shade.setColorAt(1.0, base);
    painter.fillRect(r, shade);
    painter.setPen(active_ ? base.darker(160) : base.darker(140));
    // With a one-pixel pen drawRect reaches one pixel beyond the given width and height, so the
    // rectangle is shrunk by one to keep the right and bottom lines inside the widget.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    if (active_) {
        // The pressed look of the active tab.
        painter.setPen(QColor(255, 255, 255, 120));
        painter.drawRect(r.adjusted(2, 2, -3, -3));
    }
    painter.setPen(active_ ? QColor(Qt::white) : QColor(Qt::black));
    painter.drawText(r, Qt::AlignCenter, text());
}

// ---- tab strip --------------------------------------------------------------------------------

BSTTabs::BSTTabs(QWidget* parent, int height) : QWidget(parent), height_(height) {
    setObjectName(QString::number(kStripId));
    resize(0, height_);
    // The arrows scroll the strip; shown only while the tabs do not fit.
    auto makeArrow = [this](Qt::ArrowType arrow, const char* name, int step) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setArrowType(arrow);
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::NoFocus);
        // Holding an arrow down keeps scrolling, one tab per repeated click.
        button->setAutoRepeat(true);
        button->hide();
        connect(button, &QToolButton::clicked, this, [this, step] { ScrollTabs(step); });
        return button;
    };
    previous_button_ = makeArrow(Qt::LeftArrow, "tabs_previous", -1);
    next_button_ = makeArrow(Qt::RightArrow, "tabs_next", 1);
}

// Takes the room the owner grants, which is not the same as the strip's own width: Place compares
// the tabs with it to decide whether they fit. Zero means no limit, and the strip then grows with
// its tabs.
void BSTTabs::SetAvailableWidth(int width) {
    if (width == available_) return;
    available_ = std::max(0, width);
    Relayout();
}

// Appends a tab, makes it the active one and returns its index. A caption 50 pixels wide gives a
// tab of 80. No signal is emitted, so the caller has to bring up the matching editor, as AddFile
// does through OnTabChanged.
int BSTTabs::AddTab(const QString& text) {
    auto* tab = new CShadeTabButton(this);
    const QFontMetrics metrics(font());
    tab->setText(text);
    tab->setObjectName(QString::number(g_nextTabId++));
    tab->resize(metrics.horizontalAdvance(text) + kTabExtraWidth, metrics.height() + kTabExtraHeight);
    // The strip handles presses on the tab in eventFilter, before the button sees them.
    tab->installEventFilter(this);
    for (CShadeTabButton* other : tabs_) other->SetActive(false);
    tab->SetActive(true);
    tab->show();
    tabs_.push_back(tab);
    previous_ = active_;
    active_ = GetCount() - 1;
    Relayout();
    return active_;
}

CShadeTabButton* BSTTabs::Tab(int index) const {
    return index >= 0 && index < GetCount() ? tabs_[index] : nullptr;
}

QString BSTTabs::GetTabText(int index) const {
    const CShadeTabButton* tab = Tab(index);
    return tab ? tab->text() : QString();
}

// Changes the tab's own width but moves no neighbour; a Relayout has to follow, and
// CListOpenFilesDlg::SetTabText makes that call.
void BSTTabs::SetTabText(int index, const QString& text) {
    CShadeTabButton* tab = Tab(index);
    if (!tab) return;
    const QFontMetrics metrics(font());
    tab->setText(text);
    tab->resize(metrics.horizontalAdvance(text) + kTabExtraWidth, tab->height());
}

// Highlights the tab and scrolls it into view without emitting tabChanged, so OnTabChanged can
// call it without starting itself again. An index outside the tabs changes nothing.
void BSTTabs::SelectTab(int index) {
    if (index < 0 || index >= GetCount()) return;
    previous_ = active_;
    active_ = index;
    for (int i = 0; i < GetCount(); ++i) tabs_[i]->SetActive(i == active_);
    Relayout();  // the active tab comes into view
}

void BSTTabs::RemoveActiveTab() {
    if (tabs_.empty()) return;
    const int index = std::min(active_, GetCount() - 1);
    CShadeTabButton* tab = tabs_[index];
    tabs_.erase(tabs_.begin() + index);
    // The button has left tabs_ by now, so the layout below no longer counts it. deleteLater keeps
    // the object alive until control is back in the event loop, in case one of its events is still
    // being handled.
    tab->removeEventFilter(this);
    tab->hide();
    tab->deleteLater();
    previous_ = active_;
    // The left neighbour takes over: closing tab 2 activates tab 1. Closing tab 0 keeps index 0,
    // which is now the tab that followed it. An emptied strip also holds 0, so the index means
    // something only together with GetCount.
    active_ = index > 0 ? index - 1 : 0;
    // The tab that is active now shows it.
    for (int i = 0; i < GetCount(); ++i) tabs_[i]->SetActive(i == active_);
    Relayout();
}

// Gives the tabs' left edges as if the strip were not scrolled, and in needed the width they take
// without a gap after the last. Tabs of 80 and 60 pixels start at 0 and 82 and need 142.
std::vector<int> BSTTabs::Lefts(int* needed) const {
    std::vector<int> lefts;
    int x = 0;
    for (CShadeTabButton* tab : tabs_) {
        lefts.push_back(x);
        x += tab->width() + kTabGap;
    }
    *needed = tabs_.empty() ? 0 : x - kTabGap;
    return lefts;
}

// The part of an overfull strip left for tabs once both arrows have their place: 256 of 300
// pixels. It stays at least 1 when the strip is narrower than the arrows.
int BSTTabs::ViewWidth() const { return std::max(1, available_ - 2 * kArrowWidth); }

// Only the sign of step counts. With four tabs of 100 pixels in a strip of 300 the tabs start at
// 0, 102, 204 and 306 and the view is 256 wide. From offset 0 a step right finds the third tab
// ending at 304 and scrolls to 48; the next finds the fourth ending at 406 and scrolls to 150. A
// step left from there goes to 102.
void BSTTabs::ScrollTabs(int step) {
    int needed = 0;
    const std::vector<int> lefts = Lefts(&needed);
    const int view = ViewWidth();
    if (available_ <= 0 || needed <= available_ || tabs_.empty()) return;
    if (step < 0) {
        // The tab that begins left of the view comes wholly in at the left.
        int target = 0;
        // The edges ascend, so the last one below the offset is the nearest.
        for (int left : lefts)
            if (left < offset_) target = left;
        offset_ = target;
    } else {
        // The first tab cut at the right comes wholly in at the right.
        for (size_t i = 0; i < tabs_.size(); ++i) {
            const int right = lefts[i] + tabs_[i]->width();
            if (right > offset_ + view) {
                offset_ = right - view;
                break;
            }
        }
    }
    // The active tab may scroll out of view here; asking Place to keep it visible would undo the
    // step just made.
    Place(false);
}

void BSTTabs::Relayout() { Place(true); }

void BSTTabs::Place(bool ensureActive) {
    // The resize calls below can lead straight back here through resizeEvent and Relayout; the
    // flag makes that inner call return at once.
    if (relayouting_) return;
    relayouting_ = true;
    int needed = 0;
    const std::vector<int> lefts = Lefts(&needed);
    int slackWidth = 0;
    for (CShadeTabButton* tab : tabs_) slackWidth += tab->width() + kStripSlackPerTab;
    // Whether the tabs fit is judged by their bare width, without the slack. Tabs of 80 and 60
    // pixels need 142 and would like a strip of 180; with 150 available no arrows appear and the
    // strip is simply cut to 150.
    const bool overflow = available_ > 0 && needed > available_;
    if (!overflow) {
        offset_ = 0;
        for (size_t i = 0; i < tabs_.size(); ++i) tabs_[i]->move(lefts[i], 0);
        previous_button_->hide();
        next_button_->hide();
        resize(available_ > 0 ? std::min(slackWidth, available_) : slackWidth, height_);
    } else {
        const int view = ViewWidth();
        if (ensureActive && active_ >= 0 && active_ < GetCount()) {
            const int left = lefts[static_cast<size_t>(active_)];
            const int right = left + tabs_[static_cast<size_t>(active_)]->width();
            // The right edge is checked last and so wins for a tab wider than the view: 300 pixels
            // in a view of 256 put the offset 44 past the tab's left edge, showing its end.
            if (left < offset_) offset_ = left;
            if (right > offset_ + view) offset_ = right - view;
        }
        // After a tab was closed or the strip widened, the old offset could leave a blank stretch
        // behind the last tab; the clamp pulls the tabs back to the right end of the view.
        offset_ = std::clamp(offset_, 0, std::max(0, needed - view));
        for (size_t i = 0; i < tabs_.size(); ++i) tabs_[i]->move(lefts[i] - offset_, 0);
        resize(available_, height_);
        previous_button_->setGeometry(view, 0, kArrowWidth, height_);
        next_button_->setGeometry(view + kArrowWidth, 0, kArrowWidth, height_);
        previous_button_->setEnabled(offset_ > 0);
        next_button_->setEnabled(offset_ < needed - view);
        previous_button_->show();
        next_button_->show();
        // A tab created after the arrows is stacked above them, so they are raised again; tabs
        // that run past the view then pass beneath them.
        previous_button_->raise();
        next_button_->raise();
    }
    relayouting_ = false;
}

// Presses on tab buttons end here: returning true keeps them from the button, so it never goes
// down or emits clicked. The left button sets the index and emits tabChanged; highlighting and
// scrolling follow when the pane answers with SelectTab. Other mouse buttons are swallowed.
bool BSTTabs::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        for (int i = 0; i < GetCount(); ++i) {
            if (tabs_[i] != watched) continue;
            if (mouse->button() != Qt::LeftButton) return true;
            active_ = i;
            emit tabChanged();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Handles presses delivered to the strip itself, such as those the pane forwards. SelectTab emits
// nothing, so the pane shows the editor on its own afterwards.
void BSTTabs::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < GetCount(); ++i) {
        if (tabs_[i]->geometry().contains(event->position().toPoint())) {
            SelectTab(i);
            return;
        }
    }
}

void BSTTabs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

// ---- text pane --------------------------------------------------------------------------------

CMainTextDlg::CMainTextDlg(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("175")); }

int CMainTextDlg::AddEditor() {
    auto* editor = new ExtEdit(this);
    editor->setObjectName(QString::number(g_nextEditorId++));
    editor->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    editor->setGeometry(rect().adjusted(kEditorInset, kEditorInset, -kEditorInset, -kEditorInset));
    editor->SetScriptWordTexts(&editor::ScriptWordText1(), &editor::ScriptWordText2());
    editor->SetLanguageMode(6);
    editor->show();
    editor->Refresh();
    editors_.push_back(editor);
    // paths_ runs parallel to editors_: one entry is added or erased in both together, so that one
    // index serves for either.
    paths_.emplace_back();
    // Emitted once the editor is in the list, so that IndexOf can find it as soon as the pane has
    // connected its signals.
    emit editorAdded(editor);
    return EditorCount() - 1;
}

ExtEdit* CMainTextDlg::Editor(int index) const {
    return index >= 0 && index < EditorCount() ? editors_[index] : nullptr;
}

void CMainTextDlg::SetEditorText(std::u16string_view text, int index) {
    ExtEdit* editor = Editor(index);
    if (!editor) return;
    active_ = index;
    editor->SetText(text);
}

// Fits the chosen editor to the pane and hides the others. Hidden editors are not resized with the
// pane, so the geometry has to be set here each time one comes up.
void CMainTextDlg::ShowEditor(int index) {
    previous_ = active_;
    active_ = index;
    for (int i = 0; i < EditorCount(); ++i) {
        if (i == index) {
            editors_[i]->setGeometry(rect());
            editors_[i]->show();
        } else {
            editors_[i]->hide();
        }
    }
}

void CMainTextDlg::RemoveActiveEditor() {
    if (editors_.empty()) return;
    const int index = std::min(active_, EditorCount() - 1);
    ExtEdit* editor = editors_[index];
    editors_.erase(editors_.begin() + index);
    paths_.erase(paths_.begin() + index);
    editor->hide();
    editor->deleteLater();
    // The same choice of neighbour as in BSTTabs::RemoveActiveTab; change both or neither, or the
    // highlighted tab and the shown editor part ways.
    active_ = index > 0 ? index - 1 : 0;
    ShowEditor(active_);
}

QString CMainTextDlg::FilePath(int index) const {
    return index >= 0 && index < EditorCount() ? paths_[index] : QString();
}

void CMainTextDlg::SetFilePath(int index, const QString& path) {
    if (index >= 0 && index < EditorCount()) paths_[index] = path;
}

void CMainTextDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (ExtEdit* editor = Editor(active_)) editor->setGeometry(rect());
}

// ---- the pane ---------------------------------------------------------------------------------

CListOpenFilesDlg::CListOpenFilesDlg(QWidget* parent) : QWidget(parent), tabs_(this), text_(this) {
    // tabs_ and text_ are members that also have this pane as parent. They are destroyed before
    // the QWidget base deletes its children, and leave the child list as they go, so neither is
    // deleted twice.
    setObjectName(QStringLiteral("168"));
    connect(&tabs_, &BSTTabs::tabChanged, this, [this] { OnTabChanged(); });
    // Wires an editor when it is made. The lambdas hold the editor rather than its index, because
    // closing a file shifts the indexes after it; IndexOf finds the present one. A closed editor
    // that still awaits deletion gives -1, and its late signals are dropped.
    connect(&text_, &CMainTextDlg::editorAdded, this, [this](ExtEdit* editor) {
        connect(editor, &ExtEdit::undoRedoStateChanged, this, &CListOpenFilesDlg::undoRedoStateChanged);
        connect(editor, &CUltraPadWnd::modificationChanged, this, [this, editor](bool modified) {
            const int index = IndexOf(editor);
            if (index >= 0) emit modifiedChanged(index, modified);
        });
        connect(editor, &CUltraPadWnd::textChanged, this, [this, editor] {
            const int index = IndexOf(editor);
            if (index >= 0) emit fileTextChanged(index);
        });
    });
    Layout();
    tabs_.show();
    text_.show();
}

int CListOpenFilesDlg::IndexOf(const ExtEdit* editor) const {
    for (int i = 0; i < text_.EditorCount(); ++i)
        if (text_.Editor(i) == editor) return i;
    return -1;
}

void CListOpenFilesDlg::Layout() {
    tabs_.SetAvailableWidth(width());
    // SetAvailableWidth returns early when the width is unchanged, so the strip is laid out
    // explicitly for that case.
    tabs_.Relayout();
    const int top = tabs_.StripHeight();
    // The text pane gets what the strip leaves, and height 0 rather than a negative one when the
    // pane is lower than the strip.
    text_.setGeometry(0, top, width(), std::max(0, height() - top));
}

// Tab i and editor i stand for the same file, so both are added before anything is told. The path
// is set before OnTabChanged, so that a listener to activeFileChanged can already read it.
int CListOpenFilesDlg::AddFile(const QString& caption, const QString& path) {
    tabs_.AddTab(caption);
    const int index = text_.AddEditor();
    text_.SetFilePath(index, path);
    OnTabChanged();
    return index;
}

int CListOpenFilesDlg::GetFileCount() const { return tabs_.GetCount(); }

void CListOpenFilesDlg::SetFileText(std::u16string_view text, int index) { text_.SetEditorText(text, index); }

void CListOpenFilesDlg::SetFileText(const QString& text, int index) {
    // QString holds UTF-16, so the view borrows its characters without a copy; text outlives the
    // call.
    SetFileText(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()), index);
}

// Brings both halves to the strip's active index, after a click on a tab or a new file, and then
// announces it; -1 stands for no open file.
int CListOpenFilesDlg::OnTabChanged() {
    const int index = tabs_.GetActiveIndex();
    tabs_.SelectTab(index);
    text_.ShowEditor(index);
    emit activeFileChanged(GetFileCount() > 0 ? index : -1);
    return 1;
}

// The strip's index is 0 even without tabs, so the count decides. Through the -1 ActiveEditor
// becomes null, which the methods below test for.
int CListOpenFilesDlg::ActiveIndex() const { return GetFileCount() > 0 ? tabs_.GetActiveIndex() : -1; }

ExtEdit* CListOpenFilesDlg::Editor(int index) const { return text_.Editor(index); }

ExtEdit* CListOpenFilesDlg::ActiveEditor() const { return text_.Editor(ActiveIndex()); }

void CListOpenFilesDlg::SelectFile(int index) {
    if (index < 0 || index >= GetFileCount()) return;
    tabs_.SelectTab(index);
    text_.ShowEditor(index);
    emit activeFileChanged(index);
}

// Closes without asking about unsaved text, so the caller has to settle that first. Once the last
// file is gone, -1 is announced.
void CListOpenFilesDlg::CloseActiveFile() {
    if (GetFileCount() == 0) return;
    tabs_.RemoveActiveTab();
    text_.RemoveActiveEditor();
    emit activeFileChanged(ActiveIndex());
    // Another editor, or none, is active now, with a history of its own; no edit took place that
    // would have announced it.
    emit undoRedoStateChanged();
}

QString CListOpenFilesDlg::GetTabText(int index) const { return tabs_.GetTabText(index); }

void CListOpenFilesDlg::SetTabText(int index, const QString& text) {
    tabs_.SetTabText(index, text);
    // The new caption changed the tab's width, so the tabs after it have to move and the arrows
    // may come or go.
    tabs_.Relayout();
}

QString CListOpenFilesDlg::FilePath(int index) const { return text_.FilePath(index); }

void CListOpenFilesDlg::SetFilePath(int index, const QString& path) { text_.SetFilePath(index, path); }

bool CListOpenFilesDlg::IsModified(int index) const {
    const ExtEdit* editor = Editor(index);
    return editor && editor->IsModified();
}

void CListOpenFilesDlg::SetModified(int index, bool modified) {
    if (ExtEdit* editor = Editor(index)) editor->SetModified(modified);
}

std::u16string CListOpenFilesDlg::ActiveText() const {
    const ExtEdit* editor = ActiveEditor();
    return editor ? editor->Text() : std::u16string();
}

bool CListOpenFilesDlg::ActiveEditorCanUndo() const {
    const ExtEdit* editor = ActiveEditor();
    return editor && editor->CanUndo();
}

bool CListOpenFilesDlg::ActiveEditorCanRedo() const {
    const ExtEdit* editor = ActiveEditor();
    return editor && editor->CanRedo();
}

void CListOpenFilesDlg::RefreshActiveEditor() {
    if (ExtEdit* editor = ActiveEditor()) editor->Refresh();
}

void CListOpenFilesDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void CListOpenFilesDlg::mousePressEvent(QMouseEvent* event) {
    // A click on the strip's own area (beside the buttons) picks a tab too.
    if (tabs_.geometry().contains(event->position().toPoint())) {
        // The strip compares the position with its tabs' rectangles, so it has to be given in the
        // strip's coordinates.
        QMouseEvent inner(event->type(), tabs_.mapFrom(this, event->position()), event->globalPosition(),
                          event->button(), event->buttons(), event->modifiers());
        // sendEvent delivers at once and does not take the event over, so a local object will do
        // and the active index is already up to date on the next line.
        QApplication::sendEvent(&tabs_, &inner);
        text_.ShowEditor(tabs_.GetActiveIndex());
    }
}
