// The crawl's matching work over the captured 2018 site: per page FindMatches with the
// level's pattern, MatchCount, and every SubMatchText that the crawl reads for a row. Also
// "(?:.|\n)*" over millions of characters, and a hostile search whose backtracking outgrows
// every limit, each with the process's peak memory; and a global search with tens of
// thousands of matches, and a class after ".*" over a long line, in each of PCRE2's engines.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/regexp.h"
#include "regex/regex_matcher.h"
#include "support/site_2018.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::Text;

struct Level {
  Text pattern;
  std::vector<int32_t> groups;  // the sub-matches the crawl reads, in column order
};

const Level kProvinces{"<td><a href='(.*?).html'>(.*?)<br/></a></td>", {1, 2}};
const Level kCities{
    "<tr class='citytr'><td><a href='(.*?).html'>(.*?)</a></td><td><a "
    "href='(.*?).html'>(.*?)</a></td></tr>",
    {2, 4, 1}};
const Level kCounties{
    "(<tr class='countytr'><td>)(<a href='(.*?).html'>)?(.*?)(</a>)?(</td><td>)(<a "
    "href='(.*?).html'>)?(.*?)(</a>)?(</td></tr>)",
    {4, 9, 3}};
const Level kTowns{
    "(<tr class='towntr'><td>)(<a href='(.*?).html'>)?(.*?)(</a>)?(</td><td>)(<a "
    "href='(.*?).html'>)?(.*?)(</a>)?(</td></tr>)",
    {4, 9, 3}};

struct Page {
  const Level* level;
  Text text;
};

// The level whose pattern the crawl runs over a page: index.html, then PP.html, PP/PPCC.html
// and PP/CC/PPCCXX.html.
const Level* LevelOf(const fs::path& relative) {
  const auto depth = std::distance(relative.begin(), relative.end());
  if (depth == 1) return relative == "index.html" ? &kProvinces : &kCities;
  return depth == 2 ? &kCounties : &kTowns;
}

std::vector<Page> LoadSite() {
  std::vector<Page> pages;
  if (!fs::exists(test_support::site_2018::PagesArchive())) return pages;
  const test_support::TempFolder folder;
  if (folder.path().empty() || !test_support::site_2018::UnpackPages(folder.path())) return pages;
  const fs::path root = folder.path() / "2018";
  for (const auto& file : test_support::site_2018::PageFiles(folder.path())) {
    std::ifstream in(file, std::ios::binary);
    pages.push_back({LevelOf(file.lexically_relative(root)),
                     Text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
  }
  return pages;
}

const std::vector<Page>& Site() {
  static const std::vector<Page> pages = LoadSite();
  return pages;
}

void BM_CrawlMatchingWholeSite(benchmark::State& state) {
  const std::vector<Page>& pages = Site();
  if (pages.empty()) {
    state.SkipWithError("pages.tar.gz of the 2018 site not found");
    return;
  }
  size_t bytes = 0;
  for (const Page& page : pages) bytes += page.text.size();
  int64_t rows = 0;
  for (auto _ : state) {
    regex::RegexMatcher matcher;
    matcher.InitMatcher();
    rows = 0;
    for (const Page& page : pages) {
      matcher.FindMatches(page.level->pattern, page.text, false, true, true);
      const int32_t count = matcher.MatchCount();
      for (int32_t i = 1; i <= count; ++i) {
        for (const int32_t group : page.level->groups) {
          benchmark::DoNotOptimize(matcher.SubMatchText(i, group));
        }
      }
      rows += count;
    }
    matcher.DestroyMatcher();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_CrawlMatchingWholeSite)->Unit(benchmark::kMillisecond);

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss counts kilobytes
}

// "<table>((?:.|\n)*)</table>" over a table of 4 Mi characters in rows of the site's shape:
// the dialect's way to take everything, one level of backtracking per character. Runs before
// the search below, so that peak_MB is its own (or the site's, if larger).
void BM_AnyCharacterOrLineFeedOverMillionsOfCharacters(benchmark::State& state) {
  constexpr size_t kCharacters = 4 * 1024 * 1024;
  std::u16string body;
  while (body.size() < kCharacters) {
    body += u"<tr class='towntr'><td>110101001000</td><td>东华门街道办事处</td></tr>\r\n";
  }
  body.resize(kCharacters);
  const Text subject = platform::Utf16ToGbk(u"<table>" + body + u"</table>");
  size_t captured = 0;
  for (auto _ : state) {
    regex::RegexMatcher matcher;
    matcher.InitMatcher();
    matcher.FindMatches("<table>((?:.|\\n)*)</table>", subject, true, true, true);
    captured = matcher.SubMatchText(1, 1).size();
    matcher.DestroyMatcher();
  }
  state.counters["captured_bytes"] = static_cast<double>(captured);
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_AnyCharacterOrLineFeedOverMillionsOfCharacters)->Unit(benchmark::kMillisecond);

// "(a|b)*c" over 10 MB of "a" then "c": one level of backtracking per character, far deeper
// than any stack or heap allowance, so the search fails; peak_MB tells what it cost.
void BM_BacktrackingBeyondTheLimits(benchmark::State& state) {
  const Text subject = Text(10 * 1024 * 1024, 'a') + "c";
  bool found = true;
  for (auto _ : state) {
    regex::RegexMatcher matcher;
    matcher.InitMatcher();
    found = matcher.FindMatches("(a|b)*c", subject, true, true, true);
    matcher.DestroyMatcher();
  }
  state.counters["found"] = found ? 1 : 0;
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_BacktrackingBeyondTheLimits)->Unit(benchmark::kMillisecond);

// "<td>(\d+)</td>", global, over a table of 2 Mi characters: about 40,000 matches, each
// search starting where the last one ended. The interpreter runs whenever a thread cannot
// get a JIT stack, so its figure matters as much as the JIT's.
void BM_GlobalSearchWithManyMatches(benchmark::State& state, bool jit) {
  constexpr size_t kCharacters = 2 * 1024 * 1024;
  Text subject;
  while (subject.size() < kCharacters) {
    subject += "<tr><td>123456</td><td>Dongcheng district</td></tr>\r\n";
  }
  subject.resize(kCharacters);
  platform::UseJitForTesting(jit);
  int32_t matches = 0;
  for (auto _ : state) {
    regex::RegexMatcher matcher;
    matcher.InitMatcher();
    matcher.FindMatches("<td>(\\d+)</td>", subject, true, true, true);
    matches = matcher.MatchCount();
    matcher.DestroyMatcher();
  }
  platform::UseJitForTesting(true);
  state.counters["matches"] = matches;
}
BENCHMARK_CAPTURE(BM_GlobalSearchWithManyMatches, interpreter, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GlobalSearchWithManyMatches, jit, true)->Unit(benchmark::kMillisecond);

// A class after a leading ".*", over one long line that it does not match: a start at every
// character instead of at line starts would read the rest of the line again each time.
void BM_DotStarThenClassOverALongLine(benchmark::State& state, bool jit) {
  const Text subject(20000, 'a');
  platform::UseJitForTesting(jit);
  for (auto _ : state) {
    regex::RegexMatcher matcher;
    matcher.InitMatcher();
    matcher.FindMatches(".*[bc]", subject, true, true, true);
    benchmark::DoNotOptimize(matcher.MatchCount());
    matcher.DestroyMatcher();
  }
  platform::UseJitForTesting(true);
}
BENCHMARK_CAPTURE(BM_DotStarThenClassOverALongLine, interpreter, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DotStarThenClassOverALongLine, jit, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
