// CGraphicsScaleDlg: the scale of a graph window (dialog 162): centre X,
// centre Y, number of divisions, x min and x max, with a live preview of
// the grid they give (GraphicScale, control 1085). The caller hands the
// five values in, runs the dialog and, on OK, reads them back.
//
// The preview completes the scale at every paint: the y range follows the
// preview's aspect about centre Y, the grid step is (x max - x min) / (2 x
// divisions), and the centre becomes the middle of the x and y ranges. It
// draws what the graph window draws for those values (the same axes plan,
// drawing back end and label rules, at the preview's size), and nothing
// but white while a field holds what OK refuses. OK completes the scale
// once more and hands back the preview's values, so centre X always comes
// back as the middle of the x range, painted or not.
//
// Texts come from the language section "graphicsscale". Controls keep their
// ids as object names: edits "1091" (centre X), "1092" (centre Y), "1095"
// (divisions), "1102" (x min), "1104" (x max); groups "1087", "1093",
// "1100"; labels "1089", "1090", "1094", "1101", "1103"; OK "1", Cancel "2".
#pragma once

#include <QDialog>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <vector>

#include "graphs/graphaxes.h"
#include "graphs/window/graphrenderer.h"
#include "settings/langwindow.h"

class QLineEdit;

namespace WindowClassesInterface {

class GraphicScale : public QWidget {
    Q_OBJECT
public:
    explicit GraphicScale(QWidget* parent = nullptr);

    double centreX = 0;
    double centreY = 0;
    double gridStep = 0;
    double divisions = 0;
    double xMin = 0;
    double yMin = 0;
    double xMax = 0;
    double yMax = 0;
    QRect lastClient;  // the client rectangle of the last paint

    // A field holds a text that is no number: nothing is drawn until it
    // does (the dialog sets it as the texts change).
    void SetRefusedText(bool refused) { refusedText_ = refused; }
    // Whether the values make no view (a text that is no number, an x
    // range that is empty or backwards or that the window cannot draw, no
    // divisions): OK refuses them and the preview draws nothing.
    bool Refused() const;
    // The axes plan and the labels of the last drawing (none when nothing
    // was drawn); the labels with their text rectangles.
    const tv::graphs::AxesPlan& LastPlan() const { return lastPlan_; }
    const std::vector<tv::graphs::AxisLabel>& DrawnLabels() const { return drawnLabels_; }
    // The texts of the drawn labels of the x axis right of the crossing,
    // then left of it.
    QStringList XLabelTexts() const;

    // Completes the scale for a client area of width x height before it is
    // drawn: the y range, the grid step and the centre (see the file
    // comment).
    void CompleteScale(int width, int height);
    // The drawing of a paint into image (its size is the client area), in
    // drawing mode 0 (plain) or 1 (antialiased); other modes draw nothing.
    // Completes the scale first.
    void Draw(QImage& image, int mode);
    // The drawing mode a paint uses: the option GraphicDrawMode unless one
    // is forced (-1 follows the option again).
    void ForceDrawMode(int mode) { forcedMode_ = mode; }
    int DrawMode() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int forcedMode_ = -1;
    bool refusedText_ = false;
    tv::graphs::AxesPlan lastPlan_;
    std::vector<tv::graphs::AxisLabel> drawnLabels_;
    tv::graphs::GraphRenderer renderer_;
};

class CGraphicsScaleDlg : public QDialog, public LangWindow {
    Q_OBJECT
public:
    static constexpr int kDialogId = 162;
    static constexpr int kPreview = 1085;
    static constexpr int kCentreXEdit = 1091;
    static constexpr int kCentreYEdit = 1092;
    static constexpr int kDivisionsEdit = 1095;
    static constexpr int kXMinEdit = 1102;
    static constexpr int kXMaxEdit = 1104;

    explicit CGraphicsScaleDlg(QWidget* parent = nullptr);

    // The five values handed in before the dialog runs and read back after
    // OK.
    double centreX = 0;
    double centreY = 0;
    double divisions = 0;
    double xMin = 0;
    double xMax = 0;

    // Shows the values in the edits and the preview; exec runs it first.
    void OnInitDialog();
    int exec() override;
    GraphicScale* Preview() const { return preview_; }
    QLineEdit* Edit(int id) const;

    // An edit's text into the preview, which is repainted at once.
    void OnEditChanged(int id);
    // OK: a value that is no number (text 10), an x axis whose maximum is
    // not above its minimum, no divisions, a value beyond what the window
    // draws (an end of the x axis or centre Y past ±1E+300), an x axis
    // narrower than 1E-300, or one too narrow for a grid of its divisions
    // at the size of its values (CheckScale) is refused with a box (texts
    // 8, 9, 11, 12, 13) and the dialog stays with that edit in focus; else
    // the values become the preview's and the dialog closes accepted.
    void accept() override;
    static constexpr int kTextRefusedAxis = 8;
    static constexpr int kTextRefusedDivisions = 9;
    static constexpr int kTextRefusedNumber = 10;
    static constexpr int kTextRefusedLarge = 11;
    static constexpr int kTextRefusedNarrow = 12;
    static constexpr int kTextRefusedUnresolved = 13;

private:
    GraphicScale* preview_ = nullptr;
    bool initialised_ = false;
};

}  // namespace WindowClassesInterface
