// CTestDlg: the performance test dialog. Its start button runs the test on
// the measuring thread of the engine (script/performancetest.h) and the
// dialog paints the scores as they arrive; OK, or closing it any other way,
// asks a running test to stop after its current run and waits for it.
#pragma once

#include <QDialog>
#include <QStringList>

#include "settings/langwindow.h"
#include "script/performancetest.h"

class QPushButton;

namespace WindowClassesInterface {

class CTestDlg : public QDialog, public LangWindow {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 191;
    static constexpr int kStartId = 1122;
    // Where the score lines are drawn: x, the gap below the start button's
    // height, the line pitch, and the font's pixel height.
    static constexpr int kTextLeft = 20;
    static constexpr int kTextTopGap = 60;
    static constexpr int kLinePitch = 20;
    static constexpr int kFontPixels = 18;

    explicit CTestDlg(QWidget* parent = nullptr);
    ~CTestDlg() override;

    // Texts of section "testcalc", caption, start button; no results yet.
    bool OnInitDialog();
    // Button 1122: starts a test unless one is running.
    void OnStartTest();
    // OK: stops a running test, waits for it, closes.
    void OnStopAndClose();

    // The lines the dialog draws for these results (empty for a count below 0).
    QStringList ResultLines(const tv::script::PerformanceTestResults& results) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void StopAndWait();
    QString Text(int index) const;

    QPushButton* start_ = nullptr;
};

// The main window's Performance test command: the dialog, modally.
void RunPerformanceTestDialog(QWidget* owner);

}  // namespace WindowClassesInterface
