// An upward include.
#include "funclib/xfunclib.h"
#include "script/scriptlibrary.h"
