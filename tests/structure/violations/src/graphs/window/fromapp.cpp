// The program from a window folder.
#include "app/mainpage.h"
