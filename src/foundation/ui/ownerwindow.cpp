// Owner windows of engine requests (see ownerwindow.h).
#include "foundation/ui/ownerwindow.h"

#include <QApplication>

namespace tv::foundation::ui {

tv::platform::WindowId OwnerId(const QWidget* widget) { return reinterpret_cast<tv::platform::WindowId>(widget); }

QWidget* OwnerWidget(tv::platform::WindowId id) {
    if (id == 0) return nullptr;
    // Compared as numbers only: an id whose widget is gone is never touched.
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets)
        if (reinterpret_cast<tv::platform::WindowId>(widget) == id) return widget;
    return nullptr;
}

}  // namespace tv::foundation::ui
