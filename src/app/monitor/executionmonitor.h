// ExecutionMonitor: the lower part of the scripts page. A row of four
// check buttons switches between four views of one area:
//   0 report     (1043, edit 1005)  the run's print lines, errors, warnings
//   1 variables  (1045, list 1129)  name and last value of each showvar
//   2 stack      (1047, list 1131 + combo 1145) the kernel levels of the
//                chosen thread with their progress
//   3 threads    (1048, list 1133)  the program's threads and the kernel
//                each calculation-pool thread runs
// The main window appends to the report and fills the variables list from
// the run's messages; the monitor fills the stack and thread views itself
// from the thread levels, once a second while one of them is shown. The
// columns of the lists are as wide as their headers and texts, the last
// one taking what the pane has left (a narrow pane scrolls).
//
// The report collects appended lines and inserts them in pieces when the
// event loop comes round, a bounded time's worth at each turn, so a run
// that prints a million lines costs one insertion per piece, not a rewrite
// of the whole text per line, and keys and paints are answered between
// two turns.
#pragma once

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/messaging.h"
#include "settings/langwindow.h"

class QComboBox;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace WindowClassesInterface {

class ExecutionMonitor : public QWidget, public LangWindow {
    Q_OBJECT
public:
    // Control ids (objectName of each control).
    static constexpr int kReportEdit = 1005;
    static constexpr int kViewButtons[4] = {1043, 1045, 1047, 1048};
    static constexpr int kVariablesList = 1129;
    static constexpr int kStackList = 1131;
    static constexpr int kThreadList = 1133;
    static constexpr int kThreadCombo = 1145;
    // The refresh period of the stack and thread views.
    static constexpr int kRefreshMs = 1000;
    // The report takes in its pending lines in pieces of kLinesPerInsert
    // lines (a millisecond or two each), as many pieces at one turn of the
    // event loop as kInsertBudget allows, at least one: a key or a paint
    // waits no longer than that however long the report has grown.
    static constexpr int kLinesPerInsert = 256;
    static constexpr std::chrono::milliseconds kInsertBudget{8};
    // Lines left out by Stop destroyed at each turn, at most: a few
    // milliseconds' worth.
    static constexpr qsizetype kLinesLeftOutPerTurn = 16384;
    // The narrowest a view button gets on a narrow pane: a short word.
    static constexpr int kNarrowestViewButton = 60;

    explicit ExecutionMonitor(QWidget* parent = nullptr);
    ~ExecutionMonitor() override;

    // The id under which the run's end reaches the monitor.
    tv::platform::WindowId WindowId() const { return windowId_; }

    // Texts, columns, thread rows and view 0; the first show does it once.
    void Initialise();
    bool Initialised() const { return initialised_; }

    // ---- views ----
    void SetView(int view);
    int View() const { return view_; }
    // The refresh of the stack or thread view (the timer calls it).
    void OnTimer();
    bool TimerRunning() const;

    // ---- report ----
    // Appends a line (ANSI code page): false for an empty text. A line
    // break goes before it unless the report is empty.
    bool AppendOutputText(const std::string& text);
    // The same for a line the script printed, which DropPendingPrintedLines
    // may leave out while it waits to be inserted.
    bool AppendPrintedLine(const std::string& text);
    // Leaves out the printed lines appended and not yet in the report (the
    // other lines stay, in their order); their number.
    size_t DropPendingPrintedLines();
    // Inserts every line appended and not yet in the report.
    void FlushReport();
    // The whole report (pending lines included); lines end with "\n".
    QString ReportText();
    void ClearReport();

    // ---- variables ----
    // Row of the variable name (exact, case-sensitive), -1 when none.
    int FindVariableRow(const std::string& name) const;
    // Writes a showvar: one row per name, in the order of its first value.
    void OnVariableValue(const std::string& name, const std::string& value);
    void ClearVariables();

    // The run's end: clears the kernel columns of the graph-thread row, the
    // operation of every thread and the levels of the stack view.
    intptr_t OnRunFinished(uintptr_t wparam, intptr_t lparam);

    // The script line (from 1) that a report line names: "Error(line 3",
    // "Warning(line 3 ...", "In line 3 an error was found", in the words of
    // the current language; -1 when it names none.
    static int ScriptLineOfReportLine(const QString& text);
    // The full path of the included file that a report line of the last
    // run names after its line number; empty for a line of the main script.
    static QString ScriptFileOfReportLine(const QString& text);

    // ---- parts ----
    QPlainTextEdit* Report() const { return report_; }
    QTreeWidget* Variables() const { return variables_; }
    QTreeWidget* StackList() const { return stack_; }
    QTreeWidget* ThreadList() const { return threads_; }
    QComboBox* ThreadCombo() const { return combo_; }
    QPushButton* ViewButton(int view) const;
    QMenu* VariablesMenu() const { return menu_; }
    // The lock slot behind row / combo item i of the thread view (-1: none).
    int SlotOfRow(int row) const;
    // The name of a level code (the number itself for codes with no name).
    QString LevelName(int32_t code) const;

    // Places the buttons at y and the views below them, in a width x
    // height area of this widget.
    void LayoutViews(int width, int height);
    int ButtonsHeight() const;
    // The width of the row of view buttons (each as wide as the widest).
    int ButtonsWidth() const;

signals:
    // A double click on a report line that names a script line (an error
    // or warning line): line counts from 1, as the editor's gutter does;
    // file is the included file it names (full path), empty for the main
    // script.
    void reportLineActivated(int line, const QString& file);
    // A command of the variables list's context menu (Copy variable, Copy
    // value, Copy block), carried out by the main window.
    void commandRequested(int id);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // AppendOutputText and AppendPrintedLine: a lack of memory is caught
    // (the run that sent the text then ends).
    bool AppendLine(const std::string& text, bool printed);
    // The two halves of AppendLine and FlushReport, which catch a lack of
    // memory.
    bool QueueOutputText(const std::string& text, bool printed);
    // Inserts the pending lines for one turn of the event loop (FlushSlice,
    // at most kInsertBudget's worth) and asks for the next turn when more
    // wait.
    void ScheduleFlush();
    void FlushSlice();
    void AppendPending();
    int ButtonWidth() const;
    void FillThreadRows();
    void RefreshStack();
    void RefreshThreads();
    void OnVariablesContextMenu(const QPoint& at);
    // Fits a list's columns once the event loop comes round.
    void ScheduleFit(QTreeWidget* list);

    tv::platform::WindowId windowId_ = 0;
    QPlainTextEdit* report_ = nullptr;
    std::array<QPushButton*, 4> buttons_{};
    QTreeWidget* variables_ = nullptr;
    QTreeWidget* stack_ = nullptr;
    QTreeWidget* threads_ = nullptr;
    QComboBox* combo_ = nullptr;
    QMenu* menu_ = nullptr;
    QTimer* timer_ = nullptr;
    // Lines appended and not yet in the report: those from pendingStart_ on.
    QStringList pending_;
    qsizetype pendingStart_ = 0;
    // The lines of pending_ that the script did not print (the error
    // collector's, Stop's), by index: few, and kept when the printed ones
    // are left out.
    std::vector<qsizetype> pendingOthers_;
    // Lines left out, destroyed a piece at each turn of the event loop (a
    // run may leave out a million).
    QStringList leftOut_;
    bool flushQueued_ = false;
    QSet<QTreeWidget*> fitPending_;
    QHash<QString, int> variableRows_;
    std::vector<int> slots_;
    int view_ = 0;
    bool initialised_ = false;
};

}  // namespace WindowClassesInterface

// Appends a line to the report of the program's execution monitor. On the
// window thread it is written at once; from another thread it is posted to
// the main window, behind the print lines posted before it. False for an
// empty text or when there is no monitor.
bool AppendOutputText(const char* text);
