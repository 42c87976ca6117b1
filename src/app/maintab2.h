// CMainTab2: page 1 of the main dialog, the graph pane. It will own the
// program's graph window; until that exists the page shows its empty area.
// The main dialog calls the graph hooks below at the moments the graph
// window needs them.
#pragma once

#include <cstdint>

#include "app/mainpage.h"

class QFrame;

namespace WindowClassesInterface {

class CMainTab2 : public MainPage {
    Q_OBJECT
public:
    explicit CMainTab2(QWidget* parent = nullptr);

    void OnInitDialog() override;
    void Layout(int width, int height) override;

    // The graph window is visible exactly while this page is shown.
    virtual void SetGraphVisible(bool) {}
    // The drawing mode of the graph window (option GraphicDrawMode:
    // 0 plain, 1 antialiased, 2 off-screen buffer).
    virtual void SetDrawMode(int32_t mode) { drawMode_ = mode; }
    int32_t DrawMode() const { return drawMode_; }
    // The main window closes: the graph threads leave their loops.
    virtual void SetClosing() {}
    // Waits until the graph threads have ended; false when they are still
    // running after timeoutMs.
    virtual bool WaitForGraphThreads(int64_t) { return true; }

private:
    QFrame* graphArea_ = nullptr;
    int32_t drawMode_ = 1;
};

}  // namespace WindowClassesInterface
