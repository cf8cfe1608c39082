// Export of a 45,000-row town list to a text file: the time from the save dialog's answer to
// the file in place (the success message), the write through a temporary file and its flush
// to the disk included. The dialog and the message box are answered by test hooks.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/controls.h"
#include "app/list_export.h"
#include "app/main_window.h"
#include "platform/gui/runtime.h"
#include "support/gui_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 45000;

// Town names of typical lengths, in GBK.
const platform::Text kNames[] = {
    "\xB6\xAB\xBB\xAA\xC3\xC5\xBD\xD6\xB5\xC0\xB0\xEC\xCA\xC2\xB4\xA6",  // 东华门街道办事处
    "\xBE\xB0\xC9\xBD\xBD\xD6\xB5\xC0",                                  // 景山街道
    "\xCC\xEC\xBD\xF2\xD5\xF2",                                          // 天津镇
    "\xCA\xD0\xCF\xBD\xC7\xF8\xCF\xE7",                                  // 市辖区乡
};

void FillTownList() {
  platform::ListClearForTesting(app::TownList);
  for (int i = 0; i < kRows; ++i) {
    const auto lock = platform::LockListRows(app::TownList);
    const int32_t row = platform::ListAddRow(app::TownList);
    platform::ListSetCellText(app::TownList, row, 1, std::to_string(110101001000 + i));
    platform::ListSetCellText(app::TownList, row, 2, kNames[i % 4]);
    platform::ListSetCellText(app::TownList, row, 3, "01/110101001.html");
  }
}

void BM_ExportTownList(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "export_bench.XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  FillTownList();
  const std::filesystem::path chosen = folder + "/towns";
  Clock::time_point answered;
  double seconds = 0;
  platform::SetFileDialogHandlerForTesting([&](const platform::FileDialogRequest&) {
    answered = Clock::now();
    return std::optional<std::filesystem::path>(chosen);
  });
  platform::SetMessageBoxHandlerForTesting([&](const platform::MessageBoxRecord&) {
    seconds = std::chrono::duration<double>(Clock::now() - answered).count();
  });
  for (auto _ : state) {
    seconds = 0;
    app::OnExportTowns();
    state.SetIterationTime(seconds);
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(folder + "/towns.txt"));
  platform::SetFileDialogHandlerForTesting(nullptr);
  platform::SetMessageBoxHandlerForTesting(nullptr);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExportTownList)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  test_support::StartWindow(app::MainWindowBindings());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
