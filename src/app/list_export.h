// The four export buttons: each writes one list to a text file chosen in SaveDialog.
#pragma once

namespace app {

// Click handlers (UI thread).
void OnExportProvinces();
void OnExportCities();
void OnExportCounties();
void OnExportTowns();

}  // namespace app
