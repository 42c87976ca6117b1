// An upward include.
#include "script/scriptlibrary.h"
#include "funclib/xfunclib.h"
