// The four division patterns over every page of the captured 2018 site, read as the crawl
// reads them, checked against the rows taken from the same pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "regex/regex_matcher.h"
#include "support/site_2018.h"
#include "support/temp_folder.h"

namespace regex {
namespace {

namespace fs = std::filesystem;
using platform::Text;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The archive unpacked into a temporary folder of its own, removed again at the end.
class UnpackedSite {
 public:
  UnpackedSite() {
    if (!folder_.path().empty() && test_support::site_2018::UnpackPages(folder_.path())) {
      pages_ = test_support::site_2018::PageFiles(folder_.path());
    }
  }
  const std::vector<fs::path>& pages() const { return pages_; }

 private:
  test_support::TempFolder folder_;
  std::vector<fs::path> pages_;
};

struct Level {
  const char* name;
  Text pattern;
  const char* rowsFile;
  int32_t expectedMatches;
};

const Level kLevels[] = {
    {"provinces", "<td><a href='(.*?).html'>(.*?)<br/></a></td>", "provinces.csv", 31},
    {"cities",
     "<tr class='citytr'><td><a href='(.*?).html'>(.*?)</a></td><td><a "
     "href='(.*?).html'>(.*?)</a></td></tr>",
     "cities.csv", 343},
    {"counties",
     "(<tr class='countytr'><td>)(<a href='(.*?).html'>)?(.*?)(</a>)?(</td><td>)(<a "
     "href='(.*?).html'>)?(.*?)(</a>)?(</td></tr>)",
     "counties.csv", 3282},
    {"towns",
     "(<tr class='towntr'><td>)(<a href='(.*?).html'>)?(.*?)(</a>)?(</td><td>)(<a "
     "href='(.*?).html'>)?(.*?)(</a>)?(</td></tr>)",
     "towns.csv", 43563},
};

// "code,name,href" of match i, in UTF-8, from the groups the crawl reads for the level.
std::string RowOf(const RegexMatcher& matcher, const Level& level, int32_t i) {
  const auto utf8 = [](const Text& gbk) { return platform::GbkToUtf8(gbk); };
  const auto link = [](const Text& stem) { return stem.empty() ? stem : stem + ".html"; };
  const std::string name = level.name;
  if (name == "provinces") {
    const Text stem = matcher.SubMatchText(i, 1);
    return stem + "0000000000," + utf8(matcher.SubMatchText(i, 2)) + "," + link(stem);
  }
  if (name == "cities") {
    return matcher.SubMatchText(i, 2) + "," + utf8(matcher.SubMatchText(i, 4)) + "," +
           link(matcher.SubMatchText(i, 1));
  }
  return matcher.SubMatchText(i, 4) + "," + utf8(matcher.SubMatchText(i, 9)) + "," +
         link(matcher.SubMatchText(i, 3));
}

// The first three columns of every row of a rows file, header left out.
std::vector<std::string> ExpectedRows(const char* file) {
  std::istringstream lines(ReadFile(test_support::site_2018::RowsFolder() / file));
  std::vector<std::string> rows;
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    size_t end = 0;
    for (int field = 0; field < 3; ++field) end = line.find(',', end) + 1;
    rows.push_back(line.substr(0, end - 1));
  }
  return rows;
}

TEST(RegexMatcherSiteTest, EveryPageOfThe2018Site) {
  if (!test_support::site_2018::FixturesPresent()) {
    GTEST_SKIP() << "no captured site at " << test_support::site_2018::PagesArchive();
  }
  const UnpackedSite site;
  ASSERT_EQ(site.pages().size(), 3375u);
  std::vector<Text> texts;
  for (const auto& page : site.pages()) texts.push_back(ReadFile(page));

  RegexMatcher matcher;
  matcher.InitMatcher();
  for (const Level& level : kLevels) {
    std::vector<std::string> rows;
    for (const Text& text : texts) {
      matcher.FindMatches(level.pattern, text, false, true, true);
      for (int32_t i = 1; i <= matcher.MatchCount(); ++i) rows.push_back(RowOf(matcher, level, i));
    }
    EXPECT_EQ(static_cast<int32_t>(rows.size()), level.expectedMatches) << level.name;
    std::vector<std::string> expected = ExpectedRows(level.rowsFile);
    if (expected.empty()) continue;  // rows file absent: the count alone is checked
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(rows == expected) << level.name << ": rows differ from " << level.rowsFile;
  }
  matcher.DestroyMatcher();
}

}  // namespace
}  // namespace regex
