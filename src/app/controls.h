// The main window's controls by role name, as the window design numbers them.
#pragma once

#include "platform/gui/runtime.h"

namespace app {

using platform::ControlRef;
using platform::MainWindowId;

inline constexpr ControlRef WindowSkin{MainWindowId, 369172302};
// Every export reuses SaveDialog, so it keeps the last chosen file name between exports.
inline constexpr ControlRef SaveDialog{MainWindowId, 369172303};
// A crawl takes the index page's address from AddressBox; an empty box only shows a notice.
inline constexpr ControlRef AddressBox{MainWindowId, 369172311};
inline constexpr ControlRef AddressLabel{MainWindowId, 369172312};
inline constexpr ControlRef FetchButton{MainWindowId, 369172313};
// These four lists form AllLists, which a crawl disables while it runs.
inline constexpr ControlRef ProvinceList{MainWindowId, 369172348};
inline constexpr ControlRef CityList{MainWindowId, 369172351};
inline constexpr ControlRef CountyList{MainWindowId, 369172352};
inline constexpr ControlRef ExportProvincesButton{MainWindowId, 369172398};
inline constexpr ControlRef ExportCitiesButton{MainWindowId, 369172429};
inline constexpr ControlRef ExportCountiesButton{MainWindowId, 369172430};
inline constexpr ControlRef TownList{MainWindowId, 369172471};
// The lines follow the controls' roles, not their numbers: this one sits below TownList's.
inline constexpr ControlRef ExportTownsButton{MainWindowId, 369172469};
// LogBox gets each progress and failure line with "\r\n" added.
inline constexpr ControlRef LogBox{MainWindowId, 369172640};

}  // namespace app
