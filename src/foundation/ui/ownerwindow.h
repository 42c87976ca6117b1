// Owner windows of engine requests. Engine code names windows by an opaque
// WindowId (platform/messaging.h); a Qt widget's id is its address, and a
// widget is found again from an id only while it is alive, so a stale id
// gives no owner instead of a dangling pointer.
#pragma once

#include <QWidget>

#include "platform/messaging.h"

namespace tv::foundation::ui {

// The id of a widget (0 for none).
tv::platform::WindowId OwnerId(const QWidget* widget);
// The live widget with that id, or null when there is none (any more).
QWidget* OwnerWidget(tv::platform::WindowId id);

}  // namespace tv::foundation::ui
