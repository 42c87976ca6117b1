// CalculatorPane: the one-line calculator of the calculator page. The user
// types a formula (1232) and presses Calculate (1233); the result edit
// (1237) shows the value's text, or, when the formula does not read or its
// evaluation fails, the reason (the error or warning texts); it is empty
// while a calculation works and after one is cancelled, so no earlier
// result stands as this one's. Enter in the formula calculates; Ctrl+C
// copies what is selected in the result.
//
// A formula is evaluated in the pane's own evaluation context (its own
// error list and cancel flag) on a calculation thread of its own, never on
// the window thread: while it works the pane says so, and Cancel stops it
// at the next operator or kernel step. Its variables are the script's
// (script/runvariables.h): while no script runs, the variables the last
// run left, lent to the calculation and given back, so that an assignment
// here changes them as a script statement would; while a script runs, a
// copy the run makes between two statements, with what the calculator
// assigned during that run on top (those assignments stay in the
// calculator until the run ends, and the status line says so). A value
// outside a function's domain, or any other warning, is shown in the
// result field with the reason.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "settings/langwindow.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class EvaluationContext;
class RunVariablesRequest;

namespace WindowClassesInterface {

class CalculatorPane : public QWidget, public LangWindow {
    Q_OBJECT
public:
    // Control ids.
    static constexpr int kInputGroup = 1235;
    static constexpr int kFormulaEdit = 1232;
    static constexpr int kCalculateButton = 1233;
    static constexpr int kResultGroup = 1236;
    static constexpr int kResultEdit = 1237;
    // Stack of the calculation thread: the kernels recurse, as on the
    // script worker.
    static constexpr size_t kThreadStack = size_t{64} << 20;
    // How long closing the pane waits for a cancelled calculation to leave
    // before it lets the thread finish on its own.
    static constexpr int kCloseWaitMs = 2000;

    // How long the program's end waits for calculations that a closed pane
    // let go before the engine they use is taken down.
    static constexpr int kEndWaitMs = 30000;

    explicit CalculatorPane(QWidget* parent = nullptr);
    ~CalculatorPane() override;

    // Waits until every calculation a closed pane let go has ended (they
    // were cancelled, so each leaves at its next step) and joins their
    // threads; false when one is still running after timeoutMs. Called
    // before the engine shuts down.
    static bool WaitForCalculationsLetGo(int timeoutMs = kEndWaitMs);

    // Starts the calculation of the formula edit's text; nothing while one
    // is still working.
    void Calculate();
    // Asks the working calculation to stop.
    void Cancel();
    bool Working() const { return working_; }

    // What the last calculation ended with (for the status line and tests).
    enum class Outcome { None, Value, NotParsed, NoValue, Cancelled, Failed };
    Outcome LastOutcome() const { return outcome_; }

    // Places the controls for a pane of width x height pixels.
    void Layout(int width, int height);

    QLineEdit* FormulaEdit() const { return formula_; }
    QPushButton* CalculateButton() const { return calculate_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPlainTextEdit* ResultEdit() const { return result_; }
    QLabel* StatusLine() const { return status_; }
    QProgressBar* BusyBar() const { return busy_; }

    // What the calculation thread hands back.
    struct Answer {
        Outcome outcome = Outcome::None;
        QString text;      // the value's text, or the reason it has none
        QString warnings;  // the warnings of a value
        bool overflow = false;
        bool runCopy = false;  // worked on a copy of a running script's variables
    };

    // How the last calculation met the script's variables.
    enum class Variables { None, LastRun, RunCopy, KeptLocal };
    Variables LastVariables() const { return variables_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shared;
    void OnCalculated(const Answer& answer);
    void SetWorking(bool working);
    // Calculate's steps. Sets up the shared state under its lock (the last
    // thread joined, the script's variables lent or asked for) and marks it
    // running; the request for a running script's copy, or null.
    std::shared_ptr<RunVariablesRequest> PrepareCalculation();
    // On the calculation thread: the answer posted to the pane, if there
    // still is one. The thread's hold on shared is dropped here when the
    // pane let the calculation go, before the engine's shutdown may go on.
    static void HandBack(std::shared_ptr<Shared>& shared, const Answer& answer);
    // The thread did not start: the variables go back, the pane says so.
    void NoThread();

    QGroupBox* inputGroup_ = nullptr;
    QLineEdit* formula_ = nullptr;
    QPushButton* calculate_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QGroupBox* resultGroup_ = nullptr;
    QPlainTextEdit* result_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* busy_ = nullptr;
    std::shared_ptr<Shared> shared_;
    bool working_ = false;
    Outcome outcome_ = Outcome::None;
    Variables variables_ = Variables::None;
    // The size of the last layout.
    bool laidOut_ = false;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace WindowClassesInterface
