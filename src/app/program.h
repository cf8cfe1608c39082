// The program's start: the entry routine that main() hands over to.
#pragma once

#include <cstdint>

namespace app {

// Starts the runtime, opens the main window and runs the message loop until it closes.
// Returns 0; a window design that cannot be read ends the process with -1 instead.
int32_t ProgramEntry();

}  // namespace app
