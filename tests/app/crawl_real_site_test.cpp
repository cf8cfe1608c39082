// The crawl through the window over the captured 2018 site, served from 127.0.0.1: every row
// of the four lists and every request, in site order.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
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

TEST(CrawlRealSiteTest, CrawlsTheWhole2018SiteInSiteOrder) {
  if (!site_2018::FixturesPresent()) {
    GTEST_SKIP() << "The captured 2018 site is not at " << site_2018::PagesArchive();
  }
  test_support::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  ASSERT_TRUE(site_2018::UnpackPages(folder.path()));
  const site_2018::Expected expected = site_2018::ExpectedCrawl();

  test_support::LoopbackServer server;
  ASSERT_TRUE(server.ServeFolder(site_2018::kSiteFolder, folder.path()));
  server.Routes().set_keep_alive_timeout(1);  // so that stopping waits at most that long
  ASSERT_TRUE(server.Start());
  const std::string base = server.BaseUrl() + site_2018::kSiteFolder + "/2018/";

  test_support::StartWindow(MainWindowBindings());
  std::vector<platform::MessageBoxRecord> boxes;
  platform::SetMessageBoxHandlerForTesting(
      [&](const platform::MessageBoxRecord& box) { boxes.push_back(box); });
  SetBaseAddressForTesting(base);
  platform::WriteControlText(AddressBox, base + "index.html");
  OnFetchClick();
  const bool finished =
      test_support::WaitUntil([&] { return !boxes.empty() && platform::ControlEnabled(TownList); },
                              std::chrono::minutes(5));
  platform::SetMessageBoxHandlerForTesting({});
  SetBaseAddressForTesting({});
  ASSERT_TRUE(finished);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(platform::GbkToUtf8(boxes[0].text), "查询成功");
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

  std::vector<std::string> requested;
  for (const auto& request : server.Requests()) {
    requested.push_back(request.target.substr(base.size() - server.BaseUrl().size()));
  }
  EXPECT_EQ(requested.size(), 3375u);
  EXPECT_TRUE(requested == expected.pages) << "the pages were not requested in site order";
}

}  // namespace
}  // namespace app
