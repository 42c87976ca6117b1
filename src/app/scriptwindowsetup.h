// The program's part of script windows and sound: the built-ins registered
// after the engine start-up, and what is still open released at exit.
#pragma once

namespace tv::app {

// Registers the window built-ins and playsound (after StartEngine).
void StartScriptWindowsAndSound();
// On the window thread, before the engine shuts down: stops the sound and
// closes the windows scripts left open.
void StopScriptWindowsAndSound();

}  // namespace tv::app
