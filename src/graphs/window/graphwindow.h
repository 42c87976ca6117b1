// GraphWindow: the window in which formulas are plotted.
//
// The window keeps a scale, a list of graphs and a command queue. Every
// thread may ask for drawing (the window thread, the script worker through
// the graph built-ins, the dialogs); requests only record state and post
// commands. The window's queue thread takes the commands and draws into an
// off-screen picture with the back end of the option GraphicDrawMode; the
// window shows the last finished picture. When a drawing finds that the
// curves lack points for the view, it starts the compute thread, which
// extends them through the point evaluators and posts a drawing after each
// curve. Nothing of the drawing or computing runs on the window thread, and
// neither thread ever waits for it.
//
// Lifetime: the destructor stops the compute pass between two points,
// joins both threads and only then lets the graphs go. The window the graph
// pane owns is the application's current graph window (the one the graph
// constructor, the scale dialog and drawgraph use); windows made by scripts
// never take that place, and a destroyed window is never current.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "graphs/curvecompute.h"
#include "graphs/graphaxes.h"
#include "graphs/graphdefs.h"
#include "graphs/graphitem.h"
#include "graphs/graphqueue.h"
#include "graphs/graphscale.h"
#include "graphs/pointevaluator.h"
#include "platform/messaging.h"
#include "platform/threads.h"
#include "platform/windowregistry.h"

class CoordItem;
class CoordMatrix;

namespace tv::graphs {

class CoordInfo;
class GraphRenderer;
class ViewNotice;
class PointEvaluatorFactory;

class GraphWindow : public QWidget {
    Q_OBJECT
public:
    enum class Kind {
        Pane,    // the graph pane's window: uses the graph thread slots
        Script,  // made by creategraphwindow: no slots, never current
    };

    explicit GraphWindow(QWidget* parent = nullptr, Kind kind = Kind::Pane);
    ~GraphWindow() override;

    // A window made by a script (creategraphwindow): a child of parent (or
    // a window of its own without one) in the rectangle, shown, its
    // commands running. Call it on the window thread; the window is
    // released there too.
    static GraphWindow* CreateScriptWindow(QWidget* parent, const QRect& rect);

    // The application's current graph window (null when there is none):
    // the graph pane's, which the graph constructor, the scale dialog and
    // the coordinate display work on. Call it on the window thread.
    static GraphWindow* Current();
    // Its id in the window registry (0 when there is none); any thread.
    static tv::platform::WindowId CurrentId();
    // Makes this window the current one (the graph pane does it).
    void MakeCurrent();
    // The window's id in the window registry (kind GraphWindow), given at
    // construction and withdrawn at destruction.
    tv::platform::WindowId Id() const { return id_; }
    // The window behind a registry id, on the window thread; null when the
    // id names no live graph window.
    static GraphWindow* FromId(tv::platform::WindowId id);

    // Stops the compute pass between two points (or inside one), ends the
    // queue thread and joins both; nothing is drawn afterwards. The main
    // window calls it (StopGraphWindows) before the engine shuts down; the
    // destructor does it too. Window thread only.
    void Shutdown();
    // True on a graph window's queue or compute thread: work there must
    // never wait for the window thread, which may be joining that thread.
    static bool OnGraphThread();

    Kind WindowKind() const { return kind_; }

    // ---- scale (any thread) ----
    GraphScale Scale() const;
    // The five values of the scale dialog; the caller then refreshes. The
    // window keeps its scale when the values make no view it can draw
    // (ScaleFits).
    void SetScale(double centreX, double centreY, double divisions, double xMin, double xMax);
    // The ranges setgraphscale writes (kept as they are when ScaleFits
    // refuses the x range with the window's centre and divisions); the y
    // range is replaced at the next axes drawing.
    void SetRanges(double xMin, double xMax, double yMin, double yMax);
    double XMin() const;
    double XMax() const;
    double YMin() const;
    double YMax() const;

    // ---- graphs (any thread) ----
    // Copies for the graph constructor (settings and formulas, no points).
    std::vector<std::unique_ptr<GraphItem>> CopyGraphs() const;
    // Replaces the list (the constructor's OK): a compute pass over the old
    // graphs is cancelled first, then the list is replaced under the graph
    // lock; the caller posts a draw.
    void SetGraphs(std::vector<std::unique_ptr<GraphItem>> graphs);
    // Appends a graph (drawgraph) and asks for a drawing that shows it.
    void AppendGraph(std::unique_ptr<GraphItem> graph);
    size_t GraphCount() const;
    // Shared views of the graphs (drawing order), for inspection.
    std::vector<std::shared_ptr<GraphItem>> Graphs() const;
    // Posts command 2: the graphs made by scripts go.
    void ClearGraphs();

    // ---- requests (any thread) ----
    void PostCommand(int32_t command);
    // Redraws everything for the current scale (mouse tools, scale dialog),
    // and the mouse read-out reads the new scale at once.
    void RefreshView();
    // Redraws the axes for new ranges (setgraphscale), with the curves
    // when there are graphs; the mouse read-out as for RefreshView.
    void RedrawAxes();
    // One point in units of the view, drawn in the colour (setpoint).
    void SetPixelAt(const CoordItem& point, RgbValue colour);
    // The points of a copy of the matrix (drawpoints); style 0 points, 1 a
    // polyline. A null matrix draws nothing.
    void DrawCoordMatrix(const CoordMatrix* matrix, RgbValue colour, int32_t style);

    // ---- state set by the main window and the pane ----
    // The queue thread exists and commands may run (set by construction).
    void SetStarted();
    bool IsStarted() const { return started_.load(); }
    // The main window's switch to the graph page and away from it.
    void SetVisibleFlag(bool visible);
    bool IsVisibleFlag() const { return visible_.load(); }
    // The main window is closing: the queue thread leaves its loop.
    void SetClosing();
    void SetToolMode(int mode);
    int ToolMode() const { return toolMode_.load(); }
    void SetStrip(CoordInfo* strip) { strip_ = strip; }
    CoordInfo* Strip() const { return strip_; }
    // Curves are being drawn (the tool cursor is not set meanwhile).
    bool IsBusy() const { return busy_.load(); }
    bool IsComputing() const { return computeRunning_.load(); }

    // ---- drawing back end ----
    // The mode used: the option GraphicDrawMode unless a mode is forced
    // (-1 follows the option again).
    void ForceDrawMode(int mode) { forcedMode_.store(mode); }
    int DrawMode() const;

    // ---- what the window shows, and test hooks ----
    QImage Picture() const;
    // The axis labels of the last axes drawing, with their text rectangles.
    std::vector<AxisLabel> DrawnLabels() const;
    // The text shown for a pixel: "X = <x>, Y =  <y>".
    QString CoordinateText(QPoint pixel) const;
    // Why a mouse tool left the view as it was, in the interface's
    // language (empty for an attempt that was taken); shown at the pointer
    // (ViewNotice).
    static QString ViewLimitText(const ScaleAttempt& attempt);
    // Waits until no command waits or runs and no compute pass runs.
    bool WaitUntilIdle(std::chrono::milliseconds timeout);
    std::vector<int32_t> QueuedCommands() const { return queue_.Commands(); }
    void SetDrawSpacing(std::chrono::milliseconds spacing) { queue_.SetDrawSpacing(spacing); }
    // Least time between two progress reports of the compute thread.
    void SetProgressInterval(uint32_t ms) { progressIntervalMs_.store(ms); }
    // The clock the compute passes time their progress reports by
    // (milliseconds; null: the monotonic clock). Tests set a clock of their own.
    void SetProgressClock(uint64_t (*clockMs)()) { progressClock_.store(clockMs); }
    // The evaluators of the compute thread (default: formula evaluation).
    void SetEvaluators(PointEvaluatorFactory* evaluators);
    uint32_t QueueThreadId() const { return queueThread_.Id(); }
    size_t QueueThreadStackSize() const { return queueThread_.StackSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    class ComputeReporter;

    // Queue thread.
    void QueueThreadProc();
    void Execute(const ThreadItemMessage& message);
    void InitRenderer();
    void DrawAxes();
    void DrawCurves();
    void DeleteScriptGraphs();
    void Publish();
    // Compute thread.
    void StartCompute(const GraphScale& scale, std::vector<std::shared_ptr<GraphItem>> graphs);
    void StopCompute();
    void ComputeThreadProc(std::vector<std::shared_ptr<GraphItem>> graphs, ComputeContext context);
    // Window thread.
    void OnProgress(double x, double fraction);
    void ShowError(const QString& caption, const QString& text);
    void PostRedraw();
    // The scale changed (any thread): the mouse read-out follows on the
    // window thread.
    void ScaleChanged();
    // The strip's read-out of the last mouse position for the present
    // scale, while the strip shows the read-out (not progress lines).
    void RefreshCoordinateText();
    void UpdateCursor();
    void SayWhyTheViewStays(const ScaleAttempt& attempt, QPoint at);
    bool MayRun() const;

    const Kind kind_;
    bool usesSlots_ = false;
    tv::platform::WindowId id_ = 0;

    mutable std::mutex scaleMutex_;
    GraphScale scale_;
    DragState drag_;  // window thread only

    mutable std::mutex graphsMutex_;
    std::vector<std::shared_ptr<GraphItem>> graphs_;

    GraphCommandQueue queue_;
    tv::platform::PlatformThread queueThread_;
    std::mutex computeMutex_;  // start and stop of the compute thread
    tv::platform::PlatformThread computeThread_;
    std::unique_ptr<ComputeReporter> reporter_;
    ComputeCancel computeCancel_;
    std::atomic<PointEvaluatorFactory*> evaluators_;

    // Queue thread only.
    std::unique_ptr<GraphRenderer> renderer_;
    bool pictureDirty_ = false;  // points drawn that the window has not got
    uint64_t lastPublishMs_ = 0;
    QFont scriptFont_;

    mutable std::mutex pictureMutex_;
    QImage picture_;  // the last finished picture
    std::vector<AxisLabel> drawnLabels_;  // of the last axes drawing

    std::atomic<bool> started_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> visible_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> computeRunning_{false};
    std::atomic<bool> graphsReplaced_{false};  // SetGraphs since the last curve drawing
    std::atomic<bool> progressPending_{false};
    std::atomic<int> toolMode_{kToolPointer};
    std::atomic<int> forcedMode_{-1};
    std::atomic<float> dpi_{96};
    std::atomic<uint32_t> progressIntervalMs_{kProgressIntervalMs};
    std::atomic<uint64_t (*)()> progressClock_{nullptr};

    CoordInfo* strip_ = nullptr;  // owned by the pane
    tv::platform::WindowRegistry* registry_ = nullptr;  // the one id_ came from
    int textY_ = 0;               // where the next progress line goes
    // Window thread: the last mouse position over the window, and whether
    // the strip shows its read-out (a progress line replaces it).
    QPoint mousePixel_;
    bool mouseTextShown_ = false;
    ViewNotice* notice_ = nullptr;  // a child, made at the first refusal
};

// Shuts down every graph window (GraphWindow::Shutdown), on the window
// thread: the main window calls it when it closes, before ShutdownEngine,
// so no curve is evaluated while the engine goes down.
void StopGraphWindows();

// value with the given decimals, trailing zeros after the point cut and
// never "-0": how axis labels and coordinates read.
QString DecimalText(double value, int decimals);

}  // namespace tv::graphs
