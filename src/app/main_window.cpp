/*
 * Prepares the main window's four lists when the window is created, and supplies the routines that
 * the window design's event names bind to. OnWindowReady reads the column table in two passes: the
 * first sets one property on every list, and the second inserts each list's titles.
 */
#include "app/main_window.h"

#include <array>

#include "app/controls.h"
#include "app/crawl.h"
#include "app/list_export.h"

namespace app {
namespace {

// Every column of every list gets this same width.
constexpr int32_t kColumnWidth = 120;

struct ListColumns {
  ControlRef list;
  std::vector<platform::Text> titles;
};

// The titles are GBK, as every text of the program.
const std::array<ListColumns, 4>& ColumnTable() {
  // Built once, on the first call; both passes of OnWindowReady read these same entries in this
  // order.
  static const std::array<ListColumns, 4> table{{
      {ProvinceList,
       {
           "\xca\xa1\xb7\xdd\xb1\xe0\xba\xc5",  // 省份编号
           "\xca\xa1\xb7\xdd\xc3\xfb\xb3\xc6",  // 省份名称
       }},
      {CityList,
       {
           "\xb5\xd8\xca\xd0\xb1\xe0\xba\xc5",  // 地市编号
           "\xb5\xd8\xca\xd0\xc3\xfb\xb3\xc6",  // 地市名称
           "\xcc\xf8\xd7\xaa\xb4\xfa\xc2\xeb",  // 跳转代码
       }},
      {CountyList,
       {
           "\xc7\xf8\xcf\xd8\xb1\xe0\xba\xc5",  // 区县编号
           "\xc7\xf8\xcf\xd8\xc3\xfb\xb3\xc6",  // 区县名称
           "\xcc\xf8\xd7\xaa\xb4\xfa\xc2\xeb",  // 跳转代码
       }},
      {TownList,
       {
           "\xbd\xd6\xb5\xc0\xb1\xe0\xba\xc5",  // 街道编号
           "\xbd\xd6\xb5\xc0\xc3\xfb\xb3\xc6",  // 街道名称
           "\xcc\xf8\xd7\xaa\xb4\xfa\xc2\xeb",  // 跳转代码
       }},
  }};
  return table;
}

}  // namespace

void OnWindowReady() {
  for (const ListColumns& entry : ColumnTable()) {
    platform::WriteControlProperty(entry.list, platform::kPropertyListFurtherSetting, 1);
  }
  for (const ListColumns& entry : ColumnTable()) {
    for (const platform::Text& title : entry.titles) {
      platform::ListInsertColumn(entry.list, 0, kColumnWidth, title, 0);
    }
  }
}

// The names are plain strings matched against the window design, so renaming a handler here or in
// the design means changing both.
std::vector<platform::EventBinding> MainWindowBindings() {
  return {
      {"OnWindowReady", &OnWindowReady},         {"OnFetchClick", &OnFetchClick},
      {"OnExportProvinces", &OnExportProvinces}, {"OnExportCities", &OnExportCities},
      {"OnExportCounties", &OnExportCounties},   {"OnExportTowns", &OnExportTowns},
  };
}

}  // namespace app
