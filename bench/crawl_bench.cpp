// The whole crawl of the captured 2018 site (3,375 pages from 127.0.0.1) through the shown
// main window, from the click to the closing box: wall time, the UI thread's longest stall
// (the longest gap between two ticks of a 1 ms timer) and the process's peak memory. In the
// same run, the same URLs fetched in the same order by one plain libcurl easy handle with
// keep-alive give the floor that the crawl is held against.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>
#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/controls.h"
#include "app/crawl.h"
#include "app/main_window.h"
#include "platform/gui/runtime.h"
#include "support/gui_test_support.h"
#include "support/http_server.h"
#include "support/site_2018.h"
#include "support/temp_folder.h"
#include "web/fetch_url.h"

namespace {

namespace site_2018 = test_support::site_2018;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds used so far by the calling thread, or by the whole process.
double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss counts kilobytes
}

// One easy handle, reused for every URL so that its connection stays open.
class FloorFetcher {
 public:
  FloorFetcher() : handle_(curl_easy_init(), &curl_easy_cleanup) {
    curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, &FloorFetcher::Write);
    curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, &body_);
  }

  // Fetches every URL in order; the number of bodies that arrived whole with status 200.
  size_t FetchAll(const std::vector<std::string>& urls) {
    size_t fetched = 0;
    for (const std::string& url : urls) {
      body_.clear();
      curl_easy_setopt(handle_.get(), CURLOPT_URL, url.c_str());
      long status = 0;
      if (curl_easy_perform(handle_.get()) == CURLE_OK &&
          curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
          status == 200 && !body_.empty()) {
        ++fetched;
      }
    }
    return fetched;
  }

 private:
  static size_t Write(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle_;
  std::string body_;
};

struct Site {
  test_support::TempFolder folder;
  test_support::LoopbackServer server;
  std::string base;  // the 2018 folder's address, ending in "/"
};

// Set up by main() before the benchmarks run, removed with its folder after them.
std::unique_ptr<Site> theSite;

std::unique_ptr<Site> ServeSite() {
  auto site = std::make_unique<Site>();
  if (site->folder.path().empty() || !site_2018::UnpackPages(site->folder.path()) ||
      !site->server.ServeFolder(site_2018::kSiteFolder, site->folder.path())) {
    return nullptr;
  }
  site->server.Routes().set_keep_alive_timeout(1);  // so that stopping waits at most that long
  if (!site->server.Start()) return nullptr;
  site->base = site->server.BaseUrl() + site_2018::kSiteFolder + "/2018/";
  return site;
}

struct CrawlFigures {
  double seconds = 0;
  double longestStall = 0;
  double uiCpuSeconds = 0;       // the UI thread's, from the click to the closing box
  double processCpuSeconds = 0;  // all threads' (crawl worker, UI, server), the same span
};

// Clicks FetchButton and runs the UI thread's events until the closing box has been dismissed
// and the lists are enabled again.
CrawlFigures CrawlThroughWindow(const std::string& base) {
  for (const auto list : {app::ProvinceList, app::CityList, app::CountyList, app::TownList}) {
    platform::ListClearForTesting(list);
  }
  platform::WriteControlText(app::LogBox, {});
  CrawlFigures figures;
  QEventLoop loop;
  bool boxShown = false;
  Clock::time_point start;
  double uiCpuStart = 0, processCpuStart = 0;
  platform::SetMessageBoxHandlerForTesting([&](const platform::MessageBoxRecord&) {
    figures.seconds = SecondsSince(start);
    figures.uiCpuSeconds = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - uiCpuStart;
    figures.processCpuSeconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuStart;
    boxShown = true;
  });
  Clock::time_point lastTick = Clock::now();
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    figures.longestStall = std::max(figures.longestStall, SecondsSince(lastTick));
    lastTick = Clock::now();
    if (boxShown && platform::ControlEnabled(app::TownList)) loop.quit();
  });
  app::SetBaseAddressForTesting(base);
  platform::WriteControlText(app::AddressBox, base + "index.html");
  ticker.start();
  start = Clock::now();
  lastTick = start;
  uiCpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  processCpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  app::OnFetchClick();
  loop.exec();
  platform::SetMessageBoxHandlerForTesting({});
  return figures;
}

void BM_CrawlRealSiteThroughWindow(benchmark::State& state) {
  Site* site = theSite.get();
  if (!site) {
    state.SkipWithError("the captured 2018 site is absent or cannot be served");
    return;
  }
  double floorSeconds = 0, fetchUrlSeconds = 0, crawlSeconds = 0, longestStall = 0;
  double uiCpuSeconds = 0, processCpuSeconds = 0, floorCpuSeconds = 0, fetchUrlCpuSeconds = 0;
  double fetchUrlThreadSeconds = 0;
  size_t requests = 0, floorFetched = 0;
  for (auto _ : state) {
    site->server.ClearRequests();
    const CrawlFigures crawl = CrawlThroughWindow(site->base);
    state.SetIterationTime(crawl.seconds);
    crawlSeconds += crawl.seconds;
    uiCpuSeconds += crawl.uiCpuSeconds;
    processCpuSeconds += crawl.processCpuSeconds;
    longestStall = std::max(longestStall, crawl.longestStall);

    std::vector<std::string> urls;
    for (const auto& request : site->server.Requests()) {
      urls.push_back(site->server.BaseUrl() + request.target);
    }
    requests = urls.size();
    FloorFetcher floor;
    const Clock::time_point floorStart = Clock::now();
    const double floorCpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    floorFetched = floor.FetchAll(urls);
    floorSeconds += SecondsSince(floorStart);
    floorCpuSeconds += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - floorCpuStart;

    // FetchUrl alone over the same pages, for telling the fetches' share of the crawl apart.
    const Clock::time_point fetchStart = Clock::now();
    const double fetchCpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (const std::string& url : urls) benchmark::DoNotOptimize(web::FetchUrl(url));
    fetchUrlSeconds += SecondsSince(fetchStart);
    fetchUrlCpuSeconds += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - fetchCpuStart;

    // The same on a thread of its own, as the crawl's worker runs them.
    std::thread([&] {
      const Clock::time_point threadStart = Clock::now();
      for (const std::string& url : urls) benchmark::DoNotOptimize(web::FetchUrl(url));
      fetchUrlThreadSeconds += SecondsSince(threadStart);
    }).join();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["crawl_s"] = crawlSeconds / runs;
  state.counters["floor_s"] = floorSeconds / runs;
  state.counters["fetch_url_alone_s"] = fetchUrlSeconds / runs;
  state.counters["crawl_ui_cpu_s"] = uiCpuSeconds / runs;
  state.counters["crawl_process_cpu_s"] = processCpuSeconds / runs;
  state.counters["floor_process_cpu_s"] = floorCpuSeconds / runs;
  state.counters["fetch_url_alone_process_cpu_s"] = fetchUrlCpuSeconds / runs;
  state.counters["fetch_url_alone_thread_s"] = fetchUrlThreadSeconds / runs;
  state.counters["crawl_per_floor"] = crawlSeconds / floorSeconds;
  state.counters["longest_stall_ms"] = longestStall * 1e3;
  state.counters["peak_MB"] = PeakMegabytes();
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["floor_fetched"] = static_cast<double>(floorFetched);
  state.counters["town_rows"] = platform::ListRowCount(app::TownList);
}
BENCHMARK(BM_CrawlRealSiteThroughWindow)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (!site_2018::FixturesPresent()) {
    std::fprintf(stderr, "crawl_bench: skipped, the captured 2018 site is not at %s\n",
                 site_2018::PagesArchive().c_str());
    return 0;
  }
  test_support::StartWindow(app::MainWindowBindings());
  theSite = ServeSite();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  theSite.reset();
  // Workers of the crawl may still be finishing; end as the program does.
  platform::CloseWindowForTesting(platform::MainWindowId, platform::WindowCloseWay::kSystemClose);
  platform::RunMessageLoop();
  platform::EndProcess(0);
}
