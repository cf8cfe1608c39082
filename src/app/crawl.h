// The fetch command: each click crawls the division pages on a worker thread of its own.
// A crawl owns its matcher and texts; the rows and log lines it appends belong to the window.
// OnFetchClick runs on the UI thread; FetchWorker and CrawlDivisions on the worker.
#pragma once

#include "platform/types.h"

namespace app {

using platform::Text;

// Applied ignoring case, multi-line and global. Sub-matches count from 1 by opening bracket.
inline const Text ProvincePattern = "<td><a href='(.*?).html'>(.*?)<br/></a></td>";
inline const Text CityPattern =
    "<tr class='citytr'><td><a href='(.*?).html'>(.*?)</a></td><td><a "
    "href='(.*?).html'>(.*?)</a></td></tr>";
inline const Text CountyPattern =
    "(<tr class='countytr'><td>)(<a href='(.*?).html'>)?(.*?)(</a>)?(</td><td>)(<a "
    "href='(.*?).html'>)?(.*?)(</a>)?(</td></tr>)";
inline const Text TownPattern =
    "(<tr class='towntr'><td>)(<a href='(.*?).html'>)?(.*?)(</a>)?(</td><td>)(<a "
    "href='(.*?).html'>)?(.*?)(</a>)?(</td></tr>)";

// Click handler of FetchButton (UI thread): starts one crawl and returns at once. Nothing
// guards a crawl that is still running; a thread that cannot be started is not reported.
void OnFetchClick();

// The worker's routine: runs one crawl, then the thread ends.
void FetchWorker();

// Crawls the index page typed in AddressBox and the pages below it into the four lists,
// logging progress to LogBox, and ends with a message box. Runs on the calling thread.
void CrawlDivisions();

// Makes later crawls address the pages below the index under `address` instead of
// BaseAddress; an empty text restores BaseAddress.
void SetBaseAddressForTesting(const Text& address);

}  // namespace app
