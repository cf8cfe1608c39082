// The crawl through the real window against a small GBK site served from 127.0.0.1. The
// binary re-runs itself as a child process for the test that closes the window mid-crawl.
#include "app/crawl.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/controls.h"
#include "app/main_window.h"
#include "app/program.h"
#include "platform/codepage.h"
#include "platform/gui/runtime.h"
#include "platform/http_fake.h"
#include "support/gui_test_support.h"
#include "support/http_server.h"
#include "support/misbehaving_server.h"

namespace app {
namespace {

using platform::Text;
using Row = std::array<Text, 3>;
using Rows = std::vector<Row>;

// Every page is served and requested below this folder; SiteServer's route matches it and
// Requested strips it.
constexpr char SitePath[] = "/tjsj/tjbz/tjyqhdmhcxhfdm/2018/";
// main looks for this prefix before any test runs; what follows it is the base address that
// RunChild crawls.
constexpr char ChildFlag[] = "--crawl-child-base=";

// The pages and the expected rows are GBK bytes, like the text the window's lists hold, so every
// Chinese literal passes through here.
Text Gbk(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

// ---- The small site, in the markup of the real 2018 pages ---------------------------------

Text Shell(const Text& table) {
  // The page ends in "</HTML>\n", the text the closing-tag test finds with rfind and replaces, so
  // that ending must stay as it is.
  return Gbk("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<HTML>\n<HEAD>\n"
             "<META content=\"text/html; charset=gb2312\" http-equiv=Content-Type>\n"
             "<TITLE>2018年统计用区划代码和城乡划分代码</TITLE>\n</HEAD>\n<BODY>\n<TABLE>\n") +
         table + Gbk("</TD></TR></TBODY></TABLE></TD></TR>   <TR>\n</BODY>\n</HTML>\n");
}

// All province links sit in one provincetr row; the href is ASCII and goes in unconverted, while
// the name is converted to GBK.
Text IndexPage(const std::vector<std::pair<std::string, std::string>>& provinces) {
  Text cells;
  for (const auto& [href, name] : provinces) {
    cells += "<td><a href='" + href + "'>" + Gbk(name) + "<br/></a></td>";
  }
  return Shell(Gbk("<table class='provincetable'>\n<tr class='provincehead'><td colspan=8>"
                   "2018年统计用区划代码</td></tr>\n<tr class='provincetr'>") +
               cells + "</tr>\n</table>");
}

// One table row; code and name become its two cells.
struct SiteRow {
  std::string href;  // empty: a row without links
  std::string code;
  std::string name;
};

// kind goes into the table, head and row classes ("citytable", "citytr" and so on); a row with an
// href gets the same link around both of its cells, a row without one gets plain cells.
Text TablePage(const std::string& kind, const std::vector<SiteRow>& rows) {
  Text line;
  for (const SiteRow& row : rows) {
    const auto cell = [&](const std::string& text) {
      return row.href.empty() ? "<td>" + Gbk(text) + "</td>"
                              : "<td><a href='" + row.href + "'>" + Gbk(text) + "</a></td>";
    };
    // All rows of a table stay on one line, because the "\n" comes only after the last row.
    line += "<tr class='" + kind + "tr'>" + cell(row.code) + cell(row.name) + "</tr>";
  }
  return Shell("<table class='" + kind + "table'>\n<tr class='" + kind + "head'>\n" +
               Gbk("<td width=150>统计用区划代码</td><td>名称</td></tr>\n") + line + "\n</table>");
}

// Pages by their path below the 2018 folder.
std::map<std::string, Text> SmallSite() {
  // Links are relative to their page's folder: "01/110101.html" on 11/1101.html leads to
  // 11/01/110101.html, the path this map keys that page by.
  return {
      {"index.html", IndexPage({{"11.html", "北京市"}, {"44.html", "广东省"}})},
      {"11.html", TablePage("city", {{"11/1101.html", "110100000000", "市辖区"}})},
      {"44.html", TablePage("city", {{"44/4401.html", "440100000000", "广州市"},
                                     {"44/4419.html", "441900000000", "东莞市"}})},
      {"11/1101.html", TablePage("county", {{"", "110100000000", "市辖区"},
                                            {"01/110101.html", "110101000000", "东城区"},
                                            {"01/110105.html", "110105000000", "朝阳区"}})},
      {"44/4401.html", TablePage("county", {{"03/440103.html", "440103000000", "荔湾区"}})},
      // A city page that lists its towns directly: the county pattern reads none of them.
      {"44/4419.html",
       TablePage("town", {{"19/441900003.html", "441900003000", "东城街道办事处"}})},
      {"11/01/110101.html",
       TablePage("town", {{"01/110101001.html", "110101001000", "东华门街道办事处"},
                          {"01/110101002.html", "110101002000", "景山街道办事处"}})},
      {"11/01/110105.html",
       TablePage("town", {{"01/110105001.html", "110105001000", "建外街道办事处"}})},
      // Full-width characters, and second bytes that read as '\\', 'A'-'Z' and 'a'-'z'.
      {"44/03/440103.html",
       TablePage("town", {{"03/440103001.html", "440103001000", "大碶街道（筹）"},
                          {"", "440103002000", "筼筜街道０"}})},
  };
}

// The pages of one crawl in request order: the index, then each level's pages in the order of the
// rows that link to them, 1 + 2 + 3 + 3 = 9. The links of town rows are not in it.
const std::vector<std::string> FirstCrawlPages = {
    "index.html",   "11.html",           "44.html",           "11/1101.html",     "44/4401.html",
    "44/4419.html", "11/01/110101.html", "11/01/110105.html", "44/03/440103.html"};

Rows GbkRows(const std::vector<std::array<std::string, 3>>& rows) {
  Rows converted;
  for (const auto& row : rows) converted.push_back({Gbk(row[0]), Gbk(row[1]), Gbk(row[2])});
  return converted;
}

// Function-local statics build each expected list once for all tests; province rows have an empty
// third column.
const Rows& SiteProvinces() {
  static const Rows rows = GbkRows({{"11", "北京市", ""}, {"44", "广东省", ""}});
  return rows;
}
// The third column is the row's link as written on its page, without ".html".
const Rows& SiteCities() {
  static const Rows rows = GbkRows({{"110100000000", "市辖区", "11/1101"},
                                    {"440100000000", "广州市", "44/4401"},
                                    {"441900000000", "东莞市", "44/4419"}});
  return rows;
}
// The first row has no link, so its third column is empty and it leads to no request; the town row
// of 44/4419.html does not appear.
const Rows& SiteCounties() {
  static const Rows rows = GbkRows({{"110100000000", "市辖区", ""},
                                    {"110101000000", "东城区", "01/110101"},
                                    {"110105000000", "朝阳区", "01/110105"},
                                    {"440103000000", "荔湾区", "03/440103"}});
  return rows;
}
// The towns of the site, the page 11/01/110105.html included.
const Rows& SiteTowns() {
  // The last town has no link, so its third column is empty.
  static const Rows rows = GbkRows({{"110101001000", "东华门街道办事处", "01/110101001"},
                                    {"110101002000", "景山街道办事处", "01/110101002"},
                                    {"110105001000", "建外街道办事处", "01/110105001"},
                                    {"440103001000", "大碶街道（筹）", "03/440103001"},
                                    {"440103002000", "筼筜街道０", ""}});
  return rows;
}

// How a page that fails is answered.
enum class Failure { kNone, kNotFound, kServerError, kEmptyBody };

// Serves the site; pages may be made to fail, and answers may be slowed or held back.
class SiteServer {
 public:
  // The route's regex captures the rest of the path after SitePath, and Answer receives it as the
  // page name.
  explicit SiteServer(std::map<std::string, Text> pages) : pages_(std::move(pages)) {
    server_.Routes().Get(std::string(SitePath) + "(.*)",
                         [this](const httplib::Request& request, httplib::Response& response) {
                           Answer(request.matches[1], response);
                         });
  }
  ~SiteServer() {
    // Release comes first, so an answer waiting in HoldBack's wait returns at once instead of at
    // its 20-second limit while the server stops.
    Release();
    server_.Stop();
  }

  bool Start() { return server_.Start(); }
  std::string Base() const { return server_.BaseUrl() + SitePath; }

  // A later call for the same page replaces its failure. It affects answers decided after it,
  // including one held back now, because Answer reads the map only after its wait.
  void Fail(const std::string& page, Failure how) {
    std::lock_guard lock(mutex_);
    failures_[page] = how;
  }
  void SetDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
  }
  // The answer to page waits until Release().
  void HoldBack(const std::string& page) {
    std::lock_guard lock(mutex_);
    heldPage_ = page;
  }
  void Release() {
    {
      // heldPage_ is cleared under the lock, and the waiters are woken after the lock is released.
      // Each waiter rechecks heldPage_ != page, so a spurious wake-up does not release it.
      std::lock_guard lock(mutex_);
      heldPage_.clear();
    }
    released_.notify_all();
  }

  // The pages requested so far, as paths below the 2018 folder, in order.
  std::vector<std::string> Requested() const {
    std::vector<std::string> pages;
    for (const auto& request : server_.Requests()) {
      const std::string& target = request.target;
      // Targets outside SitePath are kept whole, so a stray request still shows up when lists are
      // compared.
      pages.push_back(target.starts_with(SitePath) ? target.substr(std::strlen(SitePath)) : target);
    }
    return pages;
  }
  void ClearRequests() { server_.ClearRequests(); }

 private:
  void Answer(const std::string& page, httplib::Response& response) {
    Failure failure = Failure::kNone;
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(mutex_);
      delay = delay_;
    }
    // The delay is copied under the lock but slept outside it, so answers running at once are
    // slowed side by side rather than one after another.
    std::this_thread::sleep_for(delay);
    {
      std::unique_lock lock(mutex_);
      // A held page waits until Release or for 20 seconds; after the timeout it is answered
      // anyway.
      released_.wait_for(lock, std::chrono::seconds(20), [&] { return heldPage_ != page; });
      if (auto found = failures_.find(page); found != failures_.end()) failure = found->second;
    }
    // No connection outlives its answer, so stopping the server never waits for one.
    response.set_header("Connection", "close");
    const auto found = pages_.find(page);
    // A page the site lacks is answered like kNotFound: a 404 with a small body.
    if (found == pages_.end() || failure == Failure::kNotFound) {
      response.status = 404;
      response.set_content("<html><body>404 Not Found</body></html>", "text/html");
    } else if (failure == Failure::kServerError) {
      // A 500 status with the whole page as body, so the body alone does not mark this answer as
      // failed.
      response.status = 500;
      response.set_content(found->second, "text/html");
    } else if (failure == Failure::kEmptyBody) {
      // A 200 status without content: only the empty body marks this answer as failed.
      response.status = 200;
    } else {
      response.set_content(found->second, "text/html");
    }
  }

  // It is not changed after construction, so Answer reads it without the lock.
  const std::map<std::string, Text> pages_;
  test_support::LoopbackServer server_;
  std::mutex mutex_;
  std::condition_variable released_;         // with mutex_
  std::map<std::string, Failure> failures_;  // guarded by mutex_
  std::chrono::milliseconds delay_{0};       // guarded by mutex_
  std::string heldPage_;                     // guarded by mutex_
};

// ---- Driving the window ------------------------------------------------------------------

constexpr std::array<platform::ControlRef, 4> Lists = {ProvinceList, CityList, CountyList,
                                                       TownList};

// The window's state at the moment the box opened, because the lists are enabled again once it
// closes.
struct SeenBox {
  platform::MessageBoxRecord record;
  std::array<bool, 4> listsEnabled{};
  bool fetchButtonEnabled = false;
  bool addressBoxEnabled = false;
};

class CrawlTest : public ::testing::Test {
 protected:
  // The window starts once for the suite and is shared by every test, so SetUp clears what the
  // previous test left behind.
  static void SetUpTestSuite() { test_support::StartWindow(MainWindowBindings()); }

  void SetUp() override {
    for (const auto list : Lists) platform::ListClearForTesting(list);
    platform::WriteControlText(LogBox, {});
    // The handler runs while the box is open, so the states it records are the ones the box was
    // shown with.
    platform::SetMessageBoxHandlerForTesting([this](const platform::MessageBoxRecord& record) {
      SeenBox box{record};
      for (size_t i = 0; i < Lists.size(); ++i)
        box.listsEnabled[i] = platform::ControlEnabled(Lists[i]);
      box.fetchButtonEnabled = platform::ControlEnabled(FetchButton);
      box.addressBoxEnabled = platform::ControlEnabled(AddressBox);
      boxes_.push_back(box);
    });
  }
  void TearDown() override {
    // The handler captures this; clearing it keeps a box from a later test from writing into a
    // destroyed fixture.
    platform::SetMessageBoxHandlerForTesting({});
    SetBaseAddressForTesting({});
  }

  // Starts one crawl of address, as a click on FetchButton does.
  void Click(const std::string& address, const std::string& base) {
    // The base goes in before the click, so the crawl that OnFetchClick starts sees this test's
    // server.
    SetBaseAddressForTesting(base);
    platform::WriteControlText(AddressBox, address);
    OnFetchClick();
  }

  // Waits for count closing boxes and for the lists to be enabled after the last of them.
  bool WaitForCrawls(size_t count) {
    // count counts the boxes since SetUp, so a second crawl waits for 2. The lists are off while a
    // box is open, so this also waits until the last box is gone.
    return test_support::WaitUntil([&] {
      if (boxes_.size() < count) return false;
      return std::all_of(Lists.begin(), Lists.end(), platform::ControlEnabled);
    });
  }

  static Rows ListRows(platform::ControlRef list) {
    Rows rows;
    // The lock is held for the whole read, so rows the crawl appends meanwhile cannot shift the
    // row numbers; rows and columns count from 1.
    const auto lock = platform::LockListRows(list);
    for (int32_t row = 1; row <= platform::ListRowCount(list); ++row) {
      rows.push_back({platform::ListCellText(list, row, 1), platform::ListCellText(list, row, 2),
                      platform::ListCellText(list, row, 3)});
    }
    return rows;
  }

  static std::string Log() { return platform::GbkToUtf8(platform::ReadControlText(LogBox)); }

  std::vector<SeenBox> boxes_;
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string joined;
  // Each line, the last one included, ends in CR LF, as the log box text does.
  for (const std::string& line : lines) joined += line + "\r\n";
  return joined;
}

TEST_F(CrawlTest, CrawlsEveryLevelInSiteOrderAndReportsTheFailedPage) {
  SiteServer site(SmallSite());
  // 11/01/110105.html answers 404, so its one town is missing while its request is still recorded.
  site.Fail("11/01/110105.html", Failure::kNotFound);
  ASSERT_TRUE(site.Start());
  Click(site.Base() + "index.html", site.Base());
  ASSERT_TRUE(WaitForCrawls(1));

  EXPECT_EQ(ListRows(ProvinceList), SiteProvinces());
  EXPECT_EQ(ListRows(CityList), SiteCities());
  EXPECT_EQ(ListRows(CountyList), SiteCounties());
  Rows towns = SiteTowns();
  towns.erase(towns.begin() + 2);  // on the page that failed
  EXPECT_EQ(ListRows(TownList), towns);
  EXPECT_EQ(site.Requested(), FirstCrawlPages);
  // The failure is logged inside the town level, between that level's start line and its success
  // line.
  EXPECT_EQ(Log(), Lines({"正在获取省份信息...", "省份获取成功...", "正在获取地市信息...",
                          "地市获取成功...", "正在获取区县信息...", "区县获取成功...",
                          "正在获取街道信息...", "获取失败: " + site.Base() + "11/01/110105.html",
                          "街道获取成功..."}));

  // One box only: the failed page does not stop the crawl and is counted in the closing box.
  ASSERT_EQ(boxes_.size(), 1u);
  const SeenBox& box = boxes_[0];
  EXPECT_EQ(platform::GbkToUtf8(box.record.text), "查询完成, 1 个页面获取失败");
  EXPECT_EQ(platform::GbkToUtf8(box.record.caption), "提示");
  EXPECT_EQ(box.record.type, platform::MB_OK | platform::MB_TASKMODAL);
  EXPECT_FALSE(box.record.skinBox);
  // The box comes from the crawl's worker, task-modal and not as a skin box.
  EXPECT_TRUE(box.record.fromWorker);
  // Only the lists are held while the box is open; the rest of the window stays usable.
  EXPECT_EQ(box.listsEnabled, (std::array<bool, 4>{false, false, false, false}));
  EXPECT_TRUE(box.fetchButtonEnabled);
  EXPECT_TRUE(box.addressBoxEnabled);
}

TEST_F(CrawlTest, SecondCrawlWalksEveryRowOfTheFirstAgain) {
  SiteServer site(SmallSite());
  ASSERT_TRUE(site.Start());
  Click(site.Base() + "index.html", site.Base());
  ASSERT_TRUE(WaitForCrawls(1));
  // The lists are not cleared between the crawls, and the second crawl walks the rows that both
  // crawls added.
  site.ClearRequests();
  Click(site.Base() + "index.html", site.Base());
  ASSERT_TRUE(WaitForCrawls(2));

  // Both crawls find every page.
  for (const SeenBox& box : boxes_) EXPECT_EQ(platform::GbkToUtf8(box.record.text), "查询成功");
  const auto copies = [](const Rows& rows, size_t times) {
    Rows repeated;
    for (size_t i = 0; i < times; ++i) repeated.insert(repeated.end(), rows.begin(), rows.end());
    return repeated;
  };
  // Provinces: 2 from each crawl's index.
  EXPECT_EQ(ListRows(ProvinceList), copies(SiteProvinces(), 2));
  // The second crawl walks 2 copies of each province, so 1 + 2 copies of each city, ...
  EXPECT_EQ(ListRows(CityList), copies(SiteCities(), 3));
  // One county copy from the first crawl, plus 3 from the second, one for each copy of the cities
  // it walks.
  const size_t countyCopies = 1 + 3;
  EXPECT_EQ(ListRows(CountyList).size(), SiteCounties().size() * countyCopies);
  // Towns: 5 for each of the 4 county copies walked in the second crawl, plus the 5 of the first
  // crawl, 25 in all.
  EXPECT_EQ(ListRows(TownList).size(), SiteTowns().size() * (1 + countyCopies));

  const std::vector<std::string> requested = site.Requested();
  EXPECT_EQ(std::count(requested.begin(), requested.end(), "11.html"), 2);
  EXPECT_EQ(std::count(requested.begin(), requested.end(), "44.html"), 2);
  // 26 requests: the index, 4 province pages, 9 city pages, and the 3 linked counties in each of
  // the 4 county copies.
  EXPECT_EQ(requested.size(), 1 + 4 + 9 + 3 * countyCopies);
}

struct IndexCase {
  const char* name;
  Failure failure;
  // Whether the index request must count as failed.
  bool failed;
};

class IndexPageTest : public CrawlTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(IndexPageTest, IndexWithoutRowsLogsEveryLevelAndTellsWhetherItFailed) {
  std::map<std::string, Text> pages = SmallSite();
  // An index without province rows leaves every later level with nothing to walk.
  pages["index.html"] = IndexPage({});
  SiteServer site(std::move(pages));
  site.Fail("index.html", GetParam().failure);
  ASSERT_TRUE(site.Start());
  Click(site.Base() + "index.html", site.Base());
  ASSERT_TRUE(WaitForCrawls(1));

  // With no rows at a level, the start lines of the city and county levels are missing, yet every
  // success line and the town start line appear.
  std::vector<std::string> lines = {"正在获取省份信息...", "省份获取成功...", "地市获取成功...",
                                    "区县获取成功...", "正在获取街道信息..."};
  // A failed index is logged before even the first start line.
  if (GetParam().failed) lines.insert(lines.begin(), "获取失败: " + site.Base() + "index.html");
  EXPECT_EQ(Log(), Lines(lines));
  // Only the index is requested, whatever its answer.
  EXPECT_EQ(site.Requested(), std::vector<std::string>{"index.html"});
  for (const auto list : Lists) EXPECT_EQ(platform::ListRowCount(list), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(platform::GbkToUtf8(boxes_[0].record.text),
            GetParam().failed ? "查询完成, 1 个页面获取失败" : "查询成功");
  EXPECT_EQ(platform::GbkToUtf8(boxes_[0].record.caption), "提示");
}

// The case name becomes the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Answers, IndexPageTest,
                         ::testing::Values(IndexCase{"PageWithoutRows", Failure::kNone, false},
                                           IndexCase{"NotFoundWithBody", Failure::kNotFound, true},
                                           IndexCase{"ServerErrorWithPage", Failure::kServerError,
                                                     true},
                                           IndexCase{"OkWithEmptyBody", Failure::kEmptyBody, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrawlTest, UnreachableServerCountsAsAFailedPage) {
  std::string base;
  {
    // This server starts only to provide an address and stops at the end of the block, so the
    // crawl asks a port that the test no longer serves.
    SiteServer gone(SmallSite());
    ASSERT_TRUE(gone.Start());
    base = gone.Base();
  }
  Click(base + "index.html", base);
  ASSERT_TRUE(WaitForCrawls(1));
  EXPECT_TRUE(Log().starts_with("获取失败: " + base + "index.html\r\n正在获取省份信息...\r\n"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(platform::GbkToUtf8(boxes_[0].record.text), "查询完成, 1 个页面获取失败");
}

TEST_F(CrawlTest, EmptyAddressShowsOnlyTheKitBoxAndRequestsNothing) {
  SiteServer site(SmallSite());
  ASSERT_TRUE(site.Start());
  Click("", site.Base());
  ASSERT_TRUE(WaitForCrawls(1));

  ASSERT_EQ(boxes_.size(), 1u);
  // The empty address is refused before any request: a skin box, nothing logged, nothing
  // requested.
  EXPECT_EQ(platform::GbkToUtf8(boxes_[0].record.text), "地址不能为空!");
  EXPECT_TRUE(boxes_[0].record.skinBox);
  // The lists were off while this box was open too.
  EXPECT_EQ(boxes_[0].listsEnabled, (std::array<bool, 4>{false, false, false, false}));
  EXPECT_TRUE(site.Requested().empty());
  EXPECT_EQ(Log(), "");
}

// Spaces are an address like any other: requested as typed. The recording HTTP stand-in keeps
// the request off the network.
TEST_F(CrawlTest, AddressOfSpacesIsRequestedUnchanged) {
  platform::ScopedFakeInternet internet;
  Click("   ", "http://127.0.0.1:1/");
  ASSERT_TRUE(WaitForCrawls(1));

  ASSERT_EQ(internet->connects.size(), 1u);
  EXPECT_EQ(internet->connects[0].serverName, "   ");
  ASSERT_EQ(internet->sends.size(), 1u);
  // The Referer line carries the address as typed.
  EXPECT_NE(internet->sends[0].headers.find("\r\nReferer:    \r\n"), std::string::npos);
  EXPECT_TRUE(Log().starts_with("获取失败:    \r\n正在获取省份信息...\r\n"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(platform::GbkToUtf8(boxes_[0].record.text), "查询完成, 1 个页面获取失败");
}

TEST_F(CrawlTest, TwoCrawlsAtOnceKeepEveryRowWhole) {
  SiteServer site(SmallSite());
  // A 5 ms delay per answer keeps the first crawl running when the second starts, so the two
  // overlap.
  site.SetDelay(std::chrono::milliseconds(5));
  ASSERT_TRUE(site.Start());
  Click(site.Base() + "index.html", site.Base());
  // Two clicks in a row start two crawls over the same lists.
  Click(site.Base() + "index.html", site.Base());
  ASSERT_TRUE(WaitForCrawls(2));

  const std::vector<std::string> requested = site.Requested();
  const auto requests = [&](const std::string& page) {
    return static_cast<size_t>(std::count(requested.begin(), requested.end(), page));
  };
  // Each row must equal a whole row of the site, with no mixing of cells from different rows.
  const auto expectWhole = [](const Rows& rows, const Rows& site) {
    for (const Row& row : rows) {
      EXPECT_NE(std::find(site.begin(), site.end(), row), site.end()) << row[0];
    }
  };
  const Rows provinces = ListRows(ProvinceList);
  const Rows cities = ListRows(CityList);
  const Rows counties = ListRows(CountyList);
  const Rows towns = ListRows(TownList);
  expectWhole(provinces, SiteProvinces());
  expectWhole(cities, SiteCities());
  expectWhole(counties, SiteCounties());
  expectWhole(towns, SiteTowns());
  // Each page requested added exactly its own rows.
  EXPECT_EQ(requests("index.html"), 2u);
  EXPECT_EQ(provinces.size(), 4u);
  // Each request adds its page's rows once: a 44.html request adds 2 cities, an 11/1101.html
  // request 3 counties.
  EXPECT_EQ(cities.size(), requests("11.html") + 2 * requests("44.html"));
  EXPECT_EQ(counties.size(), 3 * requests("11/1101.html") + requests("44/4401.html"));
  EXPECT_EQ(towns.size(), 2 * requests("11/01/110101.html") + requests("11/01/110105.html") +
                              2 * requests("44/03/440103.html"));
  // Both crawls end as successes.
  for (const SeenBox& box : boxes_) EXPECT_EQ(platform::GbkToUtf8(box.record.text), "查询成功");
}

// What the HTTP handles report decides whether a page failed: the transfer's error, an empty
// body, or a status line that can be read and is not 200. The recording stand-in answers
// the index page; no rows, so nothing else is requested.
struct AnswerCase {
  const char* name;
  std::optional<std::string> headers;  // none: the header block cannot be read
  std::string body;
  uint32_t transferError;
  bool failed;
};

class AnswerTest : public CrawlTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, PageFailsWhenItsTransferFailedOrItsAnswerIsBad) {
  const AnswerCase& c = GetParam();
  platform::ScopedFakeInternet internet;
  internet->script.headers = c.headers;
  internet->script.body = c.body;
  internet->script.transferError = c.transferError;
  const std::string address = "http://127.0.0.1:1/index.html";
  Click(address, "http://127.0.0.1:1/");
  ASSERT_TRUE(WaitForCrawls(1));

  // The failure line, when there is one, opens the log.
  EXPECT_EQ(Log().starts_with("获取失败: " + address + "\r\n"), c.failed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(platform::GbkToUtf8(boxes_[0].record.text),
            c.failed ? "查询完成, 1 个页面获取失败" : "查询成功");
}

// A status line of 200 and no other header.
const std::string OkHeaders = "HTTP/1.1 200 OK\r\n\r\n";
const std::string Page = "<html>page</html>";

// Without a transfer error, the body decides. It is whole when it holds a closing html tag in any
// case, with blanks allowed before its '>', whatever follows the tag. "</htmlx>" or a cut tag does
// not count as one.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    ::testing::Values(
        AnswerCase{"Whole", OkHeaders, Page, 0, false},
        AnswerCase{"WholeWithUnreadableHeaders", std::nullopt, Page, 0, false},
        AnswerCase{"ClosingTagInCapitalsThenBlanksAndLineEnds", OkHeaders,
                   "<HTML>page</HTML> \t\r\n\r\n", 0, false},
        AnswerCase{"CutShort", OkHeaders, "<html>pa", platform::ERROR_INTERNET_CONNECTION_RESET,
                   true},
        AnswerCase{"CutShortWithUnreadableHeaders", std::nullopt, "<html>pa",
                   platform::ERROR_INTERNET_CONNECTION_RESET, true},
        AnswerCase{"Stalled", OkHeaders, "<html>pa", platform::ERROR_INTERNET_TIMEOUT, true},
        AnswerCase{"EmptyBody", OkHeaders, "", 0, true},
        AnswerCase{"NotFound", "HTTP/1.1 404 Not Found\r\n\r\n", Page, 0, true},
        // An answer that the closing of its connection ends cannot tell a cut from its end.
        AnswerCase{"WithoutItsClosingTag", OkHeaders, "<html>pa", 0, true},
        AnswerCase{"ClosingTagCutShort", OkHeaders, "<html>page</htm", 0, true},
        AnswerCase{"ClosingTagWithoutItsBracket", OkHeaders, "<html>page</html", 0, true},
        AnswerCase{"ClosingTagOfAnotherName", OkHeaders, "<html>page</htmlx>", 0, true},
        AnswerCase{"OnlyAClosingTag", OkHeaders, "</html>", 0, false},
        AnswerCase{"BlanksBeforeTheBracketOfItsClosingTag", OkHeaders, "<html>page</HTML \t\r\n>",
                   0, false},
        // What proxies, carriers and caches append after the closing tag is no part of it.
        AnswerCase{"ScriptAfterItsClosingTag", OkHeaders, Page + "<script>var x = 1;</script>", 0,
                   false},
        AnswerCase{"CommentAfterItsClosingTag", OkHeaders, Page + "\n<!-- cached -->\n", 0, false},
        AnswerCase{"NulBytesAfterItsClosingTag", OkHeaders, Page + std::string(3, '\0'), 0, false},
        AnswerCase{"FormFeedAfterItsClosingTag", OkHeaders, Page + "\f", 0, false},
        AnswerCase{"FullWidthSpaceAfterItsClosingTag", OkHeaders, Page + "\xA1\xA1", 0, false},
        AnswerCase{"TextAfterItsClosingTag", OkHeaders, Page + "x", 0, false},
        AnswerCase{"UnclosedTagAfterItsClosingTag", OkHeaders, Page + "<!-- </html", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The towns of the site after a crawl whose first town page (two towns) may have broken off:
// those of its towns that arrived, in order, then all the others. How many of its arrived.
size_t ExpectTownsPastABrokenFirstPage(const Rows& towns) {
  const Rows& site = SiteTowns();
  // Taking the other 3 towns as present, arrived = rows shown + 2 - 5: 5 rows give 2 and 3 rows
  // give 0. Fewer than 3 wrap round the unsigned size and fail the next check.
  const size_t arrived = towns.size() + 2 - site.size();
  EXPECT_LE(arrived, 2u);
  // Stops before the slices below could reach past the end of either list.
  if (arrived > 2) return arrived;
  EXPECT_EQ(Rows(towns.begin(), towns.begin() + arrived),
            Rows(site.begin(), site.begin() + arrived));
  EXPECT_EQ(Rows(towns.begin() + arrived, towns.end()), Rows(site.begin() + 2, site.end()));
  return arrived;
}

// A town page that does not arrive whole, from a server that misbehaves: logged as its request
// returns and counted; the rows that did arrive are kept, and every other page's rows too.
struct BrokenPageCase {
  const char* name;
  test_support::Misbehaviour how;
  // Adds a 6000-byte header line to the broken page, more than the 5000-byte block FetchUrl reads
  // its headers into.
  bool bigHeaders;
  bool failed;
};

class BrokenPageTest : public CrawlTest, public ::testing::WithParamInterface<BrokenPageCase> {
 protected:
  void TearDown() override {
    // Puts back the timeouts this test set, so later tests do not run under the 1-second one.
    platform::SetTimeoutsForTesting(std::chrono::seconds(0), std::chrono::seconds(0));
    CrawlTest::TearDown();
  }
};

TEST_P(BrokenPageTest, PageThatDidNotArriveWholeIsReportedAndWhatArrivedIsKept) {
  const BrokenPageCase& c = GetParam();
  const std::string broken = "11/01/110101.html";  // the first two towns of the site
  test_support::MisbehavingServer server;
  for (const auto& [page, body] : SmallSite()) {
    // Status, extra header lines and body.
    test_support::Answer answer{"200 OK", "", body};
    if (page == broken) {
      answer.misbehaviour = c.how;
      if (c.bigHeaders) answer.headerLines = "X-Big: " + std::string(6000, 'x') + "\r\n";
    }
    server.SetAnswer(SitePath + page, answer);
  }
  ASSERT_TRUE(server.Start());
  // Shortened timeouts for this crawl only; TearDown resets them.
  platform::SetTimeoutsForTesting(std::chrono::seconds(0), std::chrono::seconds(1));
  const std::string base = server.BaseUrl() + SitePath;
  Click(base + "index.html", base);
  ASSERT_TRUE(WaitForCrawls(1));

  std::vector<std::string> lines = {
      "正在获取省份信息...", "省份获取成功...", "正在获取地市信息...", "地市获取成功...",
      "正在获取区县信息...", "区县获取成功...", "正在获取街道信息...", "街道获取成功..."};
  // The failure line goes before the last line: the page is logged when its request returns,
  // within the town level.
  if (c.failed) lines.insert(lines.end() - 1, "获取失败: " + base + broken);
  EXPECT_EQ(Log(), Lines(lines));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(platform::GbkToUtf8(boxes_[0].record.text),
            c.failed ? "查询完成, 1 个页面获取失败" : "查询成功");
  // The levels above the towns are unaffected by the broken town page.
  EXPECT_EQ(ListRows(ProvinceList), SiteProvinces());
  EXPECT_EQ(ListRows(CityList), SiteCities());
  EXPECT_EQ(ListRows(CountyList), SiteCounties());
  const size_t arrived = ExpectTownsPastABrokenFirstPage(ListRows(TownList));
  if (!c.failed) {
    // A page judged whole must have shown both of its towns.
    EXPECT_EQ(arrived, 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BrokenPageTest,
    ::testing::Values(BrokenPageCase{"WholeWithHeadersOver5000Bytes",
                                     test_support::Misbehaviour::kNone, true, false},
                      BrokenPageCase{"CutShort", test_support::Misbehaviour::kCutShort, false,
                                     true},
                      BrokenPageCase{"CutShortWithHeadersOver5000Bytes",
                                     test_support::Misbehaviour::kCutShort, true, true},
                      BrokenPageCase{"Reset", test_support::Misbehaviour::kReset, false, true},
                      BrokenPageCase{"ChunkedWithoutItsLastChunk",
                                     test_support::Misbehaviour::kChunkedCut, false, true},
                      BrokenPageCase{"Stalled", test_support::Misbehaviour::kStall, false, true},
                      BrokenPageCase{"WholeUntilTheConnectionCloses",
                                     test_support::Misbehaviour::kCloseDelimited, false, false},
                      BrokenPageCase{"CutWhereTheConnectionCloses",
                                     test_support::Misbehaviour::kCloseDelimitedCut, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Pages that the closing of their connection ends, each with something else after its
// closing tag: every one of them is whole, and only the one cut before its tag is reported.
TEST_F(CrawlTest, PagesWithTextAfterTheirClosingTagAreWholeAndOnlyACutOneIsReported) {
  const std::string cut = "11/01/110101.html";  // the first two towns of the site
  // How each page ends, in place of the "</HTML>\n" it is written with.
  const std::map<std::string, Text> endings = {
      {"index.html", "</HTML>\n<script>var x = 1;</script>\n"},
      {"11.html", "</HTML><!-- cached -->"},
      {"44.html", "</HTML>\n" + std::string(3, '\0')},
      {"11/1101.html", "</HTML>\f"},
      {"44/4401.html", "</HTML>\xA1\xA1"},
      {"44/4419.html", "</html >"},
      {"11/01/110105.html", "</Html\r\n>\r\n"},
  };
  test_support::MisbehavingServer server;
  // The entries are copied, so body can be edited in place.
  for (auto [page, body] : SmallSite()) {
    if (const auto ending = endings.find(page); ending != endings.end()) {
      // rfind finds the ending that Shell writes last, and the replacement runs to the end of the
      // body.
      body.replace(body.rfind("</HTML>\n"), Text::npos, ending->second);
    }
    // Every page ends with the closing of its connection; only the cut page loses bytes before its
    // closing tag.
    const auto how = page == cut ? test_support::Misbehaviour::kCloseDelimitedCut
                                 : test_support::Misbehaviour::kCloseDelimited;
    server.SetAnswer(SitePath + page, {"200 OK", "", body, how});
  }
  ASSERT_TRUE(server.Start());
  const std::string base = server.BaseUrl() + SitePath;
  Click(base + "index.html", base);
  ASSERT_TRUE(WaitForCrawls(1));

  EXPECT_EQ(Log(), Lines({"正在获取省份信息...", "省份获取成功...", "正在获取地市信息...",
                          "地市获取成功...", "正在获取区县信息...", "区县获取成功...",
                          "正在获取街道信息...", "获取失败: " + base + cut, "街道获取成功..."}));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(platform::GbkToUtf8(boxes_[0].record.text), "查询完成, 1 个页面获取失败");
  EXPECT_EQ(ListRows(ProvinceList), SiteProvinces());
  EXPECT_EQ(ListRows(CityList), SiteCities());
  EXPECT_EQ(ListRows(CountyList), SiteCounties());
  // The cut page may have shown none, one or both of its towns.
  ExpectTownsPastABrokenFirstPage(ListRows(TownList));
}

// ---- Closing the window during a crawl (a child process runs the program) ------------------

// The child: the program itself, whose window starts a crawl when shown and is closed by its
// user as soon as the first city rows are there.
int RunChild(const std::string& base) {
  // The child shows the window from the same design file the tests use.
  platform::SetWindowDesignFileForTesting(test_support::WindowDesignFile());
  platform::SetWindowShownHandlerForTesting([base] {
    SetBaseAddressForTesting(base);
    platform::WriteControlText(AddressBox, base + "index.html");
    OnFetchClick();
    // Polls every 5 ms until the first city row is shown, then closes the window with its skin
    // close button while the crawl still runs.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll] {
      if (platform::ListRowCount(CityList) == 0) return;
      poll->stop();
      platform::CloseWindowForTesting(platform::MainWindowId,
                                      platform::WindowCloseWay::kSkinCloseButton);
    });
    poll->start(5);
  });
  // Runs the program; the parent checks the child's exit status.
  platform::EndProcess(ProgramEntry());
}

TEST_F(CrawlTest, ClosingTheWindowEndsTheProgramAndItsCrawl) {
  SiteServer site(SmallSite());
  // The crawl cannot get past the second province page while the child lives.
  site.HoldBack("44.html");
  ASSERT_TRUE(site.Start());

  // The child is this test binary, started again with ChildFlag and the server's base.
  std::string self = "/proc/self/exe";
  std::string flag = ChildFlag + site.Base();
  char* arguments[] = {self.data(), flag.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, arguments, environ), 0);
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // WNOHANG returns 0 while the child still runs; the loop polls every 10 ms for up to 30 seconds.
  while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child still alive at the deadline is killed, so the test cannot hang.
  if (std::chrono::steady_clock::now() >= deadline) kill(child, SIGKILL);
  // Lets the held answer to 44.html go before the server is destroyed.
  site.Release();

  // A normal exit with status 0: closing the window ended the program while a request was held.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::vector<std::string> requested = site.Requested();
  ASSERT_GE(requested.size(), 2u);  // the index and the first province page
  ASSERT_LE(requested.size(), 3u);
  // The requests made are a leading part of the first crawl's pages; 44.html may or may not have
  // been asked for before the window closed.
  EXPECT_EQ(requested, std::vector<std::string>(FirstCrawlPages.begin(),
                                                FirstCrawlPages.begin() + requested.size()));
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Checked before InitGoogleTest, so the child runs the program and no test; the text after the
    // flag is the base address.
    if (std::strncmp(argv[i], app::ChildFlag, std::strlen(app::ChildFlag)) == 0) {
      return app::RunChild(argv[i] + std::strlen(app::ChildFlag));
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
