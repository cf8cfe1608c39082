#include "app/crawl.h"

namespace app {

void OnFetchClick() {}

}  // namespace app
