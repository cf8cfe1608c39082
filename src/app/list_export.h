// The four export buttons: each writes one list to a text file chosen in SaveDialog, one
// line of code and name per row. The handlers own nothing between runs; SaveDialog keeps
// the last chosen name. Handlers and TrimBlanks run on the UI thread.
#pragma once

#include "platform/types.h"

namespace app {

// SaveDialog's single filter entry, "文本文件（*.txt）|*.txt", in GBK.
inline const platform::Text TextFileFilter =
    "\xCE\xC4\xB1\xBE\xCE\xC4\xBC\xFE\xA3\xA8*.txt\xA3\xA9|*.txt";

// Stands between a row's code and its name in every exported line.
inline const platform::Text CodeNameSeparator = "----";

// Removes the leading and trailing spaces (0x20) of text in place and returns a copy of
// the trimmed text; an empty text stays empty.
platform::Text TrimBlanks(platform::Text& text);

// Click handlers. An empty list only shows "列表为空,不能导出！"; otherwise the rows are
// written to the chosen name with ".txt" appended and "恭喜你！成功导出！" is shown, or
// "导出失败！" with the path and the cause when the file cannot be written. A cancelled
// dialog ends the export silently.
void OnExportProvinces();
void OnExportCities();
void OnExportCounties();
void OnExportTowns();

}  // namespace app
