// ImageLoadPic: a control that paints an image file at its top left corner
// in the file's own size (cut at the control's edges), or, when the file
// does not exist, "NO IMAGE" in red on white.
#pragma once

#include <QString>
#include <QWidget>

namespace WindowClassesInterface {

class ImageLoadPic : public QWidget {
    Q_OBJECT
public:
    explicit ImageLoadPic(QWidget* parent = nullptr);

    // The full path of the image file; set before the control paints.
    void SetPath(const QString& path);
    const QString& Path() const { return path_; }
    // Draws the picture (or the placeholder) into the painter's device at
    // the control's client rectangle.
    void DrawPicture(class QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
};

}  // namespace WindowClassesInterface
