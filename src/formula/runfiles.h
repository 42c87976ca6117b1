// The files a script opened with openfile, as far as the run entry needs
// them: every stream still open when a run ends is closed by CloseRunFiles,
// so a script that forgets closefile leaves no open file (nor unflushed
// data) behind.
#pragma once

#include <cstdint>

// Closes every stream opened by openfile that is still open; the file
// objects that referred to them then hold no stream. Returns how many were
// closed. The run entry calls it at the end of every run.
int32_t CloseRunFiles();

// The number of streams opened by openfile that are still open.
int32_t OpenRunFileCount();
