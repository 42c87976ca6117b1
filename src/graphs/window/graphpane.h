// The graph pane (page 1 of the main window): the program's graph window,
// its coordinate strip, and a column of five tool buttons (pointer, zoom
// out, zoom in, drag, recentre). Creating the pane makes its graph window
// the application's current graph window.
//
// Layout in pixels of the pane (width w, height h): buttons 32 x 32 at x 5
// and y 10, 47, 84, 121, 158; the graph window at (40, 10), w - 46 wide and
// h - 10 high; the strip at (10, h - 40), w wide and 40 high, over the
// graph's lower edge. The pane lays itself out at its first show with a
// non-empty graph area and after every later size change.
#pragma once

#include <QWidget>

#include <array>

class QToolButton;

namespace tv::graphs {
class CoordInfo;
class GraphWindow;
}  // namespace tv::graphs

namespace WindowClassesInterface {

class CMainTab2 : public QWidget {
    Q_OBJECT
public:
    explicit CMainTab2(QWidget* parent = nullptr);
    ~CMainTab2() override;

    tv::graphs::GraphWindow* Graph() const { return graph_; }
    tv::graphs::CoordInfo* Strip() const { return strip_; }
    QToolButton* ModeButton(int mode) const;

    // Ticks exactly the button of mode m and gives the graph window that
    // tool.
    void SetMode(int mode);
    int Mode() const;
    // Places the children for a pane of width x height.
    void Layout(int width, int height);
    bool IsLaidOut() const { return laidOut_; }
    // The pane itself, its graph window, buttons and strip.
    bool IsPaneWindow(const QWidget* window) const;

    // Ids of the children (their object names).
    static constexpr int kGraphWindowId = 1052;
    static constexpr int kStripId = 1084;
    static constexpr int kFirstButtonId = 1078;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    tv::graphs::GraphWindow* graph_ = nullptr;
    tv::graphs::CoordInfo* strip_ = nullptr;
    std::array<QToolButton*, 5> buttons_{};
    bool laidOut_ = false;
    bool shown_ = false;
};

}  // namespace WindowClassesInterface
