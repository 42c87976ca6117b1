// A window header of a lower floor in engine code.
#include "formula/equationitem.h"
#include "settings/ui/controls.h"
