#include "app/monitor/executionmonitor.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/maintab1.h"
#include "app/qtbridges.h"
#include "app/run/runcontroller.h"
#include "app/tervalonapp.h"
#include "app/tervalondlg.h"
#include "digits/digitkernels.h"
#include "digits/threadlevels.h"
#include "digits/threadpool.h"
#include "foundation/cxallocator.h"
#include "foundation/threadlock.h"
#include "platform/appmessages.h"
#include "platform/codepage.h"
#include "platform/windowregistry.h"
#include "script/scriptrun.h"

namespace WindowClassesInterface {

namespace {

QString Qt16(const std::u16string& text) { return QString::fromStdU16String(text); }
QString FromAnsi(const std::string& text) { return Qt16(tv::platform::ToWide(text)); }

// A script's text as the report and the variables list show it: a zero byte
// (which a table cell or a \0 escape puts into a text) as the symbol for
// null, U+2400, so that it is seen, and never taken for the two characters
// backslash and zero, which a text may hold as well.
constexpr QChar kZeroByteMark(0x2400);
QString ShownText(const std::string& text) { return FromAnsi(text).replace(QChar(u'\0'), kZeroByteMark); }

// Texts of section "main", list "window".
constexpr int kTextViewButtons[4] = {2, 3, 28, 29};
constexpr int kTextVariableColumns[2] = {4, 5};
constexpr int kTextStackColumns[4] = {16, 17, 34, 35};
constexpr int kTextThreadColumns[3] = {30, 31, 32};
constexpr int kTextMainThread = 37;
constexpr int kTextScriptThread = 38;
constexpr int kTextGraphThread = 36;
constexpr int kTextPoolThread = 33;
constexpr int kTextMenuItems[3] = {25, 26, 27};
// Commands of the variables list's context menu (the main window's).
constexpr int kMenuCommands[3] = {32894, 32895, 32896};
// Texts of the error collector (window "errmsg") around the line number of
// its report lines.
constexpr int32_t kReportLineBefore = 0;
constexpr int32_t kReportLineAfter = 1;
constexpr int32_t kReportWarningStart = 10;
constexpr int32_t kReportLineWord = 11;
constexpr int32_t kReportErrorStart = 17;

// Level code -> text index.
struct LevelText {
    int32_t code;
    int text;
};
constexpr LevelText kLevelTexts[] = {{2, 18}, {5, 19}, {7, 20}, {8, 21}, {9, 22}, {10, 23}, {15, 24},
                                     {tv::digits::kLevelExponential, 39}};
// The done column: the steps done of those planned ("% of % steps"), or,
// for a level that counts no steps, its own figures ("% of %").
constexpr int kTextDoneSteps = 43;
constexpr int kTextDoneOf = 53;

// Lock slots of the fixed rows of the thread view: the main thread, the
// script worker, the graph window's queue thread.
constexpr int kMainSlot = 0;
constexpr int kWorkerSlot = 1;
constexpr int kGraphSlot = 2;
// Row of the graph thread, whose kernel columns the end of a run clears.
constexpr int kGraphRow = 2;
// Row of the script worker, the one the stack view shows first.
constexpr int kWorkerRow = 1;
// Row (and shown number) of the first pool thread.
constexpr int kFirstPoolRow = 3;

ThreadLevelsContext* CurrentLevels() { return g_pDigitKernels ? g_pDigitKernels->GetThreadLevels() : nullptr; }

QTreeWidget* MakeList(QWidget* parent, int id, int columns) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::number(id));
    list->setColumnCount(columns);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAllColumnsShowFocus(true);
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->header()->setStretchLastSection(false);
    return list;
}

// Each column as wide as its header and the rows in view, and the last one
// wider by what the pane has left: nothing is cut while the pane has room,
// and a narrow pane scrolls to the rest.
void FitColumns(QTreeWidget& list) {
    const int columns = list.columnCount();
    if (columns <= 0) return;
    std::vector<int> widths(static_cast<size_t>(columns));
    int total = 0;
    // (The view's measure of a column's rows is public as the item view's.)
    const QAbstractItemView& view = list;
    for (int c = 0; c < columns; ++c) {
        const int wanted = std::max(list.header()->sectionSizeHint(c), view.sizeHintForColumn(c));
        widths[static_cast<size_t>(c)] = wanted;
        total += wanted;
    }
    const int room = list.viewport()->width();
    if (total < room) widths.back() += room - total;
    for (int c = 0; c < columns; ++c)
        if (list.columnWidth(c) != widths[static_cast<size_t>(c)]) list.setColumnWidth(c, widths[static_cast<size_t>(c)]);
}

}  // namespace

ExecutionMonitor::ExecutionMonitor(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("monitor"));
    report_ = new QPlainTextEdit(this);
    report_->setObjectName(QString::number(kReportEdit));
    report_->setReadOnly(true);
    report_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Nobody edits the report: a run's lines keep no undo record.
    report_->setUndoRedoEnabled(false);
    // A double click on an error or warning line leads to its script line.
    report_->viewport()->installEventFilter(this);
    for (int k = 0; k < 4; ++k) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::number(kViewButtons[k]));
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QPushButton::clicked, this, [this, k] { SetView(k); });
        buttons_[static_cast<size_t>(k)] = button;
    }
    variables_ = MakeList(this, kVariablesList, 2);
    variables_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(variables_, &QWidget::customContextMenuRequested, this, &ExecutionMonitor::OnVariablesContextMenu);
    stack_ = MakeList(this, kStackList, 4);
    threads_ = MakeList(this, kThreadList, 3);
    // The columns follow the pane's width.
    for (QTreeWidget* list : {variables_, stack_, threads_}) list->viewport()->installEventFilter(this);
    combo_ = new QComboBox(this);
    combo_->setObjectName(QString::number(kThreadCombo));
    combo_->setEditable(false);
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("170"));
    for (int k = 0; k < 3; ++k) {
        QAction* item = menu_->addAction(QString());
        item->setObjectName(QString::number(kMenuCommands[k]));
        const int command = kMenuCommands[k];
        // The commands belong to the main window, which listens.
        connect(item, &QAction::triggered, this, [this, command] { emit commandRequested(command); });
    }
    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &ExecutionMonitor::OnTimer);

    LoadTexts(u"main", u"window");
    for (int k = 0; k < 4; ++k) buttons_[static_cast<size_t>(k)]->setText(Qt16(GetText(kTextViewButtons[k])));
    // Until the first show only the report is there.
    for (QWidget* w : std::initializer_list<QWidget*>{variables_, stack_, threads_, combo_}) w->hide();
    windowId_ = tv::app::RegisterWindow(this, tv::platform::WindowKind::Dialog);
}

ExecutionMonitor::~ExecutionMonitor() { tv::app::UnregisterWindow(windowId_); }

QPushButton* ExecutionMonitor::ViewButton(int view) const {
    return view >= 0 && view < 4 ? buttons_[static_cast<size_t>(view)] : nullptr;
}

bool ExecutionMonitor::TimerRunning() const { return timer_->isActive(); }

int ExecutionMonitor::SlotOfRow(int row) const {
    return row >= 0 && static_cast<size_t>(row) < slots_.size() ? slots_[static_cast<size_t>(row)] : -1;
}

QString ExecutionMonitor::LevelName(int32_t code) const {
    for (const LevelText& level : kLevelTexts)
        if (level.code == code) return Qt16(GetText(level.text));
    return QString::number(code);
}

// ---- first show -----------------------------------------------------------------------------

void ExecutionMonitor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!initialised_) Initialise();
}

void ExecutionMonitor::Initialise() {
    if (initialised_) return;
    SetView(0);
    QStringList headers;
    for (int t : kTextVariableColumns) headers << Qt16(GetText(t));
    variables_->setHeaderLabels(headers);
    headers.clear();
    for (int t : kTextStackColumns) headers << Qt16(GetText(t));
    stack_->setHeaderLabels(headers);
    headers.clear();
    for (int t : kTextThreadColumns) headers << Qt16(GetText(t));
    threads_->setHeaderLabels(headers);
    for (int k = 0; k < 3; ++k) menu_->actions()[k]->setText(Qt16(GetText(kTextMenuItems[k])));
    if (auto* page = qobject_cast<CMainTab1*>(parentWidget())) page->RefreshActiveEditor();
    FillThreadRows();
    for (QTreeWidget* list : {variables_, stack_, threads_}) FitColumns(*list);
    initialised_ = true;
}

void ExecutionMonitor::FillThreadRows() {
    threads_->clear();
    combo_->clear();
    slots_.clear();
    // Column 1 numbers the rows' threads 0, 1, 2 and 3 + i for pool thread
    // i; the lock slot a row's thread holds is kept apart (slots_).
    auto addRow = [this](const QString& name, int number, int slot) {
        auto* row = new QTreeWidgetItem(threads_);
        row->setText(0, name);
        row->setText(1, QString::number(number));
        combo_->addItem(name);
        slots_.push_back(slot);
    };
    addRow(Qt16(GetText(kTextMainThread)), 0, kMainSlot);
    addRow(Qt16(GetText(kTextScriptThread)), 1, kWorkerSlot);
    addRow(Qt16(GetText(kTextGraphThread)), 2, kGraphSlot);
    // Pool thread i holds lock slot firstPoolSlot + i.
    if (g_pDigitKernels && g_pDigitKernels->poolCreated && g_pDigitKernels->ThreadPool()) {
        const int count = g_pDigitKernels->ThreadPool()->PoolThreadCount();
        const int first = g_pDigitKernels->firstPoolSlot;
        for (int i = 0; i < count; ++i)
            addRow(Qt16(GetText(kTextPoolThread)) + QLatin1Char(' ') + QString::number(i), kFirstPoolRow + i,
                   first + i);
    }
    // The script thread: the levels of a run are what the view is for (the
    // graph queue thread, the row after it, runs no kernels).
    combo_->setCurrentIndex(kWorkerRow);
}

// ---- views ----------------------------------------------------------------------------------

void ExecutionMonitor::SetView(int view) {
    if (view < 0 || view > 3) return;
    view_ = view;
    for (int k = 0; k < 4; ++k) buttons_[static_cast<size_t>(k)]->setChecked(k == view);
    report_->setVisible(view == 0);
    variables_->setVisible(view == 1);
    stack_->setVisible(view == 2);
    combo_->setVisible(view == 2);
    threads_->setVisible(view == 3);
    if (view >= 2) {
        if (!timer_->isActive()) timer_->start();
        // The view shows the levels as they stand at once, not only from the
        // timer's next tick on (a short kernel would be over by then).
        OnTimer();
    } else {
        timer_->stop();
    }
}

void ExecutionMonitor::OnTimer() {
    // Nothing has run yet: the views stay as the first show filled them.
    if (!CurrentLevels()) return;
    if (view_ == 2) RefreshStack();
    else if (view_ == 3) RefreshThreads();
}

void ExecutionMonitor::RefreshStack() {
    ThreadLevelsContext* levels = CurrentLevels();
    const int slot = SlotOfRow(combo_->currentIndex());
    if (!levels || slot < 0) return;
    const uint32_t thread = MainLock.GetSlotThread(slot);
    if (thread == 0 || !levels->HasThread(thread)) return;
    // A copy of the levels' values, taken under MainLock; nothing of the
    // thread's own stack is read after it.
    const std::vector<ThreadLevelSnapshot> copy = levels->GetLevels(thread);
    // The stack keeps the entries of closed levels for reuse: the open
    // depth says how many of them are levels now.
    const int depth = std::clamp(GetLevelDepth(thread), 0, static_cast<int>(copy.size()));
    while (stack_->topLevelItemCount() > depth) delete stack_->takeTopLevelItem(stack_->topLevelItemCount() - 1);
    while (stack_->topLevelItemCount() < depth) {
        auto* row = new QTreeWidgetItem(stack_);
        row->setText(0, QString::number(stack_->topLevelItemCount() - 1));
    }
    for (int i = 0; i < depth; ++i) {
        const ThreadLevelSnapshot& level = copy[static_cast<size_t>(i)];
        QTreeWidgetItem* row = stack_->topLevelItem(i);
        // The operation is known from the start; its progress only once the
        // kernel has said how far it has to go.
        row->setText(1, LevelName(level.code));
        if (level.total <= 0) {
            // No share of the work known: no progress (a row reused from an
            // earlier level must not keep that level's figures).
            row->setText(2, QString());
            row->setText(3, QString());
            continue;
        }
        const float part = static_cast<float>(level.done) / static_cast<float>(level.total) * 100.0f;
        row->setText(0, QString::number(i));
        row->setText(2, QString::number(static_cast<int64_t>(part)) + QLatin1Char('%'));
        // What the done figure counts: a kernel's figures are hundredths of
        // its steps, weighted by their work, so the done column names the
        // steps themselves; a level without steps shows its figures with
        // their whole.
        const bool steps = level.steps > 0;
        row->setText(3, FromAnsi(FillMarks(tv::platform::FromWide(GetText(steps ? kTextDoneSteps : kTextDoneOf)),
                                           {std::to_string(steps ? level.stepsDone : level.done),
                                            std::to_string(steps ? level.steps : level.total)})));
    }
    FitColumns(*stack_);
}

void ExecutionMonitor::RefreshThreads() {
    ThreadLevelsContext* levels = CurrentLevels();
    if (!levels) return;
    // Every thread that runs kernels shows the operation it is in: the pool
    // threads, and the script thread, which computes alone when no pool
    // thread is asked (a factorial's product).
    for (int row = 0; row < threads_->topLevelItemCount(); ++row) {
        const int slot = SlotOfRow(row);
        if (slot < 0) continue;
        const uint32_t thread = MainLock.GetSlotThread(slot);
        if (thread == 0 || !levels->HasThread(thread)) continue;
        const std::vector<ThreadLevelSnapshot> copy = levels->GetLevels(thread);
        if (GetLevelDepth(thread) > 0 && !copy.empty())
            threads_->topLevelItem(row)->setText(2, LevelName(copy.front().code));
    }
    FitColumns(*threads_);
}

intptr_t ExecutionMonitor::OnRunFinished(uintptr_t wparam, intptr_t lparam) {
    if (wparam != 0 || lparam != 0) return 0;
    if (QTreeWidgetItem* row = threads_->topLevelItem(kGraphRow)) {
        row->setText(1, QString());
        row->setText(2, QString());
    }
    // Nothing runs any more: no operation of the run stays listed, neither
    // a level of the stack view nor a thread's operation.
    for (int row = 0; row < threads_->topLevelItemCount(); ++row) threads_->topLevelItem(row)->setText(2, QString());
    stack_->clear();
    FitColumns(*threads_);
    FitColumns(*stack_);
    return 1;
}

int ExecutionMonitor::ScriptLineOfReportLine(const QString& text) {
    const CalcErrorList* errors = &ProgramRunErrors();
    auto word = [errors](int32_t index) {
        return QRegularExpression::escape(FromAnsi(errors->Text(index)).trimmed());
    };
    // The words of the error collector's report lines around a line number.
    // (A line of an included file has the file's words between the number
    // and the words after it.)
    const QString pattern = QStringLiteral("(?:(?:%1|%2)\\(%3\\s+(\\d+))|(?:%4\\s+(\\d+)\\s+(?:.*\\s)?%5)")
                                .arg(word(kReportErrorStart), word(kReportWarningStart), word(kReportLineWord),
                                     word(kReportLineBefore), word(kReportLineAfter));
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    if (!match.hasMatch()) return -1;
    const QString number = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    bool ok = false;
    const int line = number.toInt(&ok);
    return ok && line > 0 ? line : -1;
}

QString ExecutionMonitor::ScriptFileOfReportLine(const QString& text) {
    const int line = ScriptLineOfReportLine(text);
    if (line < 0) return QString();
    const CalcErrorList& errors = ProgramRunErrors();
    // The files this run named, as the report writes them after a line
    // number; the longest name that fits wins ("lib/a.tvns" over "a.tvns").
    QString found;
    int foundLength = -1;
    for (const auto& source : errors.NamedSources()) {
        const QString phrase = QString::number(line) + QLatin1Char(' ') +
                               FromAnsi(errors.FormatText(CalcErrorList::kTextLineOfFile, {source->shown}));
        if (text.contains(phrase) && phrase.size() > foundLength) {
            found = FromAnsi(source->path);
            foundLength = static_cast<int>(phrase.size());
        }
    }
    return found;
}

void ExecutionMonitor::ScheduleFit(QTreeWidget* list) {
    // Many rows change between two turns of the event loop (a loop of
    // showvar): the columns are fitted once after them.
    if (fitPending_.contains(list)) return;
    fitPending_.insert(list);
    QTimer::singleShot(0, this, [this, list] {
        fitPending_.remove(list);
        FitColumns(*list);
    });
}

bool ExecutionMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize)
        for (QTreeWidget* list : {variables_, stack_, threads_})
            if (watched == list->viewport()) FitColumns(*list);
    if (watched == report_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QTextCursor cursor = report_->cursorForPosition(mouse->position().toPoint());
        const QString text = cursor.block().text();
        const int line = ScriptLineOfReportLine(text);
        if (line > 0) {
            emit reportLineActivated(line, ScriptFileOfReportLine(text));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ExecutionMonitor::event(QEvent* event) {
    if (auto* message = dynamic_cast<tv::app::EngineMessageEvent*>(event)) {
        if (message->message.number == tv::platform::kMsgRunFinishedMonitor)
            message->result = OnRunFinished(message->message.wparam, message->message.lparam);
        return true;
    }
    return QWidget::event(event);
}

// ---- report -----------------------------------------------------------------------------------

bool ExecutionMonitor::AppendOutputText(const std::string& text) { return AppendLine(text, false); }

bool ExecutionMonitor::AppendPrintedLine(const std::string& text) { return AppendLine(text, true); }

bool ExecutionMonitor::AppendLine(const std::string& text, bool printed) {
    if (text.empty()) return false;
    try {
        return QueueOutputText(text, printed);
    } catch (const std::bad_alloc& e) {
        RunController::OnWindowOutOfMemory(dynamic_cast<const badmemory_alloc*>(&e) != nullptr);
        return false;
    }
}

bool ExecutionMonitor::QueueOutputText(const std::string& text, bool printed) {
    QString line = ShownText(text);
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    line.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!printed) pendingOthers_.push_back(pending_.size());
    try {
        pending_.append(line);
    } catch (...) {
        if (!printed) pendingOthers_.pop_back();
        throw;
    }
    ScheduleFlush();
    return true;
}

size_t ExecutionMonitor::DropPendingPrintedLines() {
    // The lines not inserted yet that the script did not print stay.
    QStringList kept;
    for (const qsizetype at : pendingOthers_)
        if (at >= pendingStart_) kept.append(pending_[at]);
    const size_t dropped = static_cast<size_t>(pending_.size() - pendingStart_) - static_cast<size_t>(kept.size());
    // What goes is destroyed at the next turns, a piece each: a million
    // lines would hold the window up.
    if (leftOut_.isEmpty())
        leftOut_.swap(pending_);
    else
        leftOut_.append(std::move(pending_));
    pending_ = std::move(kept);
    pendingStart_ = 0;
    pendingOthers_.clear();
    for (qsizetype i = 0; i < pending_.size(); ++i) pendingOthers_.push_back(i);
    ScheduleFlush();
    return dropped;
}

void ExecutionMonitor::ScheduleFlush() {
    if (flushQueued_) return;
    flushQueued_ = true;
    QTimer::singleShot(0, this, [this] { FlushSlice(); });
}

void ExecutionMonitor::FlushReport() {
    while (pendingStart_ < pending_.size()) FlushSlice();
}

void ExecutionMonitor::FlushSlice() {
    flushQueued_ = false;
    if (!leftOut_.isEmpty()) {
        leftOut_.remove(0, std::min<qsizetype>(leftOut_.size(), kLinesLeftOutPerTurn));
        if (!leftOut_.isEmpty()) ScheduleFlush();
    }
    if (pendingStart_ >= pending_.size()) return;
    try {
        AppendPending();
    } catch (const std::bad_alloc& e) {
        // The lines that did not fit go; the run that sent them ends.
        pending_.clear();
        pendingOthers_.clear();
        pendingStart_ = 0;
        RunController::OnWindowOutOfMemory(dynamic_cast<const badmemory_alloc*>(&e) != nullptr);
        return;
    }
    // The rest at the next turn of the event loop.
    if (pendingStart_ < pending_.size()) ScheduleFlush();
}

void ExecutionMonitor::AppendPending() {
    const auto start = std::chrono::steady_clock::now();
    QScrollBar* bar = report_->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    QTextCursor cursor(report_->document());
    cursor.movePosition(QTextCursor::End);
    bool empty = report_->document()->isEmpty();
    // Pieces of kLinesPerInsert lines, until every pending line is in or
    // the turn's time is spent.
    do {
        const qsizetype end = std::min(pending_.size(), pendingStart_ + kLinesPerInsert);
        QString block;
        for (qsizetype i = pendingStart_; i < end; ++i) {
            if (!empty) block += QLatin1Char('\n');
            block += pending_[i];
            empty = false;
        }
        pendingStart_ = end;
        cursor.insertText(block);
    } while (pendingStart_ < pending_.size() && std::chrono::steady_clock::now() - start < kInsertBudget);
    if (pendingStart_ >= pending_.size()) {
        pending_.clear();
        pendingOthers_.clear();
        pendingStart_ = 0;
    }
    // Follow the output unless the reader has scrolled back.
    if (atEnd) bar->setValue(bar->maximum());
}

QString ExecutionMonitor::ReportText() {
    FlushReport();
    return report_->toPlainText();
}

void ExecutionMonitor::ClearReport() {
    pending_.clear();
    pendingOthers_.clear();
    pendingStart_ = 0;
    report_->clear();
}

// ---- variables ----------------------------------------------------------------------------------

int ExecutionMonitor::FindVariableRow(const std::string& name) const {
    auto it = variableRows_.constFind(FromAnsi(name));
    return it == variableRows_.constEnd() ? -1 : it.value();
}

void ExecutionMonitor::OnVariableValue(const std::string& name, const std::string& value) {
    const QString key = FromAnsi(name);
    int row = FindVariableRow(name);
    QTreeWidgetItem* item;
    if (row < 0) {
        item = new QTreeWidgetItem(variables_);
        row = variables_->topLevelItemCount() - 1;
        variableRows_.insert(key, row);
    } else {
        item = variables_->topLevelItem(row);
    }
    item->setText(0, key);
    item->setText(1, ShownText(value));
    ScheduleFit(variables_);
}

void ExecutionMonitor::ClearVariables() {
    variables_->clear();
    variableRows_.clear();
}

void ExecutionMonitor::OnVariablesContextMenu(const QPoint& at) {
    // The request can come with the cursor already outside the list.
    const QPoint global = variables_->viewport()->mapToGlobal(at);
    const QRect rect(variables_->mapToGlobal(QPoint(0, 0)), variables_->size());
    if (!rect.contains(QCursor::pos()) && !rect.contains(global)) return;
    menu_->popup(global);
}

// ---- layout -------------------------------------------------------------------------------------

int ExecutionMonitor::ButtonsHeight() const { return 30; }

int ExecutionMonitor::ButtonWidth() const {
    int b = 0;
    for (QPushButton* button : buttons_) b = std::max(b, button->sizeHint().width() + 16);
    return std::max(b, 110);
}

int ExecutionMonitor::ButtonsWidth() const { return 4 * ButtonWidth() + 40; }

void ExecutionMonitor::LayoutViews(int width, int height) {
    // Where the row is wider than the pane (a small screen at a high scale
    // factor, longer words in another language) the buttons share out the
    // width there is, each whole, rather than the last one being cut.
    int b = ButtonWidth();
    if (ButtonsWidth() > width) b = std::max(kNarrowestViewButton, (width - (ButtonsWidth() - 4 * b)) / 4);
    const int xs[4] = {0, b + 10, 2 * b + 20, 3 * b + 40};
    for (int k = 0; k < 4; ++k) buttons_[static_cast<size_t>(k)]->setGeometry(xs[k], 0, b, ButtonsHeight());
    const int y1 = 40;
    const int h1 = std::max(height - y1, 0);
    variables_->setGeometry(0, y1, width, h1);
    report_->setGeometry(0, y1, width, h1);
    threads_->setGeometry(0, y1, width, h1);
    const int comboHeight = combo_->sizeHint().height();
    combo_->setGeometry(0, y1, width, comboHeight);
    stack_->setGeometry(0, y1 + comboHeight + 10, width, std::max(h1 - comboHeight - 10, 0));
}

}  // namespace WindowClassesInterface

bool AppendOutputText(const char* text) {
    if (!text || !*text) return false;
    if (tv::app::OnWindowThread()) {
        CTervalonApp* app = GetTervalonApp();
        if (!app || !app->m_pOutputWnd) return false;
        WindowClassesInterface::ExecutionMonitor* monitor = app->m_pOutputWnd->Monitor();
        return monitor && monitor->AppendOutputText(text);
    }
    // Off the window thread the window's pointers are not to be read: the
    // line goes to the main window by its id, behind the posted print lines.
    const std::vector<tv::platform::WindowId> mains =
        tv::platform::GetWindowRegistry().Ids(tv::platform::WindowKind::MainWindow);
    if (mains.empty()) return false;
    return tv::platform::PostToWindow(mains.front(), tv::platform::Message::With(tv::platform::kMsgOutputText,
                                                                                 tv::platform::OutputTextPayload{text}));
}
