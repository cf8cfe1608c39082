// Cutting texts and addresses apart: the marked stretch of a text, the host, port and object
// path of an address. Pure functions over GBK text; any thread may call them.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/types.h"

namespace web {

using platform::Text;

// The bytes between the first startText (from startPos) and the next endText behind it;
// empty when either is missing. "#引号" in a marker stands for one double quote.
Text TextBetween(const Text& text, const Text& startText, const Text& endText, int32_t startPos = 0,
                 bool ignoreCase = false);
// The text after the first ":", trimmed of spaces; empty when there is no ":".
Text TextAfterColon(const Text& text);
// The host in lower case (with ":port" when keepPort). labelCount given, even as 0, selects
// the label-count method.
Text UrlHost(const Text& url, bool rootDomain = false, bool keepPort = false,
             std::optional<int32_t> labelCount = std::nullopt);
// The port written after the host, else 443 for an "https" address, else 80.
int32_t UrlPort(const Text& url);
// The object path from the "/" that ends the host; "/" when there is none.
Text UrlPath(const Text& url);

}  // namespace web
