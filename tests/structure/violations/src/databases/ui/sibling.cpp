// A window folder of a sibling floor.
#include "graphs/window/graphwindow.h"
