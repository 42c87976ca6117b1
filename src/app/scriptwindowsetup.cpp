// Script windows and sound in the program (see scriptwindowsetup.h).
#include "app/scriptwindowsetup.h"

#include "script/sound/mciplayer.h"
#include "script/ui/scriptwindows.h"

namespace tv::app {

void StartScriptWindowsAndSound() {
    tv::scriptwindows::RegisterWindowBuiltins();
    tv::media::RegisterSoundBuiltins();
}

void StopScriptWindowsAndSound() {
    tv::media::StopSound();
    tv::scriptwindows::CloseScriptWindows();
}

}  // namespace tv::app
