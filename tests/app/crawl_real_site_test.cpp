// The crawl through the window over the captured 2018 site, served from 127.0.0.1: every row
// of the four lists and every request, in site order; and the same site from servers that
// drop connections or cut pages short.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/crawl.h"
#include "app/main_window.h"
#include "platform/codepage.h"
#include "platform/gui/runtime.h"
#include "platform/gui/runtime_internal.h"
#include "support/gui_test_support.h"
#include "support/http_server.h"
#include "support/misbehaving_server.h"
#include "support/site_2018.h"
#include "support/temp_folder.h"

namespace app {
namespace {

namespace site_2018 = test_support::site_2018;
using site_2018::Row;

std::vector<Row> ListRows(platform::ControlRef list, int32_t columns) {
  std::vector<Row> rows;
  const auto lock = platform::LockListRows(list);
  const int32_t count = platform::ListRowCount(list);
  rows.reserve(count);
  for (int32_t row = 1; row <= count; ++row) {
    Row& cells = rows.emplace_back();
    for (int32_t column = 1; column <= columns; ++column) {
      cells.push_back(platform::ListCellText(list, row, column));
    }
  }
  return rows;
}

// Whether the list's last row lies inside its viewport.
bool LastRowShows(platform::ControlRef list) {
  auto* view = qobject_cast<QAbstractItemView*>(platform::gui_internal::ControlWidget(list));
  if (!view || view->model()->rowCount() == 0) return false;
  const QRect row = view->visualRect(view->model()->index(view->model()->rowCount() - 1, 0));
  return row.isValid() && view->viewport()->rect().contains(row);
}

int ScrollPosition(platform::ControlRef list) {
  auto* view = qobject_cast<QAbstractItemView*>(platform::gui_internal::ControlWidget(list));
  return view ? view->verticalScrollBar()->value() : -1;
}

// Compares whole lists but reports only the first difference.
void ExpectRows(const char* name, const std::vector<Row>& actual,
                const std::vector<Row>& expected) {
  EXPECT_EQ(actual.size(), expected.size()) << name;
  for (size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    ADD_FAILURE() << name << " row " << i + 1 << ": "
                  << platform::GbkToUtf8(actual[i][0] + " " + actual[i][1] + " " + actual[i][2])
                  << " instead of "
                  << platform::GbkToUtf8(expected[i][0] + " " + expected[i][1] + " " +
                                         expected[i][2]);
    return;
  }
}

// One unpacked copy of the site and its expected crawl for every test of the binary.
class CrawlRealSiteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!site_2018::FixturesPresent()) return;
    folder_ = new test_support::TempFolder;
    if (folder_->path().empty() || !site_2018::UnpackPages(folder_->path())) return;
    expected_ = new site_2018::Expected(site_2018::ExpectedCrawl());
    test_support::StartWindow(MainWindowBindings());
  }
  static void TearDownTestSuite() {
    delete expected_;
    expected_ = nullptr;
    delete folder_;
    folder_ = nullptr;
  }

  void SetUp() override {
    if (!site_2018::FixturesPresent()) {
      GTEST_SKIP() << "The captured 2018 site is not at " << site_2018::PagesArchive();
    }
    ASSERT_NE(expected_, nullptr) << "the site could not be unpacked";
    for (const auto list : {ProvinceList, CityList, CountyList, TownList}) {
      platform::ListClearForTesting(list);
    }
    platform::WriteControlText(LogBox, {});
  }

  // Crawls the site below serverUrl through the window; false when it did not finish.
  bool Crawl(const std::string& serverUrl) {
    const std::string base = serverUrl + site_2018::kSiteFolder + "/2018/";
    platform::SetMessageBoxHandlerForTesting(
        [this](const platform::MessageBoxRecord& box) { boxes_.push_back(box); });
    SetBaseAddressForTesting(base);
    platform::WriteControlText(AddressBox, base + "index.html");
    OnFetchClick();
    const bool finished = test_support::WaitUntil(
        [&] { return !boxes_.empty() && platform::ControlEnabled(TownList); },
        std::chrono::minutes(5));
    platform::SetMessageBoxHandlerForTesting({});
    SetBaseAddressForTesting({});
    return finished;
  }

  // The targets requested, as paths below the 2018 folder.
  static std::vector<std::string> BelowSite(const std::vector<std::string>& targets) {
    const std::string prefix = std::string(site_2018::kSiteFolder) + "/2018/";
    std::vector<std::string> pages;
    for (const std::string& target : targets) pages.push_back(target.substr(prefix.size()));
    return pages;
  }

  static test_support::TempFolder* folder_;
  static site_2018::Expected* expected_;
  std::vector<platform::MessageBoxRecord> boxes_;
};

test_support::TempFolder* CrawlRealSiteTest::folder_ = nullptr;
site_2018::Expected* CrawlRealSiteTest::expected_ = nullptr;

TEST_F(CrawlRealSiteTest, CrawlsTheWhole2018SiteInSiteOrder) {
  const site_2018::Expected& expected = *expected_;
  test_support::LoopbackServer server;
  ASSERT_TRUE(server.ServeFolder(site_2018::kSiteFolder, folder_->path()));
  server.Routes().set_keep_alive_timeout(1);  // so that stopping waits at most that long
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(Crawl(server.BaseUrl()));

  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(platform::GbkToUtf8(boxes_[0].text), "查询成功");
  const std::vector<Row> provinces = ListRows(ProvinceList, 3);
  const std::vector<Row> cities = ListRows(CityList, 3);
  const std::vector<Row> counties = ListRows(CountyList, 3);
  const std::vector<Row> towns = ListRows(TownList, 3);
  EXPECT_EQ(provinces.size(), 31u);
  EXPECT_EQ(cities.size(), 343u);
  EXPECT_EQ(counties.size(), 3282u);
  EXPECT_EQ(std::count_if(counties.begin(), counties.end(),
                          [](const Row& row) { return row[2].empty(); }),
            282);
  EXPECT_EQ(towns.size(), 43486u);
  ExpectRows("provinces", provinces, expected.provinces);
  ExpectRows("cities", cities, expected.cities);
  ExpectRows("counties", counties, expected.counties);
  ExpectRows("towns", towns, expected.towns);
  for (const platform::ControlRef list : {ProvinceList, CityList, CountyList}) {
    EXPECT_TRUE(test_support::WaitUntil([&] { return LastRowShows(list); }))
        << "list " << list.controlId << " was not scrolled to its last row";
  }
  EXPECT_EQ(ScrollPosition(TownList), 0) << "the town list is not scrolled";

  std::vector<std::string> targets;
  for (const auto& request : server.Requests()) targets.push_back(request.target);
  const std::vector<std::string> requested = BelowSite(targets);
  EXPECT_EQ(requested.size(), 3375u);
  EXPECT_TRUE(requested == expected.pages) << "the pages were not requested in site order";
}

// A server that closes each kept-alive connection when the next request arrives on it: every
// page is requested again on a fresh connection, and none is lost.
TEST_F(CrawlRealSiteTest, ServerThatDropsKeptAliveConnectionsCostsNoPage) {
  const site_2018::Expected& expected = *expected_;
  test_support::MisbehavingServer server;
  server.ServeFolder(site_2018::kSiteFolder, folder_->path());
  server.SetOneRequestPerConnection(true);
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(Crawl(server.BaseUrl()));

  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(platform::GbkToUtf8(boxes_[0].text), "查询成功");
  EXPECT_EQ(platform::GbkToUtf8(platform::ReadControlText(LogBox)).find("获取失败"),
            std::string::npos);
  ExpectRows("provinces", ListRows(ProvinceList, 3), expected.provinces);
  ExpectRows("cities", ListRows(CityList, 3), expected.cities);
  ExpectRows("counties", ListRows(CountyList, 3), expected.counties);
  ExpectRows("towns", ListRows(TownList, 3), expected.towns);
  // Each connection answered its first request only.
  std::vector<std::string> answered;
  std::set<int> connections;
  for (const auto& request : server.Requests()) {
    if (connections.insert(request.connection).second) answered.push_back(request.target);
  }
  EXPECT_TRUE(BelowSite(answered) == expected.pages);
}

// Town pages (one per county) that do not arrive whole: exactly those are logged and counted;
// the rows that arrived of them are kept, and every other page's rows are there. A page whose
// body the closing of its connection ends is whole when it holds its closing tag.
TEST_F(CrawlRealSiteTest, CountyPagesThatDoNotArriveWholeAreReportedAndNoOtherRowIsLost) {
  const site_2018::Expected& expected = *expected_;
  const std::vector<std::pair<std::string, test_support::Misbehaviour>> broken = {
      {expected.pages[380], test_support::Misbehaviour::kCutShort},
      {expected.pages[2000], test_support::Misbehaviour::kReset},
      {expected.pages[2900], test_support::Misbehaviour::kCloseDelimitedCut},
      {expected.pages[3300], test_support::Misbehaviour::kChunkedCut}};
  const std::vector<std::string> wholeUntilClosed = {expected.pages[1500], expected.pages[3000]};
  test_support::MisbehavingServer server;
  server.ServeFolder(site_2018::kSiteFolder, folder_->path());
  const std::string prefix = std::string(site_2018::kSiteFolder) + "/2018/";
  for (const auto& [page, how] : broken) server.Misbehave(prefix + page, how);
  for (const auto& page : wholeUntilClosed) {
    server.Misbehave(prefix + page, test_support::Misbehaviour::kCloseDelimited);
  }
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(Crawl(server.BaseUrl()));

  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(platform::GbkToUtf8(boxes_[0].text), "查询完成, 4 个页面获取失败");
  const std::string base = server.BaseUrl() + prefix;
  std::vector<std::string> failures;
  std::istringstream log(platform::GbkToUtf8(platform::ReadControlText(LogBox)));
  for (std::string line; std::getline(log, line);) {
    if (line.starts_with("获取失败: ")) failures.push_back(line);
  }
  std::vector<std::string> brokenLines;
  for (const auto& [page, how] : broken) brokenLines.push_back("获取失败: " + base + page + "\r");
  EXPECT_EQ(failures, brokenLines);
  ExpectRows("provinces", ListRows(ProvinceList, 3), expected.provinces);
  ExpectRows("cities", ListRows(CityList, 3), expected.cities);
  ExpectRows("counties", ListRows(CountyList, 3), expected.counties);

  // Page by page: a whole page's rows all there, a broken page's rows a leading part of them.
  const std::vector<Row> towns = ListRows(TownList, 3);
  const site_2018::PageRows townPages = site_2018::RowsByPage(site_2018::ReadCsv("towns.csv"));
  // After the index, a page per province and one per city.
  const size_t firstTownPage = 1 + expected.provinces.size() + expected.cities.size();
  size_t next = 0;
  for (size_t i = firstTownPage; i < expected.pages.size(); ++i) {
    const std::string& page = expected.pages[i];
    const auto rows = townPages.find(page);
    if (rows == townPages.end()) continue;
    const bool isBroken = std::any_of(broken.begin(), broken.end(),
                                      [&](const auto& entry) { return entry.first == page; });
    size_t matched = 0;
    while (matched < rows->second.size() && next + matched < towns.size() &&
           towns[next + matched] == rows->second[matched]) {
      ++matched;
    }
    if (!isBroken) {
      ASSERT_EQ(matched, rows->second.size()) << "rows of " << page;
    }
    next += matched;
  }
  EXPECT_EQ(next, towns.size()) << "rows that belong to no page";
}

}  // namespace
}  // namespace app
