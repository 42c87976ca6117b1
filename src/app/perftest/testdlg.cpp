// The performance test dialog (see testdlg.h).
#include "app/perftest/testdlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>

#include "app/dialogunits.h"
#include "platform/handoff.h"
#include "settings/ui/controltexts.h"

namespace WindowClassesInterface {

using tv::settings::ui::IdName;

namespace {

// Texts of section "testcalc": 0 heading, 1 start button, 2..9 the score
// lines, 10 a run without a score.
constexpr int kTextHeading = 0;
constexpr int kTextStart = 1;
constexpr int kTextSingle = 2;
constexpr int kTextMulti = 3;
constexpr int kTextQuick = 6;
constexpr int kTextStepHeading = 7;
constexpr int kTextStep = 8;
constexpr int kTextAll = 9;
constexpr int kTextNone = 10;

}  // namespace

// The texts set here stand until OnInitDialog replaces them, and positions and sizes are dialog
// units that DialogUnits scales by the dialog's font. The constructor does not call OnInitDialog,
// so whoever creates the dialog does that before showing it.
CTestDlg::CTestDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(IdName(kTemplateId));
    setWindowTitle(QStringLiteral("Тест производительности"));
    const DialogUnits du(font());
    start_ = new QPushButton(QStringLiteral("Начать тест"), this);
    start_->setObjectName(IdName(kStartId));
    // Without auto-default the start button does not take over the Enter key when it has the
    // focus, so OK stays the default button.
    start_->setAutoDefault(false);
    du.Place(start_, 7, 7, 80, 14);
    connect(start_, &QPushButton::clicked, this, &CTestDlg::OnStartTest);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(IdName(1));
    ok->setDefault(true);
    du.Place(ok, 203, 7, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CTestDlg::OnStopAndClose);
    setFixedSize(du.Size(260, 170));
}

// Covers a dialog destroyed without having been closed first, so that no test outlives it.
CTestDlg::~CTestDlg() { StopAndWait(); }

bool CTestDlg::OnInitDialog() {
    std::u16string caption;
    LoadTexts(u"testcalc", u"window", &caption);
    tv::script::ResetPerformanceTestResults();
    // The constructor's title stays when the caption comes back empty.
    if (!caption.empty()) setWindowTitle(QString::fromStdU16String(caption));
    start_->setText(Text(kTextStart));
    return true;
}

QString CTestDlg::Text(int index) const { return QString::fromStdU16String(GetText(index)); }

void CTestDlg::OnStartTest() {
    if (tv::script::PerformanceTestRunning()) return;
    // The measuring thread asks for a repaint after each run; the request
    // reaches the dialog on the window thread, or nothing once it is gone.
    QPointer<CTestDlg> self(this);
    const bool started = tv::script::StartPerformanceTest([self] {
        // During shutdown the application object may already be gone, and then there is no event
        // loop to queue the repaint to.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // The call is addressed to the application object, not to the dialog, since the dialog may
        // be destroyed while the measuring thread still reports. The pointer is tested inside the
        // queued function, on the thread that also destroys the dialog, so the test and the use
        // cannot be torn apart.
        QMetaObject::invokeMethod(
            app,
            tv::platform::HandOver([self] {
                if (self) self->update();
            }),
            Qt::QueuedConnection);
    });
    if (started) update();
}

// One closing can come through here several times (closeEvent, then reject, then the destructor),
// so this has to work with no test running as well.
void CTestDlg::StopAndWait() {
    tv::script::RequestPerformanceTestStop();
    // The run in progress ends first. Events go on meanwhile: the kernels may
    // ask a question on the window thread.
    while (tv::script::PerformanceTestRunning()) {
        // Joining straight away would block the window thread while a kernel waits for an answer
        // from it, and neither would go on. Each turn handles events for at most 10 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The short sleep keeps the loop from using a full core while the last run is still being
        // measured.
        QThread::msleep(2);
    }
    tv::script::JoinPerformanceTest();
}

void CTestDlg::OnStopAndClose() {
    StopAndWait();
    accept();
}

// Escape arrives here without a close event, so the wait is needed in this override too.
void CTestDlg::reject() {
    StopAndWait();
    QDialog::reject();
}

void CTestDlg::closeEvent(QCloseEvent* event) {
    StopAndWait();
    // The base handler calls reject() for a visible dialog.
    QDialog::closeEvent(event);
}

// Joins the texts and scores into one string and cuts it afterwards. The part for run k is added
// once count is at least k - 1: count 0 gives the heading and run 1, count 2 gives runs 1 to 3,
// and count 4 gives all five.
QStringList CTestDlg::ResultLines(const tv::script::PerformanceTestResults& results) const {
    if (results.count < 0) return {};
    const int n = results.count;
    const QString none = Text(kTextNone);
    // Runs are numbered from 1, the array from 0. A run without a score gives an empty string,
    // which the callers replace.
    auto score = [&](int run) -> QString {
        const auto& s = results.scores[run - 1];
        return s ? QString::fromStdString(*s) : QString();
    };
    auto blankScoreOrNone = [&](int run) {
        const QString s = score(run);
        return s.isEmpty() ? none : QLatin1Char(' ') + s;
    };
    QString text = Text(kTextHeading);
    text += Text(kTextSingle) + QStringLiteral(": ") + (score(1).isEmpty() ? none : score(1));
    if (n > 0) text += Text(kTextMulti) + QStringLiteral(": ") + blankScoreOrNone(2);
    if (n > 1) {
        const QString s = score(3);
        text += QLatin1Char(' ') + Text(kTextQuick) + QStringLiteral(":  ") + (s.isEmpty() ? QStringLiteral("?") : s);
    }
    if (n > 2) text += Text(kTextStepHeading) + QStringLiteral(": ") + Text(kTextStep) + QStringLiteral(": ") +
                       blankScoreOrNone(4);
    if (n > 3) text += Text(kTextAll) + QStringLiteral(": ") + blankScoreOrNone(5);
    QStringList lines;
    // No line break is added above, so the breaks come from commas and semicolons inside the
    // joined strings: "A,B: 5;" becomes the lines "A" and "B: 5", and the empty rest is dropped.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[,;]"))))
        if (!line.isEmpty()) lines << line;
    return lines;
}

void CTestDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    const QStringList lines = ResultLines(tv::script::PerformanceTestSnapshot());
    if (lines.isEmpty()) return;
    QPainter painter(this);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(kFontPixels);
    font.setStyleHint(QFont::SansSerif);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 255));
    int y = start_->height() + kTextTopGap;
    for (const QString& line : lines) {
        // drawText clips to its rectangle, so the box is 4 pixels higher than the pitch to leave
        // room for the lower parts of letters.
        painter.drawText(QRect(kTextLeft, y, width() - kTextLeft, kLinePitch + 4), Qt::AlignLeft | Qt::AlignTop,
                         line);
        y += kLinePitch;
    }
}

void RunPerformanceTestDialog(QWidget* owner) {
    // The dialog lives on the stack, so its destructor has waited for a running test before this
    // function returns.
    CTestDlg dialog(owner);
    dialog.OnInitDialog();
    dialog.exec();
}

}  // namespace WindowClassesInterface
