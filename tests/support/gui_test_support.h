// Helpers for in-process GUI tests: open the program's main window once per test binary (with
// the handlers the test chooses) and wait on a condition while the UI thread's events run.
// Header-only, so that only binaries that link the GUI runtime pull it in. UI thread only.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/runtime.h"

namespace test_support {

// The design file as the build places it beside the program.
inline std::string WindowDesignFile() { return DC_BINARY_DIR "/src/app/window_design.json"; }

// Starts the runtime and shows the main window; later calls do nothing. The first call makes
// the calling thread the UI thread. Pass app::MainWindowBindings() for the program's handlers.
inline bool& WindowStarted() {
  static bool started = false;
  return started;
}

inline void StartWindow(const std::vector<platform::EventBinding>& bindings) {
  if (WindowStarted()) return;
  WindowStarted() = true;
  platform::SetWindowDesignFileForTesting(WindowDesignFile());
  platform::RuntimeStartup(bindings);
  platform::LoadStartWindow(platform::MainWindowId);
}

// Closes the window and ends the application once the tests have run, as the program does,
// so that leak checks see Qt's caches freed.
class GuiEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!WindowStarted()) return;
    platform::CloseWindowForTesting(platform::MainWindowId, platform::WindowCloseWay::kSystemClose);
    platform::RunMessageLoop();
    delete QCoreApplication::instance();
  }
};
inline const bool kGuiEnvironmentAdded =
    (::testing::AddGlobalTestEnvironment(new GuiEnvironment), true);

// Runs the UI thread's events until condition holds (true) or the time is up (false).
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace test_support
