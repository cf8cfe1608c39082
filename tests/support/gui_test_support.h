// Helpers for in-process GUI tests: open the program's main window once per test binary (with
// the handlers the test chooses), wait on a condition while the UI thread's events run, and
// answer modal dialogs as a person would.
// Header-only, so that only binaries that link the GUI runtime pull it in. UI thread only.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gui/runtime.h"

// Test failures show Qt strings as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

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

// Acts on modal widgets in turn, as a person would: each step waits until the top modal
// widget is of its kind, then acts on it. Runs inside the dialogs' own event loops.
class ModalScript {
 public:
  template <typename Widget>
  void Then(std::function<void(Widget*)> act) {
    steps_.push_back({[](QWidget* w) { return qobject_cast<Widget*>(w) != nullptr; },
                      [act](QWidget* w) { act(qobject_cast<Widget*>(w)); }});
  }
  void Start() {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* top = QApplication::activeModalWidget();
      // A step that never matches must fail the test, not hang it.
      if (top && std::chrono::steady_clock::now() > deadline_) {
        if (auto* dialog = qobject_cast<QDialog*>(top)) dialog->reject();
        return;
      }
      if (next_ == steps_.size() || !top || top == last_ || !steps_[next_].matches(top)) return;
      last_ = top;
      // Acted on outside this timer's slot: the act may open the next modal widget and wait
      // inside it, and a timer does not fire again while its own slot runs.
      QTimer::singleShot(0, top, [act = steps_[next_++].act, top] { act(top); });
    });
    timer_.start();
  }
  bool Done() const { return next_ == steps_.size(); }

 private:
  struct Step {
    std::function<bool(QWidget*)> matches;
    std::function<void(QWidget*)> act;
  };
  std::vector<Step> steps_;
  size_t next_ = 0;
  QWidget* last_ = nullptr;
  std::chrono::steady_clock::time_point deadline_;
  QTimer timer_;
};

}  // namespace test_support
