// CMainTab2: page 1 of the main dialog, the graph page. It hosts the graph
// pane (tv::graphs::GraphPane) with the program's graph window, which is
// the application's current graph window (the one of drawgraph, the graph
// constructor and the scale dialog). The main dialog calls the graph hooks
// below at the moments the graph window needs them.
#pragma once

#include <cstdint>

#include "app/mainpage.h"

namespace tv::graphs {
class GraphPane;
class GraphWindow;
}  // namespace tv::graphs

namespace WindowClassesInterface {

class CMainTab2 : public MainPage {
    Q_OBJECT
public:
    explicit CMainTab2(QWidget* parent = nullptr);
    ~CMainTab2() override;

    void OnInitDialog() override;
    void Layout(int width, int height) override;

    // The pane and its graph window (null before the initialisation).
    tv::graphs::GraphPane* Pane() const { return pane_; }
    tv::graphs::GraphWindow* Graph() const;

    // The graph window is visible exactly while this page is shown.
    virtual void SetGraphVisible(bool visible);
    // The drawing mode of the graph window (option GraphicDrawMode:
    // 0 plain, 1 antialiased, 2 off-screen buffer). The window reads the
    // option when it draws; a change redraws it.
    virtual void SetDrawMode(int32_t mode);
    int32_t DrawMode() const { return drawMode_; }
    // The main window closes: the graph threads leave their loops.
    virtual void SetClosing();
    // Stops every graph window (the compute pass ends between two points,
    // or inside one through its cancel flag) and joins its threads; called
    // on the window thread before the engine shuts down. True when they
    // have ended.
    virtual bool WaitForGraphThreads(int64_t timeoutMs);

private:
    tv::graphs::GraphPane* pane_ = nullptr;
    int32_t drawMode_ = 1;
};

}  // namespace WindowClassesInterface
