// A worker appends 100,000 rows (ListAddRow and three ListSetCellText each) to a list of the
// shown main window while the UI thread runs its event loop. Reports the worker's cost per
// row and the longest gap between two ticks of a 1 ms timer on the UI thread (a stall).
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/controls.h"
#include "app/main_window.h"
#include "platform/gui/runtime.h"
#include "platform/gui/runtime_internal.h"
#include "support/gui_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 100000;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void AppendRows() {
  for (int i = 0; i < kRows; ++i) {
    auto lock = platform::LockListRows(app::CityList);
    const int32_t row = platform::ListAddRow(app::CityList);
    platform::ListSetCellText(app::CityList, row, 1, "110100000000");
    platform::ListSetCellText(app::CityList, row, 2, "\xca\xd0\xcf\xbd\xc7\xf8");  // 市辖区
    platform::ListSetCellText(app::CityList, row, 3, "11/1101");
  }
}

void BM_WorkerAppendsRowsWhileTheWindowRuns(benchmark::State& state) {
  auto* view =
      qobject_cast<QAbstractItemView*>(platform::gui_internal::ControlWidget(app::CityList));
  double longestStall = 0;
  double workerSeconds = 0;
  for (auto _ : state) {
    platform::ListClearForTesting(app::CityList);
    QEventLoop loop;
    std::atomic<bool> done{false};
    double seconds = 0;
    Clock::time_point lastTick = Clock::now();
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longestStall = std::max(longestStall, SecondsSince(lastTick));
      lastTick = Clock::now();
      if (done && view->model()->rowCount() == kRows) loop.quit();
    });
    ticker.start();
    std::thread worker([&] {
      const Clock::time_point start = Clock::now();
      AppendRows();
      seconds = SecondsSince(start);
      done = true;
    });
    loop.exec();
    worker.join();
    workerSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["us_per_row"] = workerSeconds * 1e6 / (kRows * state.iterations());
  state.counters["longest_stall_ms"] = longestStall * 1e3;
}
BENCHMARK(BM_WorkerAppendsRowsWhileTheWindowRuns)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  test_support::StartWindow(app::MainWindowBindings());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
