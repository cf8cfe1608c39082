#include "app/crawl.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "app/addresses.h"
#include "app/controls.h"
#include "platform/gui/runtime.h"
#include "platform/http.h"
#include "platform/text.h"
#include "regex/regex_matcher.h"
#include "web/fetch_url.h"

namespace app {
namespace {

// The program's own texts, as GBK bytes; each comment gives the text.
const Text FetchingProvinces =  // 正在获取省份信息...
    "\xd5\xfd\xd4\xda\xbb\xf1\xc8\xa1\xca\xa1\xb7\xdd\xd0\xc5\xcf\xa2...";
const Text ProvincesDone =  // 省份获取成功...
    "\xca\xa1\xb7\xdd\xbb\xf1\xc8\xa1\xb3\xc9\xb9\xa6...";
const Text FetchingCities =  // 正在获取地市信息...
    "\xd5\xfd\xd4\xda\xbb\xf1\xc8\xa1\xb5\xd8\xca\xd0\xd0\xc5\xcf\xa2...";
const Text CitiesDone =  // 地市获取成功...
    "\xb5\xd8\xca\xd0\xbb\xf1\xc8\xa1\xb3\xc9\xb9\xa6...";
const Text FetchingCounties =  // 正在获取区县信息...
    "\xd5\xfd\xd4\xda\xbb\xf1\xc8\xa1\xc7\xf8\xcf\xd8\xd0\xc5\xcf\xa2...";
const Text CountiesDone =  // 区县获取成功...
    "\xc7\xf8\xcf\xd8\xbb\xf1\xc8\xa1\xb3\xc9\xb9\xa6...";
const Text FetchingTowns =  // 正在获取街道信息...
    "\xd5\xfd\xd4\xda\xbb\xf1\xc8\xa1\xbd\xd6\xb5\xc0\xd0\xc5\xcf\xa2...";
const Text TownsDone =  // 街道获取成功...
    "\xbd\xd6\xb5\xc0\xbb\xf1\xc8\xa1\xb3\xc9\xb9\xa6...";
const Text AddressEmpty =  // 地址不能为空!
    "\xb5\xd8\xd6\xb7\xb2\xbb\xc4\xdc\xce\xaa\xbf\xd5!";
const Text QuerySucceeded = "\xb2\xe9\xd1\xaf\xb3\xc9\xb9\xa6";  // 查询成功
const Text NoticeCaption = "\xcc\xe1\xca\xbe";                   // 提示
const Text FetchFailedPrefix =                                   // "获取失败: "
    "\xbb\xf1\xc8\xa1\xca\xa7\xb0\xdc: ";
// "查询完成, " N " 个页面获取失败"
const Text QueryFinishedPrefix = "\xb2\xe9\xd1\xaf\xcd\xea\xb3\xc9, ";
const Text PagesFailedSuffix = " \xb8\xf6\xd2\xb3\xc3\xe6\xbb\xf1\xc8\xa1\xca\xa7\xb0\xdc";

const Text LineEnd = "\r\n";
const Text PageSuffix = ".html";

constexpr std::array<platform::ControlRef, 4> AllLists = {ProvinceList, CityList, CountyList,
                                                          TownList};

std::mutex baseAddressMutex;
Text baseAddressOverride;  // guarded by baseAddressMutex; empty: BaseAddress

Text CurrentBaseAddress() {
  std::lock_guard lock(baseAddressMutex);
  return baseAddressOverride.empty() ? BaseAddress : baseAddressOverride;
}

// Which sub-match fills which column; 0 leaves the column unwritten.
using ColumnSources = std::array<int32_t, 3>;
constexpr ColumnSources ProvinceColumns = {1, 2, 0};
constexpr ColumnSources CityColumns = {2, 4, 1};
constexpr ColumnSources CountyColumns = {4, 9, 3};
constexpr ColumnSources TownColumns = {4, 9, 3};

// Whether the status line says anything but 200. A header block that could not be read
// (5000 spaces) has no status to object to.
bool StatusIsBad(const Text& responseHeaders) {
  if (!responseHeaders.starts_with("HTTP/")) return false;
  const Text statusLine = responseHeaders.substr(0, responseHeaders.find("\r\n"));
  const auto codeStart = statusLine.find(' ');
  if (codeStart == Text::npos) return true;
  const Text rest = statusLine.substr(codeStart + 1);
  return !rest.starts_with("200") || (rest.size() > 3 && rest[3] != ' ');
}

// Whether the body holds the page's closing tag: "</html" in any case, blanks and line ends
// allowed before its ">". Every page of the site has one; an answer that the closing of its
// connection ends looks whole at the HTTP level however short it was cut. What follows the
// tag (proxies, carriers and caches append scripts, comments and padding to plain-http pages)
// is no sign of a cut.
bool HoldsClosingTag(const platform::ByteArray& body) {
  static constexpr std::string_view TagStart = "</html";
  // ASCII capitals only: no locale folds another byte into a letter of the tag.
  const auto sameLetter = [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
  };
  // From the end, where a whole page's tag stands, so that of such a page only its tail is read.
  for (auto end = body.end();;) {
    const auto at = std::find_end(body.begin(), end, TagStart.begin(), TagStart.end(), sameLetter);
    if (at == end) return false;
    const size_t bracket = body.find_first_not_of(" \t\r\n", at - body.begin() + TagStart.size());
    if (bracket != Text::npos && body[bracket] == '>') return true;
    end = at;
  }
}

// The page's bytes as text: everything before the first zero byte, no charset looked at.
Text PageText(const platform::ByteArray& body) { return body.substr(0, body.find('\0')); }

class DivisionCrawl {
 public:
  DivisionCrawl() : baseAddress_(CurrentBaseAddress()) { matcher_.InitMatcher(); }
  ~DivisionCrawl() { matcher_.DestroyMatcher(); }
  DivisionCrawl(const DivisionCrawl&) = delete;
  DivisionCrawl& operator=(const DivisionCrawl&) = delete;

  void Run() {
    SetListsDisabled(true);
    if (platform::ReadControlText(AddressBox).empty()) {
      platform::SkinMessageBox(AddressEmpty);
    } else {
      CrawlProvinces();
      CrawlCities();
      CrawlCounties();
      CrawlTowns();
      ShowClosingBox();
    }
    SetListsDisabled(false);
  }

 private:
  void CrawlProvinces() {
    const Text page = FetchPage(platform::ReadControlText(AddressBox));
    Log(FetchingProvinces);
    AppendRows(ProvinceList, ProvincePattern, page, ProvinceColumns);
    ScrollToLastRow(ProvinceList);
    Log(ProvincesDone);
  }

  void CrawlCities() {
    const int32_t provinces = RowCount(ProvinceList);
    if (provinces > 0) {
      Log(FetchingCities);
      for (int32_t row = 1; row <= provinces; ++row) {
        const Text code = platform::ListCellText(ProvinceList, row, 1);
        AppendRows(CityList, CityPattern, FetchPage(baseAddress_ + code + PageSuffix), CityColumns);
      }
    }
    ScrollToLastRow(CityList);
    Log(CitiesDone);
  }

  void CrawlCounties() {
    const int32_t cities = RowCount(CityList);
    if (cities > 0) {
      Log(FetchingCounties);
      for (int32_t row = 1; row <= cities; ++row) {
        const Text link = platform::ListCellText(CityList, row, 3);
        AppendRows(CountyList, CountyPattern, FetchPage(baseAddress_ + link + PageSuffix),
                   CountyColumns);
      }
      ScrollToLastRow(CountyList);
    }
    Log(CountiesDone);
    Log(FetchingTowns);
  }

  void CrawlTowns() {
    const int32_t counties = RowCount(CountyList);
    if (counties == 0) return;
    for (int32_t row = 1; row <= counties; ++row) {
      const Text code = platform::ListCellText(CountyList, row, 1);
      const Text link = platform::ListCellText(CountyList, row, 3);
      if (link.empty()) continue;
      const Text address = baseAddress_ + code.substr(0, 2) + "/" + link + PageSuffix;
      AppendRows(TownList, TownPattern, FetchPage(address), TownColumns);
    }
    Log(TownsDone);
  }

  // Requests one page; a page that did not arrive whole (or lacks its closing tag), or came
  // with a bad status, is logged at once and counted for the closing box. What did arrive is
  // matched all the same.
  Text FetchPage(const Text& address) {
    Text responseHeaders;
    const platform::ByteArray body =
        web::FetchUrl(address, 0, {}, nullptr, nullptr, nullptr, &responseHeaders);
    if (platform::RequestError() != 0 || !HoldsClosingTag(body) || StatusIsBad(responseHeaders)) {
      ++failedPages_;
      Log(FetchFailedPrefix + address);
    }
    return PageText(body);
  }

  void AppendRows(platform::ControlRef list, const Text& pattern, const Text& page,
                  const ColumnSources& columns) {
    matcher_.FindMatches(pattern, page, false, true, true);
    const int32_t matches = matcher_.MatchCount();
    for (int32_t match = 1; match <= matches; ++match) {
      std::array<Text, 3> cells;
      for (size_t column = 0; column < cells.size(); ++column) {
        if (columns[column] != 0) cells[column] = matcher_.SubMatchText(match, columns[column]);
      }
      AppendRow(list, cells, columns);
    }
  }

  // The add and its cells are one step: no other crawl or export sees the row half done.
  static void AppendRow(platform::ControlRef list, const std::array<Text, 3>& cells,
                        const ColumnSources& columns) {
    const auto rowsLock = platform::LockListRows(list);
    const int32_t row = platform::ListAddRow(list);
    for (size_t column = 0; column < cells.size(); ++column) {
      if (columns[column] != 0) {
        platform::ListSetCellText(list, row, static_cast<int32_t>(column) + 1, cells[column]);
      }
    }
  }

  // Counted under the rows lock, so every row counted has all its cells.
  static int32_t RowCount(platform::ControlRef list) {
    const auto rowsLock = platform::LockListRows(list);
    return platform::ListRowCount(list);
  }

  static void ScrollToLastRow(platform::ControlRef list) {
    platform::ListEnsureVisible(list, platform::ListRowCount(list));
  }

  static void Log(const Text& line) { platform::AppendEditText(LogBox, line + LineEnd); }

  static void SetListsDisabled(bool disabled) {
    for (const auto list : AllLists) {
      platform::WriteControlProperty(list, platform::kPropertyDisabled, disabled ? 1 : 0);
    }
  }

  void ShowClosingBox() const {
    const Text text = failedPages_ == 0
                          ? QuerySucceeded
                          : QueryFinishedPrefix + std::to_string(failedPages_) + PagesFailedSuffix;
    platform::ShowMessageBox(text, platform::MB_OK | platform::MB_TASKMODAL, NoticeCaption);
  }

  regex::RegexMatcher matcher_;
  const Text baseAddress_;
  int32_t failedPages_ = 0;
};

}  // namespace

void OnFetchClick() { platform::StartThread(&FetchWorker); }

void FetchWorker() { CrawlDivisions(); }

void CrawlDivisions() {
  DivisionCrawl crawl;
  crawl.Run();
}

void SetBaseAddressForTesting(const Text& address) {
  std::lock_guard lock(baseAddressMutex);
  baseAddressOverride = address;
}

}  // namespace app
