#include "app/list_export.h"

namespace app {

void OnExportProvinces() {}
void OnExportCities() {}
void OnExportCounties() {}
void OnExportTowns() {}

}  // namespace app
