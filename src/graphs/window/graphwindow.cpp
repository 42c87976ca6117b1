// The graph window: requests, the queue thread, the compute thread, the
// mouse tools and the coordinate text.
#include "graphs/window/graphwindow.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

#include "foundation/cputiming.h"
#include "foundation/errortryinfo.h"
#include "foundation/globfunctions.h"
#include "foundation/threadstatus.h"
#include "graphs/window/coordinfo.h"
#include "graphs/graphaxes.h"
#include "graphs/window/graphicons.h"
#include "graphs/window/graphrenderer.h"
#include "graphs/window/viewnotice.h"
#include "graphs/graphthreads.h"
#include "graphs/pointevaluator.h"
#include "numbers/coordmatrix.h"
#include "numbers/xnumber.h"
#include "platform/handoff.h"
#include "platform/messaging.h"
#include "platform/windowregistry.h"
#include "settings/langwindow.h"
#include "settings/optionscontainer.h"

namespace tv::graphs {

namespace {

std::atomic<GraphWindow*> g_currentWindow{nullptr};
std::atomic<tv::platform::WindowId> g_currentId{0};
thread_local bool t_graphThread = false;

// Marks the calling thread as a graph thread for its life.
struct GraphThreadMark {
    GraphThreadMark() { t_graphThread = true; }
    ~GraphThreadMark() { t_graphThread = false; }
};

// Texts of the window's boxes (section messages "graphs").
enum GraphText {
    kTextErrorCaption = 0,
    kTextPaintingErrorCaption = 1,
    kTextNoDrawingThread = 2,
    kTextNoDrawingMemory = 3,
    kTextNoComputeThread = 4,
    kTextNoComputeMemory = 5,
    kTextViewLarge = 7,
    kTextViewNarrow = 8,
    kTextViewUnresolved = 9,
};

// A text of the section in the interface's language. Boxes are rare: the
// section is looked up for each one, on whatever thread reports it (the
// languages are only read once loaded).
QString GraphText(int index) {
    LangWindow texts;
    texts.LoadTexts(u"graphs", u"messages");
    return QString::fromStdU16String(texts.GetText(index));
}
// Where the coordinate text goes after a mouse move, and how far each
// progress line lies below the one before.
constexpr int kTextMargin = 10;
constexpr int kProgressLineStep = 10;
// Longest time the points of setpoint and drawpoints wait to be shown while
// more keep coming (a copy of the picture per point would cost more than
// drawing it).
constexpr uint64_t kPointsPublishIntervalMs = 40;

void Trace(const char* text) {
    if (AppOptions().OutputErrors) g_ErrorTryInfo.AddLine(text);
}

QFont ScriptFontFromOptions() {
    const OptionsFont& f = AppOptions().ScriptFont;
    const std::u16string face = f.FaceName();
    QFont font(face.empty() ? QStringLiteral("Times New Roman") : QString::fromStdU16String(face));
    const int pixels = f.lfHeight == 0 ? 19 : std::abs(f.lfHeight);
    font.setPixelSize(std::clamp(pixels, 4, 200));
    if (f.lfWeight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(f.lfWeight, 100, 900)));
    font.setItalic(f.lfItalic != 0);
    return font;
}

}  // namespace

// Hands the compute thread's reports to the window without ever waiting
// for the window thread.
class GraphWindow::ComputeReporter : public ComputeObserver {
public:
    explicit ComputeReporter(GraphWindow* window) : window_(window) {}
    void Progress(double x, double fraction) override {
        if (window_->progressPending_.exchange(true)) return;  // the last one is not shown yet
        QMetaObject::invokeMethod(window_, tv::platform::HandOver([w = window_, x, fraction] { w->OnProgress(x, fraction); }),
                                  Qt::QueuedConnection);
    }
    void CurveDone(GraphItem&) override { window_->queue_.Post(kCommandDraw); }
    void Failure(const std::string& text) override {
        window_->ShowError(GraphText(kTextPaintingErrorCaption), QString::fromStdString(text));
    }

private:
    GraphWindow* window_;
};

GraphWindow::GraphWindow(QWidget* parent, Kind kind)
    : QWidget(parent), kind_(kind), reporter_(std::make_unique<ComputeReporter>(this)),
      evaluators_(&FormulaPointEvaluators()) {
    setObjectName(QStringLiteral("1052"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (const QScreen* s = screen()) dpi_.store(static_cast<float>(s->logicalDotsPerInch()));
    scriptFont_ = ScriptFontFromOptions();
    usesSlots_ = kind == Kind::Pane && ClaimGraphThreadSlots();
    registry_ = &tv::platform::GetWindowRegistry();
    id_ = registry_->Add(static_cast<QWidget*>(this), tv::platform::WindowKind::GraphWindow);
    if (kind == Kind::Pane) MakeCurrent();
    {
        std::lock_guard<std::mutex> lock(scaleMutex_);
        scale_.width = width();
        scale_.height = height();
    }
    if (queueThread_.Start([this] { QueueThreadProc(); }, GraphThreadStackSizeFromOptions())) {
        // The slot holds the queue thread from the moment the window has
        // one, before the thread can take a command.
        if (usesSlots_) RegisterInSlot(kQueueThreadSlot, queueThread_.Id());
        started_.store(true);
    } else {
        ShowError(GraphText(kTextErrorCaption), GraphText(kTextNoDrawingThread));
    }
    UpdateCursor();
}

GraphWindow::~GraphWindow() {
    // No one finds the window any more, then its threads end.
    // From the registry that gave the id: another one installed since may
    // hand out the same number to a different window.
    registry_->Remove(id_);
    GraphWindow* self = this;
    if (g_currentWindow.compare_exchange_strong(self, nullptr)) g_currentId.store(0);
    Shutdown();
    if (usesSlots_) ReleaseGraphThreadSlots();
}

void GraphWindow::Shutdown() {
    closing_.store(true);
    computeCancel_.Cancel();
    queue_.Wake();
    if (queueThread_.Joinable()) queueThread_.Join();
    StopCompute();
}

bool GraphWindow::OnGraphThread() { return t_graphThread; }

GraphWindow* GraphWindow::FromId(tv::platform::WindowId id) {
    if (id == 0) return nullptr;
    void* window = tv::platform::GetWindowRegistry().Find(id, tv::platform::WindowKind::GraphWindow);
    return window ? qobject_cast<GraphWindow*>(static_cast<QWidget*>(window)) : nullptr;
}

void StopGraphWindows() {
    for (tv::platform::WindowId id : tv::platform::GetWindowRegistry().Ids(tv::platform::WindowKind::GraphWindow))
        if (GraphWindow* w = GraphWindow::FromId(id)) w->Shutdown();
}

GraphWindow* GraphWindow::CreateScriptWindow(QWidget* parent, const QRect& rect) {
    auto* window = new GraphWindow(parent, Kind::Script);
    window->setGeometry(rect);
    window->SetStarted();
    window->show();
    return window;
}

GraphWindow* GraphWindow::Current() { return g_currentWindow.load(); }

tv::platform::WindowId GraphWindow::CurrentId() { return g_currentId.load(); }

void GraphWindow::MakeCurrent() {
    g_currentWindow.store(this);
    g_currentId.store(id_);
}

// ---------------------------------------------------------------- scale

GraphScale GraphWindow::Scale() const {
    std::lock_guard<std::mutex> lock(scaleMutex_);
    return scale_;
}

void GraphWindow::SetScale(double centreX, double centreY, double divisions, double xMin, double xMax) {
    if (!ScaleFits(xMin, xMax, centreX, centreY, divisions)) return;
    std::lock_guard<std::mutex> lock(scaleMutex_);
    scale_.centreX = centreX;
    scale_.centreY = centreY;
    scale_.divisions = divisions;
    scale_.xMin = xMin;
    scale_.xMax = xMax;
}

void GraphWindow::SetRanges(double xMin, double xMax, double yMin, double yMax) {
    std::lock_guard<std::mutex> lock(scaleMutex_);
    if (!ScaleFits(xMin, xMax, scale_.centreX, scale_.centreY, scale_.divisions)) return;
    scale_.xMin = xMin;
    scale_.xMax = xMax;
    scale_.yMin = yMin;
    scale_.yMax = yMax;
}

double GraphWindow::XMin() const { return Scale().xMin; }
double GraphWindow::XMax() const { return Scale().xMax; }
double GraphWindow::YMin() const { return Scale().yMin; }
double GraphWindow::YMax() const { return Scale().yMax; }

// ---------------------------------------------------------------- graphs

std::vector<std::unique_ptr<GraphItem>> GraphWindow::CopyGraphs() const {
    std::vector<std::unique_ptr<GraphItem>> copies;
    std::lock_guard<std::mutex> lock(graphsMutex_);
    for (const auto& g : graphs_) {
        auto copy = std::make_unique<GraphItem>();
        copy->CopyFrom(*g);
        copies.push_back(std::move(copy));
    }
    return copies;
}

void GraphWindow::SetGraphs(std::vector<std::unique_ptr<GraphItem>> graphs) {
    // A pass over the old graphs is of no use any more: it is cancelled
    // before the list changes (it keeps its own references to the old
    // graphs until it stops).
    if (computeRunning_.load()) computeCancel_.Cancel();
    {
        std::lock_guard<std::mutex> lock(graphsMutex_);
        graphs_.clear();
        for (auto& g : graphs)
            if (g) graphs_.push_back(std::shared_ptr<GraphItem>(std::move(g)));
    }
    {
        std::lock_guard<std::mutex> lock(scaleMutex_);
        scale_.ForgetComputed();
    }
    // A drawing that took the old list may still record its view as
    // computed; the next drawing decides afresh what to compute.
    graphsReplaced_.store(true);
}

void GraphWindow::AppendGraph(std::unique_ptr<GraphItem> graph) {
    if (!graph) return;
    {
        std::lock_guard<std::mutex> lock(graphsMutex_);
        graphs_.push_back(std::shared_ptr<GraphItem>(std::move(graph)));
    }
    {
        std::lock_guard<std::mutex> lock(scaleMutex_);
        scale_.ForgetComputed();
    }
    queue_.Post(kCommandDraw);
}

size_t GraphWindow::GraphCount() const {
    std::lock_guard<std::mutex> lock(graphsMutex_);
    return graphs_.size();
}

std::vector<std::shared_ptr<GraphItem>> GraphWindow::Graphs() const {
    std::lock_guard<std::mutex> lock(graphsMutex_);
    return graphs_;
}

void GraphWindow::ClearGraphs() {
    if (GraphCount() > 0) queue_.Post(kCommandDeleteGraphs);
}

// ---------------------------------------------------------------- requests

void GraphWindow::PostCommand(int32_t command) {
    if (command >= kCommandDraw && command <= kCommandUpdate) queue_.Post(command);
}

void GraphWindow::PostRedraw() { queue_.Post(GraphCount() > 0 ? kCommandDraw : kCommandUpdate); }

void GraphWindow::RefreshView() {
    // A pass for a view that is gone stops at its next point.
    if (computeRunning_.load()) {
        GraphScale s = Scale();
        s.DeriveYRange();
        if (s.ViewDiffersFromComputed()) computeCancel_.Cancel();
    }
    PostRedraw();
    ScaleChanged();
}

void GraphWindow::RedrawAxes() {
    PostRedraw();
    ScaleChanged();
}

void GraphWindow::ScaleChanged() {
    if (QThread::currentThread() == thread()) {
        RefreshCoordinateText();
        return;
    }
    QMetaObject::invokeMethod(this, tv::platform::HandOver([this] { RefreshCoordinateText(); }),
                              Qt::QueuedConnection);
}

void GraphWindow::SetPixelAt(const CoordItem& point, RgbValue colour) {
    if (!point.x || !point.y) return;
    GraphScale s = Scale();
    s.DeriveYRange();
    const ViewRange view = s.View();
    ThreadItemMessage message;
    message.command = kCommandSetPixel;
    message.pixel = {view.UnitToPixelX(point.x->GetDouble()), view.UnitToPixelY(point.y->GetDouble()), colour};
    queue_.Post(std::move(message));
}

void GraphWindow::DrawCoordMatrix(const CoordMatrix* matrix, RgbValue colour, int32_t style) {
    if (!matrix) return;
    ThreadItemMessage message;
    message.command = kCommandCoordMatrix;
    message.matrix = {std::make_shared<CoordMatrix>(*matrix), colour, style};
    queue_.Post(std::move(message));
}

// ---------------------------------------------------------------- state

void GraphWindow::SetStarted() {
    started_.store(queueThread_.Joinable());
    queue_.Wake();
}

void GraphWindow::SetVisibleFlag(bool visible) {
    visible_.store(visible);
    queue_.Wake();
}

void GraphWindow::SetClosing() {
    closing_.store(true);
    computeCancel_.Cancel();
    queue_.Wake();
}

void GraphWindow::SetToolMode(int mode) {
    toolMode_.store(mode);
    UpdateCursor();
}

int GraphWindow::DrawMode() const {
    const int forced = forcedMode_.load();
    return forced >= 0 ? forced : AppOptions().GraphicDrawMode;
}

void GraphWindow::SetEvaluators(PointEvaluatorFactory* evaluators) {
    evaluators_.store(evaluators ? evaluators : &FormulaPointEvaluators());
}

bool GraphWindow::MayRun() const { return started_.load() && ready_.load() && visible_.load() && !closing_.load(); }

QImage GraphWindow::Picture() const {
    std::lock_guard<std::mutex> lock(pictureMutex_);
    return picture_;
}

bool GraphWindow::WaitUntilIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (queue_.WaitIdle(left) && !computeRunning_.load() && queue_.Empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void GraphWindow::ShowError(const QString& caption, const QString& text) {
    // Boxes are shown later on the window thread, so no graph thread ever
    // waits for the window thread (which may be waiting for it).
    QMetaObject::invokeMethod(
        this,
        tv::platform::HandOver([caption, text] {
            tv::platform::ShowMessageBox(0, text.toStdU16String(), caption.toStdU16String(),
                                         tv::platform::mb::Ok | tv::platform::mb::IconError);
        }),
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- queue thread

void GraphWindow::QueueThreadProc() {
    const GraphThreadMark mark;
    CpuThrottleStart();
    Trace("MainTab2: >>UpdateGraphic: init");
    renderer_ = std::make_unique<GraphRenderer>();
    while (auto message = queue_.Take([this] { return closing_.load(); }, [this] { return MayRun(); })) {
        Trace("MainTab2: >>UpdateGraphic: wait event");
        InitRenderer();
        Trace("MainTab2: >>UpdateGraphic: get values");
        if (usesSlots_) SetCurrentThreadRunning(true);
        try {
            Execute(*message);
        } catch (const std::bad_alloc&) {
            ShowError(GraphText(kTextErrorCaption), GraphText(kTextNoDrawingMemory));
        } catch (const std::exception& e) {
            ShowError(GraphText(kTextErrorCaption), QString::fromStdString(e.what()));
        }
        busy_.store(false);
        // Points of a setpoint loop are shown together: the picture goes to
        // the window when nothing else waits, and at least every
        // kPointsPublishIntervalMs while points keep coming.
        if (pictureDirty_ &&
            (queue_.Empty() || tv::platform::MonotonicMs() - lastPublishMs_ >= kPointsPublishIntervalMs))
            Publish();
        if (usesSlots_) SetCurrentThreadRunning(false);
        queue_.Executed();
    }
    renderer_.reset();
    if (usesSlots_) UnregisterFromSlot(kQueueThreadSlot);
}

void GraphWindow::InitRenderer() {
    const GraphScale s = Scale();
    renderer_->Prepare(DrawMode(), s.width, s.height, dpi_.load(), scriptFont_);
}

void GraphWindow::Execute(const ThreadItemMessage& message) {
    switch (message.command) {
        case kCommandDraw:
            busy_.store(true);
            DrawAxes();
            DrawCurves();
            busy_.store(false);
            Trace("MainTab2: >>UpdateGraphic: draw graphs");
            Publish();
            break;
        case kCommandDeleteGraphs:
            DeleteScriptGraphs();
            Trace("MainTab2: >>UpdateGraphic: del graphs");
            break;
        case kCommandUpdate:
            DrawAxes();
            Trace("MainTab2: >>UpdateGraphic: update graphs");
            Publish();
            break;
        case kCommandSetPixel:
            renderer_->DrawPixel(message.pixel.x, message.pixel.y, message.pixel.colour);
            Trace("MainTab2: >>UpdateGraphic: set pixel");
            pictureDirty_ = true;
            break;
        case kCommandCoordMatrix:
            if (message.matrix.matrix) {
                GraphScale s = Scale();
                s.DeriveYRange();
                renderer_->PlotCoordMatrix(*message.matrix.matrix, message.matrix.colour, message.matrix.style,
                                           s.View());
                pictureDirty_ = true;
            }
            break;
        default:
            break;
    }
}

void GraphWindow::DrawAxes() {
    GraphScale s = Scale();
    if (s.width <= 0 || s.height <= 0) return;
    CpuThrottleCheck();
    const AxesPlan plan = PlanAxes(s);
    {
        // The derived y range and the steps go back to the window unless
        // the view changed meanwhile (its own drawing is then on its way).
        std::lock_guard<std::mutex> lock(scaleMutex_);
        if (scale_.xMin == s.xMin && scale_.xMax == s.xMax && scale_.centreY == s.centreY &&
            scale_.width == s.width && scale_.height == s.height) {
            scale_.yMin = s.yMin;
            scale_.yMax = s.yMax;
            scale_.xStep = s.xStep;
            scale_.yStep = s.yStep;
        }
    }
    renderer_->DrawAxes(plan);
    std::lock_guard<std::mutex> lock(pictureMutex_);
    drawnLabels_ = renderer_->DrawnLabels();
}

std::vector<AxisLabel> GraphWindow::DrawnLabels() const {
    std::lock_guard<std::mutex> lock(pictureMutex_);
    return drawnLabels_;
}

void GraphWindow::DrawCurves() {
    // Read before the list: a replacement after this point is seen by the
    // next drawing.
    const bool replaced = graphsReplaced_.exchange(false);
    const std::vector<std::shared_ptr<GraphItem>> graphs = Graphs();
    if (graphs.empty()) return;
    GraphScale s = Scale();
    if (s.width <= 0 || s.height <= 0) return;
    s.DeriveYRange();
    if (replaced) s.ForgetComputed();

    if (s.ViewDiffersFromComputed()) {
        if (computeRunning_.load()) StopCompute();
        s.TakeViewAsComputed();
        {
            std::lock_guard<std::mutex> lock(scaleMutex_);
            if (scale_.xMin == s.xMin && scale_.xMax == s.xMax && scale_.centreY == s.centreY &&
                scale_.width == s.width && scale_.height == s.height)
                scale_.computed = s.computed;
        }
        if (CurvesNeedComputing(graphs, s)) StartCompute(s, graphs);
    }

    const ViewRange view = s.View();
    const ViewRange computed = s.computed;
    for (const std::shared_ptr<GraphItem>& g : graphs) {
        if (!g->active || g->computing.load()) continue;
        std::vector<PixelRun> runs;
        {
            std::lock_guard<std::mutex> lock(g->PointsMutex());
            runs = CurveRuns(*g, view, computed);
        }
        renderer_->DrawCurve(runs, g->colour, g->lineWidth, g->solid);
    }
}

void GraphWindow::DeleteScriptGraphs() {
    std::lock_guard<std::mutex> lock(graphsMutex_);
    std::erase_if(graphs_, [](const std::shared_ptr<GraphItem>& g) { return g->madeByScript; });
}

void GraphWindow::Publish() {
    pictureDirty_ = false;
    lastPublishMs_ = tv::platform::MonotonicMs();
    QImage picture = renderer_->Picture();
    if (picture.isNull()) return;
    {
        std::lock_guard<std::mutex> lock(pictureMutex_);
        picture_ = std::move(picture);
    }
    QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
}

// ---------------------------------------------------------------- compute thread

void GraphWindow::StartCompute(const GraphScale& scale, std::vector<std::shared_ptr<GraphItem>> graphs) {
    std::lock_guard<std::mutex> lock(computeMutex_);
    if (computeThread_.Joinable()) computeThread_.Join();
    computeCancel_.Reset();
    if (closing_.load()) computeCancel_.Cancel();
    computeRunning_.store(true);
    ComputeContext context;
    context.view = scale.View();
    context.computed = scale.computed;
    context.cancel = &computeCancel_.Flag();
    context.canceller = &computeCancel_;
    context.observer = reporter_.get();
    context.progressIntervalMs = progressIntervalMs_.load();
    context.clockMs = progressClock_.load();
    const bool started = computeThread_.Start(
        [this, graphs = std::move(graphs), context]() mutable { ComputeThreadProc(std::move(graphs), context); },
        GraphThreadStackSizeFromOptions());
    if (!started) {
        // Reported once; the same view is not tried again.
        computeRunning_.store(false);
        ShowError(GraphText(kTextErrorCaption), GraphText(kTextNoComputeThread));
    }
}

void GraphWindow::StopCompute() {
    std::lock_guard<std::mutex> lock(computeMutex_);
    computeCancel_.Cancel();
    if (computeThread_.Joinable()) computeThread_.Join();
    computeRunning_.store(false);
}

void GraphWindow::ComputeThreadProc(std::vector<std::shared_ptr<GraphItem>> graphs, ComputeContext context) {
    const GraphThreadMark mark;
    if (usesSlots_) RegisterInSlot(kComputeThreadSlot);
    try {
        ComputeGraphs(graphs, *evaluators_.load(), context);
    } catch (const std::bad_alloc&) {
        ShowError(GraphText(kTextPaintingErrorCaption), GraphText(kTextNoComputeMemory));
    } catch (const std::exception& e) {
        ShowError(GraphText(kTextPaintingErrorCaption), QString::fromStdString(e.what()));
    }
    graphs.clear();
    if (usesSlots_) UnregisterFromSlot(kComputeThreadSlot);
    // The progress bar goes once the pass is over.
    QMetaObject::invokeMethod(
        this, tv::platform::HandOver([this] {
            if (strip_) strip_->SetProgress(0);
        }),
        Qt::QueuedConnection);
    // A finished pass is drawn; the drawing is posted before the pass counts
    // as ended, so whoever waits for the window sees it.
    if (!computeCancel_.Cancelled()) queue_.Post(kCommandDraw);
    computeRunning_.store(false);
}

// ---------------------------------------------------------------- window thread

void GraphWindow::OnProgress(double x, double fraction) {
    XNumber value;
    value.SetDouble(x);
    const QString text = QStringLiteral("X = ") + QString::fromStdString(value.GetText());
    textY_ += kProgressLineStep;
    mouseTextShown_ = false;
    if (strip_) {
        strip_->SetProgress(fraction);
        strip_->SetText(text, kTextMargin, textY_);
    }
    progressPending_.store(false);
}

namespace {

// Digits of a coordinate under the mouse beyond those a double holds for
// certain are noise.
constexpr int kCoordinateDigits = 15;
// From this magnitude on a coordinate reads in exponent form (its integer
// digits would pass the certain ones); below kTinyLabelLimit too, as the
// labels do, rather than as a row of zeros.
constexpr double kCoordinateExponentLimit = 1e15;

// A coordinate under the mouse with the decimals that tell it from the
// next pixel's, and no more: a pixel spans unitsPerPixel, so digits below
// it say nothing about where the mouse is (40 digits of a double read as
// precision the picture does not have). Empty for no number.
QString CoordinateValueText(double value, double unitsPerPixel) {
    if (!std::isfinite(value)) return QString();
    const double magnitude = std::fabs(value);
    int decimals = kCoordinateDigits;
    if (std::isfinite(unitsPerPixel) && unitsPerPixel > 0)
        decimals = static_cast<int>(std::ceil(-std::log10(unitsPerPixel)));
    if (magnitude >= kCoordinateExponentLimit || (magnitude > 0 && magnitude < kTinyLabelLimit))
        return QString::fromStdString(ExponentForm(value, decimals));
    // Never more digits than a double holds for certain.
    if (magnitude > 0)
        decimals = std::min(decimals, kCoordinateDigits - 1 - static_cast<int>(std::floor(std::log10(magnitude))));
    return DecimalText(value, std::max(decimals, 0));
}

}  // namespace

QString DecimalText(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    if (text == QStringLiteral("-0")) text = QStringLiteral("0");
    return text;
}

QString GraphWindow::CoordinateText(QPoint pixel) const {
    GraphScale s = Scale();
    s.DeriveYRange();
    const ViewRange view = s.View();
    const double unitsX = s.width > 0 ? std::fabs(view.xMax - view.xMin) / s.width : 0;
    const double unitsY = s.height > 0 ? std::fabs(view.yMax - view.yMin) / s.height : 0;
    return QStringLiteral("X = ") + CoordinateValueText(view.PixelToUnitX(pixel.x()), unitsX) +
           QStringLiteral(", Y =  ") + CoordinateValueText(view.PixelToUnitY(pixel.y()), unitsY);
}

void GraphWindow::RefreshCoordinateText() {
    if (!strip_ || !mouseTextShown_) return;
    textY_ = kTextMargin;
    strip_->SetText(CoordinateText(mousePixel_), kTextMargin, kTextMargin);
}

void GraphWindow::UpdateCursor() {
    if (busy_.load()) unsetCursor();
    else setCursor(ToolCursor(toolMode_.load()));
}

void GraphWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QImage picture = Picture();
    if (!picture.isNull()) painter.drawImage(QPoint(0, 0), picture);
}

void GraphWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    {
        std::lock_guard<std::mutex> lock(scaleMutex_);
        scale_.width = width();
        scale_.height = height();
    }
    if (width() <= 0 || height() <= 0) return;
    if (!ready_.load() && isVisible()) {
        // Shown while still empty (inside a parent not laid out yet): the
        // first real size is its first show.
        ready_.store(true);
        visible_.store(true);
        PostRedraw();
    } else if (ready_.load() && visible_.load()) {
        // Size changes keep the x range; the y range follows the aspect.
        PostRedraw();
    }
    RefreshCoordinateText();
    queue_.Wake();
}

void GraphWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (width() > 0 && height() > 0) {
        ready_.store(true);
        visible_.store(true);
        PostRedraw();
    }
    queue_.Wake();
}

void GraphWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    visible_.store(false);
}

void GraphWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF p = event->position();
    if (notice_) notice_->Withdraw();  // what it said was of the last click
    ScaleAttempt attempt;
    switch (toolMode_.load()) {
        case kToolZoomOut: {
            std::lock_guard<std::mutex> lock(scaleMutex_);
            attempt = scale_.ZoomOut();
            break;
        }
        case kToolZoomIn: {
            std::lock_guard<std::mutex> lock(scaleMutex_);
            attempt = scale_.ZoomIn();
            break;
        }
        case kToolDrag: {
            std::lock_guard<std::mutex> lock(scaleMutex_);
            drag_.Start(scale_, p.x(), p.y());
            break;
        }
        case kToolRecentre: {
            std::lock_guard<std::mutex> lock(scaleMutex_);
            attempt = scale_.Recentre(p.x(), p.y());
            break;
        }
        default:
            break;
    }
    const int mode = toolMode_.load();
    if (!attempt.Taken()) SayWhyTheViewStays(attempt, p.toPoint());
    else if (mode == kToolZoomOut || mode == kToolZoomIn || mode == kToolRecentre) RefreshView();
    QWidget::mousePressEvent(event);
}

QString GraphWindow::ViewLimitText(const ScaleAttempt& attempt) {
    const std::string largest = ExponentForm(kLargestScaleValue, 0);
    switch (attempt.limit) {
        case ScaleLimit::kLarge:
        case ScaleLimit::kNoRange:
            return QString::fromStdString(FillMarks(GraphText(kTextViewLarge).toStdString(), {largest, largest}));
        case ScaleLimit::kNarrow:
            return QString::fromStdString(
                FillMarks(GraphText(kTextViewNarrow).toStdString(), {ExponentForm(kNarrowestScaleSpan, 0)}));
        case ScaleLimit::kUnresolved: {
            const std::vector<std::string> marks =
                UnresolvedGridMarks(attempt.xMin, attempt.xMax, attempt.centreX, attempt.centreY, attempt.divisions);
            return QString::fromStdString(
                FillMarks(GraphText(kTextViewUnresolved).toStdString(), {marks[0], marks[2]}));
        }
        case ScaleLimit::kNone:
            break;
    }
    return QString();
}

void GraphWindow::SayWhyTheViewStays(const ScaleAttempt& attempt, QPoint at) {
    // At the pointer, where the user looks after a click that changed
    // nothing.
    const QString text = ViewLimitText(attempt);
    if (text.isEmpty()) return;
    if (!notice_) notice_ = new ViewNotice(this);
    notice_->Say(text, at);
}

void GraphWindow::mouseReleaseEvent(QMouseEvent* event) {
    drag_.dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void GraphWindow::leaveEvent(QEvent* event) {
    if (notice_) notice_->Withdraw();
    QWidget::leaveEvent(event);
}

void GraphWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    if (toolMode_.load() == kToolDrag) {
        if (!(event->buttons() & Qt::LeftButton)) {
            drag_.dragging = false;
        } else if (drag_.dragging) {
            ScaleAttempt attempt;
            {
                std::lock_guard<std::mutex> lock(scaleMutex_);
                attempt = drag_.MoveTo(scale_, p.x(), p.y());
            }
            if (attempt.Taken()) RefreshView();
            else SayWhyTheViewStays(attempt, p.toPoint());
        }
    }
    mousePixel_ = p.toPoint();
    mouseTextShown_ = true;
    if (notice_) notice_->FollowPointer(mousePixel_);
    RefreshCoordinateText();
    UpdateCursor();
    QWidget::mouseMoveEvent(event);
}

}  // namespace tv::graphs
