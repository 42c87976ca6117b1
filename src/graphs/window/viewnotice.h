// ViewNotice: a note inside a graph window, at the pointer, that says why a
// mouse tool left the view as it was (a zoom past the largest values or
// below the narrowest range, a grid finer than its values' size lets a
// double tell apart). It looks like a tool tip but is a child of the
// window, so no press or release of a button, and no window that takes
// the focus, makes it go before it is read: it goes when the pointer moves
// away from where it was said, leaves the window, or the next tool acts.
#pragma once

#include <QLabel>
#include <QPoint>

namespace tv::graphs {

class ViewNotice : public QLabel {
    Q_OBJECT
public:
    explicit ViewNotice(QWidget* window);

    // Shows the text beside the pixel at of the window, inside it.
    void Say(const QString& text, QPoint at);
    // Goes when the pointer is this far from where the note was said.
    void FollowPointer(QPoint pointer);
    void Withdraw() { hide(); }

    // The object name tests find it by.
    static constexpr const char* kObjectName = "viewLimitNotice";

private:
    QPoint saidAt_;
};

}  // namespace tv::graphs
