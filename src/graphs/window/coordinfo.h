// The coordinate strip of the graph pane: the point under the mouse and the
// progress of the compute thread, drawn over a blue bar that grows with the
// share of the range computed.
#pragma once

#include <QString>
#include <QWidget>

namespace tv::graphs {

class CoordInfo : public QWidget {
    Q_OBJECT
public:
    explicit CoordInfo(QWidget* parent = nullptr);

    // Stores the text and where its first line goes, and repaints.
    void SetText(const QString& text, int x, int y);
    // Share of the computed range done (0 to 1), and repaints.
    void SetProgress(double fraction);

    QString Text() const { return text_; }
    QPoint TextPosition() const { return QPoint(x_, y_); }
    double Progress() const { return progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double progress_ = 0;
    QString text_;
    int x_ = 0;
    int y_ = 0;
};

}  // namespace tv::graphs
