#include "app/calculator/calculatorpane.h"

#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/tervalondlg.h"
#include "foundation/threadlock.h"
#include "funclib/clcoverflowerror.h"
#include "numbers/byteform.h"
#include "numbers/xvariable.h"
#include "platform/handoff.h"
#include "platform/codepage.h"
#include "platform/threads.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/evalcontext.h"
#include "script/runvariables.h"

namespace WindowClassesInterface {

namespace {

QString Qt16(const std::u16string& text) { return QString::fromStdU16String(text); }

// The reasons of the recorded errors, one a line, without the words about a
// script line (a formula has none).
QString Reasons(const CalcErrorList& errors) {
    QStringList lines;
    for (int32_t i = 0; i < errors.ErrorCount(); ++i) {
        const std::string reason = errors.ErrorReason(static_cast<size_t>(i));
        if (!reason.empty()) lines.append(Qt16(tv::platform::ToWide(reason)));
    }
    lines.removeDuplicates();
    return lines.join(QLatin1Char('\n'));
}

// The warnings, one a line, each after the name of the function that gave
// it ("arcsin: the argument must lie between -1 and 1; ...").
QString WarningTexts(const CalcErrorList& errors) {
    QStringList lines;
    const std::vector<CalcErrorList::RecordView> records = errors.Warnings();
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string text = errors.FormatWarning(i);
        if (text.empty()) continue;
        QString line = Qt16(tv::platform::ToWide(text));
        if (records[i].name && !records[i].name->empty())
            line = Qt16(tv::platform::ToWide(*records[i].name)) + QStringLiteral(": ") + line;
        lines.append(line);
    }
    lines.removeDuplicates();
    return lines.join(QLatin1Char('\n'));
}

// What a variable holds, exactly: its byte form, or its text for a value
// without one. Two equal forms mean the calculation left it as it was.
std::string FormOf(const XVariableItem& item) {
    std::vector<uint8_t> form;
    if (tv::byteform::WriteItem(item, form)) return std::string(form.begin(), form.end());
    return "text:" + item.GetText();
}

// Texts of section "main", list "window".
constexpr int kTextInputGroup = 50;
constexpr int kTextCalculate = 51;
constexpr int kTextResultGroup = 52;
// Texts of section "run".
constexpr int kTextWorking = 2;
constexpr int kTextCancel = 3;
constexpr int kTextCancelled = 4;
constexpr int kTextNoValue = 5;
constexpr int kTextNoThread = 7;
constexpr int kTextOverflow = 8;
constexpr int kTextWaitingForRun = 9;
constexpr int kTextRunCopy = 10;
constexpr int kTextKeptLocal = 11;

}  // namespace

// What the pane and its calculation thread share. The thread keeps it alive
// as long as it runs, so a pane closed during a long formula never leaves
// the thread with a dangling context.
struct CalculatorPane::Shared {
    EvaluationContext context;
    // The variables of the calculation under way, which the window thread
    // sets up before the thread starts and takes back after it has
    // answered: the last run's table lent to the context (lent, and the
    // number of that run), or the copy asked of a running script.
    bool lent = false;
    uint64_t lentRun = 0;
    std::shared_ptr<RunVariablesRequest> request;  // (under mutex)
    // What the calculator assigned while the run numbered localRun runs:
    // laid over every copy of that run's variables.
    VariableList local;
    uint64_t localRun = 0;
    std::mutex mutex;
    std::condition_variable finished;
    bool running = false;
    CalculatorPane* pane = nullptr;  // null once the pane is gone (under mutex)
    std::unique_ptr<tv::platform::PlatformThread> thread;
    bool letGo = false;  // the pane closed without waiting for the thread (under mutex)
};

namespace {

// Calculations whose pane closed before they left: they still use the
// engine, so its shutdown waits for them.
struct LetGoCalculations {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    // Their threads, joined once they have ended.
    std::vector<std::unique_ptr<tv::platform::PlatformThread>> threads;
};

LetGoCalculations& LetGo() {
    // Never destroyed: a calculation that did not leave in time must not be
    // joined by the program's exit.
    static auto* letGo = new LetGoCalculations;
    return *letGo;
}

}  // namespace

bool CalculatorPane::WaitForCalculationsLetGo(int timeoutMs) {
    LetGoCalculations& letGo = LetGo();
    std::vector<std::unique_ptr<tv::platform::PlatformThread>> ended;
    {
        std::unique_lock<std::mutex> lock(letGo.mutex);
        if (!letGo.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return letGo.running == 0; }))
            return false;
        ended.swap(letGo.threads);
    }
    for (auto& thread : ended) thread->Join();
    return true;
}

CalculatorPane::CalculatorPane(QWidget* parent) : QWidget(parent), shared_(std::make_shared<Shared>()) {
    setObjectName(QStringLiteral("calculator"));
    shared_->pane = this;
    inputGroup_ = new QGroupBox(this);
    inputGroup_->setObjectName(QString::number(kInputGroup));
    formula_ = new QLineEdit(this);
    formula_->setObjectName(QString::number(kFormulaEdit));
    calculate_ = new QPushButton(this);
    calculate_->setObjectName(QString::number(kCalculateButton));
    // Enter in the formula presses it.
    calculate_->setDefault(true);
    connect(calculate_, &QPushButton::clicked, this, &CalculatorPane::Calculate);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("calc_cancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &CalculatorPane::Cancel);
    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("calc_busy"));
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("calc_status"));
    // A note on a running script's variables takes two lines.
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    resultGroup_ = new QGroupBox(this);
    resultGroup_->setObjectName(QString::number(kResultGroup));
    result_ = new QPlainTextEdit(this);
    result_->setObjectName(QString::number(kResultEdit));
    result_->setReadOnly(true);
    result_->installEventFilter(this);
    result_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(24);
    result_->setFont(font);
    // The groups lie behind the controls they frame.
    inputGroup_->lower();
    resultGroup_->lower();

    LangWindow texts;
    texts.LoadTexts(u"run", u"window");
    LoadTexts(u"main", u"window");
    inputGroup_->setTitle(Qt16(GetText(kTextInputGroup)));
    calculate_->setText(Qt16(GetText(kTextCalculate)));
    resultGroup_->setTitle(Qt16(GetText(kTextResultGroup)));
    cancel_->setText(Qt16(texts.GetText(kTextCancel)));
    SetWorking(false);
}

CalculatorPane::~CalculatorPane() {
    std::unique_ptr<tv::platform::PlatformThread> thread;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->pane = nullptr;
        if (shared_->running) {
            shared_->context.Cancel();
            if (shared_->request) shared_->request->Abandon();
            // A cancelled formula leaves at its next step; should one not,
            // the thread finishes on its own, the shared state goes with it,
            // and the program's end waits for it and joins it.
            if (!shared_->finished.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs),
                                            [this] { return !shared_->running; })) {
                shared_->letGo = true;
                std::lock_guard<std::mutex> count(LetGo().mutex);
                ++LetGo().running;
                if (shared_->thread) LetGo().threads.push_back(std::move(shared_->thread));
                return;
            }
        }
        thread = std::move(shared_->thread);
        // The answer will not be taken: the last run's variables go back now.
        if (shared_->lent) ReturnLastRunVariables(shared_->context.Variables(), shared_->lentRun);
        shared_->lent = false;
    }
    // Joined here, so the thread never ends up joining itself.
    if (thread) thread->Join();
}

void CalculatorPane::SetWorking(bool working) {
    working_ = working;
    // The status line takes the busy bar's place when there is none.
    if (laidOut_) Layout(width_, height_);
    calculate_->setEnabled(!working);
    cancel_->setVisible(working);
    cancel_->setEnabled(working);
    busy_->setVisible(working);
    if (working) {
        LangWindow texts;
        texts.LoadTexts(u"run", u"window");
        status_->setText(Qt16(texts.GetText(kTextWorking)));
    }
}

namespace {

// On the calculation thread: the copy of the running script's variables
// becomes the context's table, with what the calculator assigned during
// that run laid over it. The forms of the variables as they then stand go
// to before. False when the request was abandoned (Cancel).
bool TakeRunCopy(RunVariablesRequest& request, VariableList& table, const VariableList& local,
                 std::vector<std::pair<std::string, std::string>>& before) {
    std::unique_ptr<VariableList> copy = request.Wait();
    if (!copy) return false;
    table.Clear();
    table.SwapItems(*copy);
    for (int32_t i = 0; i < local.Count(); ++i) {
        const XVariableItem* item = local.ItemAt(i);
        if (!item || !item->name) continue;
        if (table.FindItem(item->name, true))
            table.SetItem(item->name, *item);
        else
            table.AddItem(item->name, item);
    }
    before.clear();
    for (int32_t i = 0; i < table.Count(); ++i)
        if (const XVariableItem* item = table.ItemAt(i); item && item->name)
            before.emplace_back(item->name, FormOf(*item));
    return true;
}

// After a calculation on such a copy: every variable it made or changed is
// kept in local, to be laid over the run's next copies.
void KeepLocalAssignments(const VariableList& table, const std::vector<std::pair<std::string, std::string>>& before,
                          VariableList& local) {
    for (int32_t i = 0; i < table.Count(); ++i) {
        const XVariableItem* item = table.ItemAt(i);
        if (!item || !item->name) continue;
        const std::string form = FormOf(*item);
        bool same = false;
        for (const auto& [name, was] : before)
            if (name == item->name) {
                same = was == form;
                break;
            }
        if (same) continue;
        if (local.FindItem(item->name, true))
            local.SetItem(item->name, *item);
        else
            local.AddItem(item->name, item);
    }
}

// On the calculation thread: the formula text calculated in context, on a
// copy of a running script's variables when request is set (what it
// assigns is kept in local).
CalculatorPane::Answer CalculateFormula(EvaluationContext& context, const std::string& text,
                                        const std::shared_ptr<RunVariablesRequest>& request, VariableList& local) {
    using Outcome = CalculatorPane::Outcome;
    CalculatorPane::Answer answer;
    try {
        std::vector<std::pair<std::string, std::string>> before;
        if (request && !TakeRunCopy(*request, context.Variables(), local, before)) {
            answer.outcome = Outcome::Cancelled;
            return answer;
        }
        answer.runCopy = request != nullptr;
        std::unique_ptr<EquationItem> formula;
        {
            ThreadLockGuard guard(MainLock, LockCritical);
            formula = std::make_unique<EquationItem>();
        }
        if (!context.Load(*formula, text)) {
            // Why it does not read: the loader's error, or its
            // recorded one.
            answer.outcome = Outcome::NotParsed;
            answer.text = Reasons(context.Errors());
            if (answer.text.isEmpty()) {
                const int32_t code = formula->errorCode != 0 ? formula->errorCode : CalcErrorList::kErrorStatement;
                answer.text =
                    Qt16(tv::platform::ToWide(context.Errors().CodeReason(code, formula->Rare().errorDetail)));
            }
        } else {
            std::unique_ptr<XVariableItem> value = context.Evaluate(*formula);
            const QString shown = value ? Qt16(tv::platform::ToWide(value->GetText())) : QString();
            if (context.Cancelled()) {
                answer.outcome = Outcome::Cancelled;
            } else if (context.Errors().ErrorCount() > 0) {
                // A value made while errors were recorded (1/0 gives
                // 0) is no result: the errors say what went wrong.
                answer.outcome = Outcome::NoValue;
                answer.text = Reasons(context.Errors());
            } else if (value && !shown.isEmpty()) {
                answer.outcome = Outcome::Value;
                answer.text = shown;
                answer.warnings = WarningTexts(context.Errors());
            } else {
                // No value (ln(0) gives the undefined number): the
                // warnings say why.
                answer.outcome = Outcome::NoValue;
                answer.text = WarningTexts(context.Errors());
            }
        }
        if (request && !context.Cancelled()) KeepLocalAssignments(context.Variables(), before, local);
    } catch (const clcoverflow_error&) {
        answer.outcome = Outcome::Failed;
        answer.overflow = true;
    } catch (...) {
        answer.outcome = context.Cancelled() ? Outcome::Cancelled : Outcome::Failed;
    }
    return answer;
}

}  // namespace

std::shared_ptr<RunVariablesRequest> CalculatorPane::PrepareCalculation() {
    Shared& shared = *shared_;
    std::lock_guard<std::mutex> lock(shared.mutex);
    // The previous calculation has answered; its thread is ending.
    if (shared.thread) {
        shared.thread->Join();
        shared.thread.reset();
    }
    shared.context.ResetCancel();
    // print and showvar of a formula reach the report and the variables
    // list, as from a script.
    if (auto* main = qobject_cast<CTervalonDlg*>(window())) shared.context.SetOutputWindow(main->WindowId());
    // The script's variables: a copy of a running script's, or the last
    // run's own table, lent until the answer comes.
    std::shared_ptr<RunVariablesRequest> request = RequestRunVariables();
    shared.request = request;
    shared.lent = false;
    if (request) {
        const uint64_t run = LastRunNumber();
        if (shared.localRun != run) {
            shared.local.Clear();
            shared.localRun = run;
        }
    } else {
        // What was assigned during a run that has ended goes with it.
        shared.local.Clear();
        shared.localRun = 0;
        shared.lent = LendLastRunVariables(shared.context.Variables(), &shared.lentRun);
    }
    shared.running = true;
    return request;
}

void CalculatorPane::HandBack(std::shared_ptr<Shared>& shared, const Answer& answer) {
    bool letGo = false;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->pane) {
            QPointer<CalculatorPane> pane(shared->pane);
            QMetaObject::invokeMethod(shared->pane, tv::platform::HandOver([pane, answer] {
                                          if (pane) pane->OnCalculated(answer);
                                      }),
                                      Qt::QueuedConnection);
        }
        shared->running = false;
        letGo = shared->letGo;
        shared->finished.notify_all();
    }
    if (!letGo) return;
    // The pane is gone: what the calculation holds (its context) goes
    // here, before the engine's shutdown may go on.
    shared.reset();
    LetGoCalculations& calculations = LetGo();
    std::lock_guard<std::mutex> count(calculations.mutex);
    --calculations.running;
    calculations.ended.notify_all();
}

void CalculatorPane::NoThread() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->running = false;
        if (shared_->request) shared_->request->Abandon();
        shared_->request.reset();
        if (shared_->lent) ReturnLastRunVariables(shared_->context.Variables(), shared_->lentRun);
        shared_->lent = false;
    }
    SetWorking(false);
    LangWindow texts;
    texts.LoadTexts(u"run", u"window");
    outcome_ = Outcome::Failed;
    status_->setText(Qt16(texts.GetText(kTextNoThread)));
}

void CalculatorPane::Calculate() {
    if (working_) return;
    const std::string text = tv::platform::FromWide(formula_->text().toStdU16String());
    std::shared_ptr<Shared> shared = shared_;
    std::shared_ptr<RunVariablesRequest> request = PrepareCalculation();
    // The field shows only what this calculation gives: nothing while it
    // works, nothing when it is cancelled.
    result_->clear();
    SetWorking(true);
    if (request) {
        LangWindow texts;
        texts.LoadTexts(u"run", u"window");
        status_->setText(Qt16(texts.GetText(kTextWaitingForRun)));
    }
    auto thread = std::make_unique<tv::platform::PlatformThread>();
    const bool started = thread->Start(
        [shared, text, request]() mutable {
            const Answer answer = CalculateFormula(shared->context, text, request, shared->local);
            HandBack(shared, answer);
        },
        kThreadStack);
    if (!started) {
        NoThread();
        return;
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->thread = std::move(thread);
}

void CalculatorPane::Cancel() {
    if (!working_) return;
    shared_->context.Cancel();
    // A calculation still waiting for a running script's variables stops
    // waiting.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->request) shared_->request->Abandon();
}

void CalculatorPane::OnCalculated(const Answer& answer) {
    SetWorking(false);
    outcome_ = answer.outcome;
    // The last run's variables go back where they came from; a run begun
    // meanwhile has variables of its own, and these stay here.
    bool keptLocal = false;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->request.reset();
        if (shared_->lent && !ReturnLastRunVariables(shared_->context.Variables(), shared_->lentRun)) keptLocal = true;
        shared_->lent = false;
    }
    variables_ = answer.runCopy ? Variables::RunCopy : keptLocal ? Variables::KeptLocal : Variables::LastRun;
    LangWindow texts;
    texts.LoadTexts(u"run", u"window");
    // Whether what was assigned reached the script's variables.
    const QString where = answer.runCopy ? Qt16(texts.GetText(kTextRunCopy))
                          : keptLocal    ? Qt16(texts.GetText(kTextKeptLocal))
                                         : QString();
    // A failed evaluation says why in the result field itself, where the
    // reader looks for the result, and so do a value's warnings, below it.
    switch (answer.outcome) {
        case Outcome::Value:
            result_->setPlainText(answer.warnings.isEmpty() ? answer.text
                                                            : answer.text + QLatin1Char('\n') + answer.warnings);
            status_->setText(where);
            break;
        case Outcome::NotParsed:
        case Outcome::NoValue:
            result_->setPlainText(answer.text.isEmpty() ? Qt16(texts.GetText(kTextNoValue)) : answer.text);
            status_->setText(where);
            break;
        case Outcome::Failed:
            result_->setPlainText(Qt16(texts.GetText(answer.overflow ? kTextOverflow : kTextNoValue)));
            status_->setText(where);
            break;
        case Outcome::Cancelled:
            status_->setText(Qt16(texts.GetText(kTextCancelled)));
            break;
        case Outcome::None:
            break;
    }
}

bool CalculatorPane::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+C in the result copies its selection: the key is the result's,
    // not the main window's Copy command (which copies from the script).
    if (watched == result_ && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CalculatorPane::Layout(int width, int height) {
    laidOut_ = true;
    width_ = width;
    height_ = height;
    inputGroup_->setGeometry(10, 10, std::max(width - 60, 0), 120);
    const int h = inputGroup_->contentsRect().height();
    formula_->setGeometry(30, 30, std::max(width - 90, 0), 30);
    calculate_->setGeometry(width - 140, 80, 80, 30);
    cancel_->setGeometry(width - 230, 80, 80, 30);
    busy_->setGeometry(30, 84, 160, 22);
    // Under the formula, left of Calculate; while working, between the busy
    // bar and Cancel.
    const int statusLeft = working_ ? 200 : 30;
    const int statusRight = working_ ? width - 240 : width - 150;
    status_->setGeometry(statusLeft, 64, std::max(statusRight - statusLeft, 0), 62);
    resultGroup_->setGeometry(10, h + 20, std::max(width - 60, 0), std::max(height - h - 60, 0));
    result_->setGeometry(30, h + 80, std::max(width - 80, 0), std::max(height - h - 160, 0));
}

}  // namespace WindowClassesInterface
