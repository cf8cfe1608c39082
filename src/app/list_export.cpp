#include "app/list_export.h"

#include <filesystem>

#include "app/controls.h"
#include "platform/files.h"
#include "platform/gui/runtime.h"
#include "platform/shell.h"

namespace app {
namespace {

using platform::Text;

// The program's own texts, in GBK.
const Text MessageCaption = "\xCC\xE1\xCA\xBE";  // 提示
const Text EmptyListMessage =                    // 列表为空,不能导出！
    "\xC1\xD0\xB1\xED\xCE\xAA\xBF\xD5,\xB2\xBB\xC4\xDC\xB5\xBC\xB3\xF6\xA3\xA1";
const Text ExportedMessage =  // 恭喜你！成功导出！
    "\xB9\xA7\xCF\xB2\xC4\xE3\xA3\xA1\xB3\xC9\xB9\xA6\xB5\xBC\xB3\xF6\xA3\xA1";
const Text ExportFailedMessage = "\xB5\xBC\xB3\xF6\xCA\xA7\xB0\xDC\xA3\xA1";  // 导出失败！

const Text LineEnd = "\r\n";
// Appended to the chosen path's own bytes; ASCII, so the same in every encoding.
constexpr char FileNameSuffix[] = ".txt";

enum class NameColumn { AsRead, Trimmed };

void ShowNotice(const Text& text) {
  platform::ShowMessageBox(text, platform::MB_OK | platform::MB_TASKMODAL, MessageCaption);
}

// A crawl holds the list's row lock over a row's add and its cells, so the count read under
// that lock names only rows whose cells are all set. Lists are never cleared, so those rows
// stay as they are while the lines are built without the lock.
int32_t CompleteRowCount(ControlRef list) {
  const auto rows = platform::LockListRows(list);
  return platform::ListRowCount(list);
}

Text FileContent(ControlRef list, int32_t rowCount, NameColumn nameColumn) {
  Text content;
  for (int32_t row = 1; row <= rowCount; ++row) {
    Text name = platform::ListCellText(list, row, 2);
    if (nameColumn == NameColumn::Trimmed) name = TrimBlanks(name);
    content += platform::ListCellText(list, row, 1);
    content += CodeNameSeparator;
    content += name;
    content += LineEnd;
  }
  return content;
}

void ExportList(ControlRef list, NameColumn nameColumn) {
  if (platform::ListRowCount(list) <= 0) {
    ShowNotice(EmptyListMessage);
    return;
  }
  platform::SetFileDialogType(SaveDialog, platform::kFileDialogSave);
  platform::SetFileDialogFilter(SaveDialog, TextFileFilter);
  platform::SetFileDialogInitialFolder(SaveDialog, platform::ProgramFolder());
  if (!platform::ShowFileDialog(SaveDialog)) return;

  const Text content = FileContent(list, CompleteRowCount(list), nameColumn);
  std::filesystem::path target = platform::FileDialogFileName(SaveDialog);
  target += FileNameSuffix;
  Text reason;
  if (!platform::WriteFileBytes(target, platform::ToBytes(content), &reason)) {
    // Without this the user could believe a file was written that was not.
    ShowNotice(ExportFailedMessage + "\n" + platform::PathText(target) + "\n" + reason);
    return;
  }
  ShowNotice(ExportedMessage);
}

}  // namespace

Text TrimBlanks(Text& text) {
  platform::PathRemoveBlanks(text);
  return text;
}

void OnExportProvinces() { ExportList(ProvinceList, NameColumn::AsRead); }
void OnExportCities() { ExportList(CityList, NameColumn::Trimmed); }
void OnExportCounties() { ExportList(CountyList, NameColumn::AsRead); }
void OnExportTowns() { ExportList(TownList, NameColumn::AsRead); }

}  // namespace app
