// Icons of the graph pane's tool buttons and the cursors of the tools,
// drawn in code: pointer, zoom out, zoom in, drag and recentre.
#pragma once

#include <QCursor>
#include <QIcon>

namespace tv::graphs {

// Size of the tool icons (the buttons are sized to them).
inline constexpr int kToolIconSize = 32;

QIcon ToolIcon(int mode);
QCursor ToolCursor(int mode);

}  // namespace tv::graphs
