// One HTTP request (GET, POST or HEAD) over the platform's WinINet-like handles. Runs on the
// caller's thread and blocks it until the request is over; calls on different threads share
// nothing but the platform's connection pool and cookie store.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace web {

using platform::ByteArray;
using platform::Text;

// Returns the response body; empty when the request failed, the bytes read so far when the
// body broke off. Afterwards platform::RequestError() on the calling thread tells whether the
// whole response arrived (0) or what failed. A null pointer is an omitted parameter; only
// `cookies` is told apart by its presence.
ByteArray FetchUrl(const Text& url, int32_t method = 0, const Text& postText = {},
                   Text* cookies = nullptr, Text* receivedCookies = nullptr,
                   Text* requestHeaders = nullptr, Text* responseHeaders = nullptr,
                   bool noRedirect = false, ByteArray* postData = nullptr, const Text& proxy = {});

}  // namespace web
