// Dialog units: the measure the program's dialog templates are written in.
// A horizontal unit is a quarter of the dialog font's average character
// width, a vertical unit an eighth of its height, so a dialog laid out in
// them keeps its proportions with any font and screen.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;

    // Places a control at a template's position and size.
    void Place(QWidget* control, int x, int y, int width, int height) const;

private:
    int baseX_;
    int baseY_;
};
