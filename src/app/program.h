// The program's start: the entry routine that main() hands over to and its three empty hooks.
// All of them run on the UI thread.
#pragma once

#include <cstdint>

namespace app {

// Starts the runtime, opens the main window and runs the message loop until it closes.
// Returns 0; a window design that cannot be read ends the process with -1 instead.
int32_t ProgramEntry();

// Does nothing; runs before any other routine of the program.
void InitGlobalsHook();
// Calls StartupHook; always 0.
int32_t StartupRoutine();
// Does nothing.
void StartupHook();
// Does nothing; the end-of-program routine, run once at a normal end.
void ProgramExitHook();

}  // namespace app
