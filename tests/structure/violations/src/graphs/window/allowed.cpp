// What a window folder may include.
#include <QWidget>

#include "formula/equationitem.h"
#include "graphs/graphitem.h"
#include "graphs/window/graphwindow.h"
#include "settings/ui/controls.h"
