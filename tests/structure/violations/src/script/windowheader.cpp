// A window header of a lower floor in engine code.
#include "settings/ui/controls.h"
#include "formula/equationitem.h"
