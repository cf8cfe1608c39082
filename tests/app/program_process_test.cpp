// The program as a process: it ends with exit code 0 when its window is closed (also while a
// worker still calls the runtime) and ran its end-of-program routine once; a window design
// that cannot be read, or a code page that cannot be loaded, ends it with -1. Each case runs
// in a child process of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/controls.h"
#include "app/program.h"
#include "platform/codepage.h"
#include "platform/gui/runtime.h"
#include "support/gui_test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::WindowCloseWay;

constexpr int kExitRoutineMiscount = 3;

// The child's exit status, or -1000 when it had to be killed after the deadline (a hang).
int WaitForChild(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Runs the program's entry in a child process, as main() does, after prepare().
int RunProgramInChild(const std::function<void()>& prepare) {
  const pid_t child = fork();
  if (child == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::SetWindowDesignFileForTesting(test_support::WindowDesignFile());
    prepare();
    const int32_t code = app::ProgramEntry();
    const std::vector<platform::Routine> ran = platform::ExitRoutinesRunForTesting();
    if (std::count(ran.begin(), ran.end(), &app::ProgramExitHook) != 1) {
      _exit(kExitRoutineMiscount);
    }
    platform::EndProcess(code);
  }
  return WaitForChild(child);
}

// What the worker does while the window closes (the routines are plain function pointers,
// so the case travels in globals set in the child before it starts).
enum class Worker {
  kNone,
  kWritesRows,
  kClosesInsideARow,
  kWaitsInMessageBox,
  kReadsAddress,
};
Worker gWorker = Worker::kNone;
WindowCloseWay gCloseWay = WindowCloseWay::kSkinCloseButton;
std::atomic<bool> gWindowClosed{false};

void CloseTheWindow() { platform::CloseWindowForTesting(platform::MainWindowId, gCloseWay); }

// End-of-program routines: the first tells the worker that the window has closed, the second
// reads a list as one step, as an export does, while the worker may still be inside a row.
void NoteTheClose() { gWindowClosed = true; }
void ReadTheList() {
  const auto rows = platform::LockListRows(app::CityList);
  platform::ListCellText(app::CityList, platform::ListRowCount(app::CityList), 2);
}

void WorkerRoutine() {
  for (int i = 0;; ++i) {
    switch (gWorker) {
      case Worker::kNone:
        return;
      case Worker::kWritesRows: {
        auto lock = platform::LockListRows(app::CityList);
        const int32_t row = platform::ListAddRow(app::CityList);
        platform::ListSetCellText(app::CityList, row, 2, "\xb1\xb1\xbe\xa9");
        break;
      }
      case Worker::kClosesInsideARow: {
        // Holds the row lock from before the close until after it, as a crawl adding a row
        // at that moment does.
        const auto lock = platform::LockListRows(app::CityList);
        const int32_t row = platform::ListAddRow(app::CityList);
        if (i == 0) {
          CloseTheWindow();
          while (!gWindowClosed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        platform::ListSetCellText(app::CityList, row, 2, "\xb1\xb1\xbe\xa9");
        break;
      }
      case Worker::kWaitsInMessageBox:
        if (i == 0) CloseTheWindow();
        platform::ShowMessageBox("\xb2\xe9\xd1\xaf\xb3\xc9\xb9\xa6", platform::MB_TASKMODAL,
                                 "\xcc\xe1\xca\xbe");
        break;
      case Worker::kReadsAddress:
        platform::ReadControlText(app::AddressBox);
        break;
    }
    platform::AppendEditText(app::LogBox, "...\r\n");
    if (i == 200) CloseTheWindow();
  }
}

void StartWorkerThenClose() {
  if (gWorker == Worker::kNone) {
    CloseTheWindow();
    return;
  }
  ASSERT_TRUE(platform::StartThread(&WorkerRoutine));
}

struct CloseCase {
  const char* name;
  WindowCloseWay way;
  Worker worker;
};

class ProgramCloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ProgramCloseTest, EndsWithZeroAndRunsTheExitRoutineOnce) {
  const CloseCase& c = GetParam();
  const int status = RunProgramInChild([&c] {
    gWorker = c.worker;
    gCloseWay = c.way;
    platform::RegisterExitRoutine(&NoteTheClose);
    platform::RegisterExitRoutine(&ReadTheList);
    platform::SetWindowShownHandlerForTesting(&StartWorkerThenClose);
  });
  EXPECT_NE(status, -1000) << "the program hung after its window was closed";
  EXPECT_NE(status, kExitRoutineMiscount) << "the exit routine did not run exactly once";
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProgramCloseTest,
    ::testing::Values(
        CloseCase{"SkinButton", WindowCloseWay::kSkinCloseButton, Worker::kNone},
        CloseCase{"SystemClose", WindowCloseWay::kSystemClose, Worker::kNone},
        CloseCase{"WhileWritingRows", WindowCloseWay::kSkinCloseButton, Worker::kWritesRows},
        CloseCase{"InsideARow", WindowCloseWay::kSystemClose, Worker::kClosesInsideARow},
        CloseCase{"WhileInAMessageBox", WindowCloseWay::kSystemClose, Worker::kWaitsInMessageBox},
        CloseCase{"WhileReadingTheAddress", WindowCloseWay::kSkinCloseButton,
                  Worker::kReadsAddress}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr int kTranslatedWithoutTranslations = 4;

// Without Qt's translations the program still starts, with Qt's own texts in English, and ends
// as after any close.
TEST(ProgramStartTest, StartsWithoutQtsTranslations) {
  const int status = RunProgramInChild([] {
    platform::SetQtTranslationsFolderForTesting("/nonexistent/translations");
    platform::SetWindowShownHandlerForTesting([] {
      const QMessageBox box(QMessageBox::NoIcon, "", "", QMessageBox::Ok);
      if (box.button(QMessageBox::Ok)->text() != "OK") _exit(kTranslatedWithoutTranslations);
      CloseTheWindow();
    });
  });
  EXPECT_EQ(status, 0);
}

class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/dc-program-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchFolder() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }
  fs::path Write(const char* name, const std::string& content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
    return path_ / name;
  }

 private:
  fs::path path_;
};

std::string DesignWithHandler(const std::string& from, const std::string& to) {
  std::ifstream in(test_support::WindowDesignFile(), std::ios::binary);
  std::string design((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = design.find(from);
  if (at != std::string::npos) design.replace(at, from.size(), to);
  return design;
}

TEST(ProgramDesignTest, ADesignThatCannotBeReadEndsWithMinusOne) {
  const ScratchFolder folder;
  struct Case {
    const char* name;
    fs::path design;
  };
  const Case cases[] = {
      {"missing", folder.Path() / "absent.json"},
      {"not JSON", folder.Write("broken.json", "{\"window\": [")},
      {"no controls", folder.Write("empty.json", R"({"window": {"id": 1375797249}})")},
      {"unknown handler",
       folder.Write("handler.json", DesignWithHandler("\"OnFetchClick\"", "\"OnNothing\""))},
  };
  for (const Case& c : cases) {
    const std::string path = c.design.string();
    const int status =
        RunProgramInChild([&path] { platform::SetWindowDesignFileForTesting(path); });
    EXPECT_EQ(status, 255) << c.name;  // -1 as an exit status
  }
}

// Without code page 936 the program could neither show nor keep a Chinese character: it ends
// through the fatal-error box before its window opens.
TEST(ProgramStartTest, ACodePageThatCannotBeLoadedEndsWithMinusOne) {
  const ScratchFolder folder;
  const std::string errors = (folder.Path() / "errors.txt").string();
  const int status = RunProgramInChild([&errors] {
    if (std::freopen(errors.c_str(), "w", stderr) == nullptr) _exit(1);
    platform::SetCodePageNameForTesting("NO-SUCH-CODE-PAGE");
  });
  EXPECT_EQ(status, 255);  // -1 as an exit status
  std::ifstream in(errors, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(written, testing::HasSubstr("NO-SUCH-CODE-PAGE"));
}

// The real program file, copied to a folder without its design, cannot start.
TEST(ProgramDesignTest, TheProgramWithoutItsDesignBesideItEndsWithMinusOne) {
  const ScratchFolder folder;
  const fs::path program = folder.Path() / "division-codes";
  fs::copy_file(DC_PROGRAM_FILE, program);
  char* argv[] = {const_cast<char*>("division-codes"), nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
  EXPECT_EQ(WaitForChild(child), 255);
}

}  // namespace
