// The fetch command: each click crawls the division pages on a worker thread of its own.
#pragma once

namespace app {

// Click handler of FetchButton (UI thread): starts one crawl and returns at once.
void OnFetchClick();

}  // namespace app
