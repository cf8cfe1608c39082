/*
 * Starts the runtime, then runs the hooks and the main window's message loop in a fixed order.
 */
#include "app/program.h"

#include <cfenv>

#include "app/main_window.h"
#include "platform/gui/runtime.h"

namespace app {

// The bindings reach the runtime before the start window loads, and the exit hook is registered
// before StartupRoutine runs.
int32_t ProgramEntry() {
  platform::RuntimeStartup(MainWindowBindings());
  std::fesetenv(FE_DFL_ENV);  // round to nearest, every exception masked
  InitGlobalsHook();
  platform::RegisterExitRoutine(&ProgramExitHook);
  StartupRoutine();
  platform::LoadStartWindow(platform::MainWindowId);
  platform::RunMessageLoop();
  return 0;
}

void InitGlobalsHook() {}

int32_t StartupRoutine() {
  StartupHook();
  return 0;
}

void StartupHook() {}

void ProgramExitHook() {}

}  // namespace app
