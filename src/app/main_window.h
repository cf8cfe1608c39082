// The main window's part of the program: its created-event handler and the table that binds
// the handler names of the window design to the program's routines. UI thread only.
#pragma once

#include <vector>

#include "platform/gui/runtime.h"

namespace app {

// The window's created event: gives the four lists their columns before the first show.
void OnWindowReady();

// Every handler that the window design may name.
std::vector<platform::EventBinding> MainWindowBindings();

}  // namespace app
