// The whole crawl of the captured 2018 site (3,375 pages from 127.0.0.1) through the shown
// main window, from the click to the closing box, held against a floor: the same URLs in the
// same order fetched by one plain libcurl easy handle with keep-alive. Each repetition is one
// crawl and then one floor, so that both see the same state of the machine. The site is
// served by another process (nginx when it is installed, else folder_server), so that the
// server's CPU time and memory are not counted as the crawl's.
//
// Per repetition: the crawl's wall time (the Time column; the CPU column is the UI thread's
// over the pair) and the process's CPU time over it, the same for the floor, crawl ÷ floor, the UI
// thread's longest stall (the longest gap between two ticks of a 1 ms timer) and the process's peak
// resident memory during the crawl. Every crawl starts from empty lists and does the same work;
// before each, freed memory goes back to the system and the peak is reset, so it is one crawl's (on
// top of the window and the benchmark's own data), not an accumulation. Min, median and max over
// the repetitions follow, then a summary.
//
// Usage: crawl_bench [--site_server=nginx|own] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>
#include <time.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/controls.h"
#include "app/crawl.h"
#include "app/main_window.h"
#include "platform/gui/runtime.h"
#include "site_server.h"
#include "support/gui_test_support.h"
#include "support/site_2018.h"
#include "support/temp_folder.h"

namespace {

namespace site_2018 = test_support::site_2018;

using Clock = std::chrono::steady_clock;

constexpr int kPairs = 7;  // crawls, and as many floors

// In the order of Site::expectedRows.
constexpr std::array<platform::ControlRef, 4> kLists = {app::ProvinceList, app::CityList,
                                                        app::CountyList, app::TownList};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds used so far by all threads of the process.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Gives memory freed so far back to the system (what earlier crawls and the benchmark's own
// set-up left in the allocator) and makes the peak resident size start again from what is
// left; false where the kernel refuses, and the peak then counts from the process's start.
bool ResetPeakMemory() {
  malloc_trim(0);
  std::ofstream file("/proc/self/clear_refs");
  return static_cast<bool>(file << "5" << std::flush);
}

double PeakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string field;
  double kilobytes = 0;
  while (status >> field && field != "VmHWM:") status.ignore(1 << 20, '\n');
  status >> kilobytes;
  return kilobytes / 1024.0;
}

// One easy handle, reused for every URL so that its connection stays open.
class FloorFetcher {
 public:
  FloorFetcher() : handle_(curl_easy_init(), &curl_easy_cleanup) {
    curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, &FloorFetcher::Write);
    curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, &body_);
    curl_easy_setopt(handle_.get(), CURLOPT_PROXY, "");
  }

  // The body of url when it arrived whole with status 200, else nothing.
  const std::string* Fetch(const std::string& url) {
    body_.clear();
    curl_easy_setopt(handle_.get(), CURLOPT_URL, url.c_str());
    long status = 0;
    const bool whole =
        curl_easy_perform(handle_.get()) == CURLE_OK &&
        curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
        status == 200;
    return whole ? &body_ : nullptr;
  }

 private:
  static size_t Write(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle_;
  std::string body_;
};

// The site unpacked into a temporary folder and served from there by another process.
struct Site {
  test_support::TempFolder folder;  // the server's root: the site's paths below it
  bench::SiteServer server;
  std::string base;                   // the 2018 folder's address, ending in "/"
  std::vector<std::string> pages;     // below base, in the order a crawl requests them
  std::vector<std::string> pageUrls;  // base + each page
  std::vector<int32_t> expectedRows;  // in the order of kLists
};

std::filesystem::path SiteFolder(const Site& site) {
  return site.folder.path() / std::string(site_2018::kSiteFolder).substr(1) / "2018";
}

void ReadExpectedCrawl(Site& site) {
  const site_2018::Expected expected = site_2018::ExpectedCrawl();
  site.pages = expected.pages;
  for (const std::string& page : site.pages) site.pageUrls.push_back(site.base + page);
  for (const auto* rows :
       {&expected.provinces, &expected.cities, &expected.counties, &expected.towns}) {
    site.expectedRows.push_back(static_cast<int32_t>(rows->size()));
  }
}

// Whether the server gives every page of the crawl whole and byte for byte as its file
// (GBK, nothing converted); also warms the server up.
bool ServesPagesAsFiles(const Site& site) {
  FloorFetcher fetcher;
  for (size_t i = 0; i < site.pages.size(); ++i) {
    std::ifstream file(SiteFolder(site) / site.pages[i], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::string* body = fetcher.Fetch(site.pageUrls[i]);
    if (!body || *body != bytes) {
      std::fprintf(stderr, "crawl_bench: %s is not served as its file\n", site.pageUrls[i].c_str());
      return false;
    }
  }
  return true;
}

std::unique_ptr<Site> ServeSite(bench::SiteServerKind kind) {
  auto site = std::make_unique<Site>();
  std::error_code error;
  if (site->folder.path().empty() ||
      !std::filesystem::create_directories(SiteFolder(*site).parent_path(), error) ||
      !site_2018::UnpackPages(SiteFolder(*site).parent_path())) {
    std::fprintf(stderr, "crawl_bench: cannot unpack %s\n", site_2018::PagesArchive().c_str());
    return nullptr;
  }
  if (!site->server.Start(kind, site->folder.path())) {
    std::fprintf(stderr, "crawl_bench: the site server (%s) did not start\n",
                 kind == bench::SiteServerKind::kNginx ? "nginx" : DC_FOLDER_SERVER);
    return nullptr;
  }
  site->base = site->server.BaseUrl() + site_2018::kSiteFolder + "/2018/";
  ReadExpectedCrawl(*site);
  if (!ServesPagesAsFiles(*site)) return nullptr;
  return site;
}

// Set up by main() before the benchmark runs, removed with its folder and server after it.
std::unique_ptr<Site> theSite;

struct CrawlFigures {
  double seconds = 0;
  double cpuSeconds = 0;  // all threads of this process, the same span
  double longestStall = 0;
  double peakMegabytes = 0;
  platform::Text closingBox;
};

// Empties the lists and the log, clicks FetchButton and runs the UI thread's events until
// the closing box has been dismissed and the lists are enabled again.
CrawlFigures CrawlThroughWindow(const std::string& base) {
  for (const auto list : kLists) platform::ListClearForTesting(list);
  platform::WriteControlText(app::LogBox, {});
  CrawlFigures figures;
  QEventLoop loop;
  bool boxShown = false;
  Clock::time_point start;
  double cpuStart = 0;
  platform::SetMessageBoxHandlerForTesting([&](const platform::MessageBoxRecord& box) {
    figures.seconds = SecondsSince(start);
    figures.cpuSeconds = ProcessCpuSeconds() - cpuStart;
    figures.closingBox = box.text;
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
  ResetPeakMemory();
  ticker.start();
  start = Clock::now();
  lastTick = start;
  cpuStart = ProcessCpuSeconds();
  app::OnFetchClick();
  loop.exec();
  figures.peakMegabytes = PeakMegabytes();
  platform::SetMessageBoxHandlerForTesting({});
  return figures;
}

// What the crawl got wrong: a failed page (named in the closing box) or a list that is not
// the site's; "" when it got every row.
std::string CrawlFault(const Site& site, const CrawlFigures& crawl) {
  const platform::Text querySucceeded = "\xb2\xe9\xd1\xaf\xb3\xc9\xb9\xa6";  // 查询成功
  if (crawl.closingBox != querySucceeded) return "the crawl failed pages";
  for (size_t i = 0; i < kLists.size(); ++i) {
    if (platform::ListRowCount(kLists[i]) != site.expectedRows[i]) {
      return "the crawl got " + std::to_string(platform::ListRowCount(kLists[i])) + " rows of " +
             std::to_string(site.expectedRows[i]) + " in list " + std::to_string(i + 1);
    }
  }
  return "";
}

struct PairFigures {
  double crawlSeconds = 0, floorSeconds = 0, longestStall = 0, peakMegabytes = 0;
};
std::vector<PairFigures> thePairs;  // every pair that ran correctly, for the summary

void BM_CrawlThenFloor(benchmark::State& state) {
  static std::string fault;  // outlives the run's report
  const Site* site = theSite.get();
  if (!site) return state.SkipWithError("the captured 2018 site is not served");
  for (auto _ : state) {
    const CrawlFigures crawl = CrawlThroughWindow(site->base);
    state.SetIterationTime(crawl.seconds);

    FloorFetcher floor;
    size_t floorFetched = 0;
    const Clock::time_point floorStart = Clock::now();
    const double floorCpuStart = ProcessCpuSeconds();
    for (const std::string& url : site->pageUrls) floorFetched += floor.Fetch(url) ? 1 : 0;
    const double floorSeconds = SecondsSince(floorStart);
    const double floorCpuSeconds = ProcessCpuSeconds() - floorCpuStart;

    fault = CrawlFault(*site, crawl);
    if (fault.empty() && floorFetched != site->pageUrls.size()) {
      fault = "the floor got " + std::to_string(floorFetched) + " pages of " +
              std::to_string(site->pageUrls.size());
    }
    if (!fault.empty()) return state.SkipWithError(fault.c_str());

    state.counters["crawl_s"] = crawl.seconds;
    state.counters["floor_s"] = floorSeconds;
    state.counters["crawl_per_floor"] = crawl.seconds / floorSeconds;
    state.counters["crawl_cpu_s"] = crawl.cpuSeconds;
    state.counters["floor_cpu_s"] = floorCpuSeconds;
    state.counters["longest_stall_ms"] = crawl.longestStall * 1e3;
    state.counters["peak_MB"] = crawl.peakMegabytes;
    thePairs.push_back({crawl.seconds, floorSeconds, crawl.longestStall, crawl.peakMegabytes});
  }
}

double Min(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}
double Max(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t half = values.size() / 2;
  return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

BENCHMARK(BM_CrawlThenFloor)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kPairs)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->Unit(benchmark::kMillisecond);

// The figures that the targets speak of, over all pairs.
void PrintSummary(const std::string& server) {
  if (thePairs.empty()) return;
  std::vector<double> crawls, floors, stalls, peaks;
  for (const PairFigures& pair : thePairs) {
    crawls.push_back(pair.crawlSeconds);
    floors.push_back(pair.floorSeconds);
    stalls.push_back(pair.longestStall * 1e3);
    peaks.push_back(pair.peakMegabytes);
  }
  std::printf(
      "crawl_bench: %zu pairs, site served by %s\n"
      "  crawl / floor overall (median crawl / median floor): %.3f (target <= 1.5)\n"
      "  longest UI stall: %.1f ms (target <= 50 ms)\n"
      "  peak memory during a crawl: %.1f MB at most (target < 150 MB)\n",
      thePairs.size(), server.c_str(), Median(crawls) / Median(floors), Max(stalls), Max(peaks));
}

// Takes --site_server=nginx|own out of the arguments; the server to use (nginx when it is
// installed, unless told), or nothing for a value it does not know.
std::optional<bench::SiteServerKind> TakeServerFlag(int& argc, char** argv) {
  std::optional<bench::SiteServerKind> kind = bench::SiteServer::NginxBinary().empty()
                                                  ? bench::SiteServerKind::kOwn
                                                  : bench::SiteServerKind::kNginx;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--site_server=nginx") {
      kind = bench::SiteServerKind::kNginx;
    } else if (argument == "--site_server=own") {
      kind = bench::SiteServerKind::kOwn;
    } else if (argument.starts_with("--site_server")) {
      kind.reset();
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return kind;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  const std::optional<bench::SiteServerKind> serverKind = TakeServerFlag(argc, argv);
  if (!serverKind) {
    std::fprintf(stderr, "crawl_bench: --site_server takes nginx or own\n");
    return 1;
  }
  if (*serverKind == bench::SiteServerKind::kNginx && bench::SiteServer::NginxBinary().empty()) {
    std::fprintf(stderr, "crawl_bench: nginx is not installed\n");
    return 1;
  }
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!site_2018::FixturesPresent()) {
    std::fprintf(stderr, "crawl_bench: skipped, the captured 2018 site is not at %s\n",
                 site_2018::PagesArchive().c_str());
    return 0;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  test_support::StartWindow(app::MainWindowBindings());
  theSite = ServeSite(*serverKind);
  const std::string server = theSite ? theSite->server.Description() : "nothing";
  benchmark::AddCustomContext("site_server", server);
  if (theSite) {
    std::string checked = std::to_string(theSite->pages.size()) + " pages; list rows";
    for (const int32_t rows : theSite->expectedRows) checked += " " + std::to_string(rows);
    benchmark::AddCustomContext("checked_after_each_pair", checked);
  }
  if (!ResetPeakMemory()) {
    benchmark::AddCustomContext("peak_MB", "since the start of the process (cannot reset)");
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary(server);
  const bool served = theSite != nullptr;
  theSite.reset();
  // Workers of the crawl may still be finishing; end as the program does.
  platform::CloseWindowForTesting(platform::MainWindowId, platform::WindowCloseWay::kSystemClose);
  platform::RunMessageLoop();
  platform::EndProcess(served ? 0 : 1);
}
