// Function library object: construction, destruction and the library
// pointer of the process.
#include "funclib/xfunclib.h"

LibraryPointer g_pXFuncLib;

LibraryPointer& LibraryPointer::operator=(XFuncLib* library) {
    library_ = library;
    g_pDigitKernels = library;
    return *this;
}

XFuncLib::XFuncLib() = default;

XFuncLib::~XFuncLib() {
    // The pool threads stop before the constants and tables they could read.
    StopThreadPool();
    if (g_pXFuncLib == this) g_pXFuncLib = nullptr;
}
