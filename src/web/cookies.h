// Client-side cookie lists ("name=value; name=value"): merging what a response set into what
// the caller keeps. Pure functions over GBK text; any thread may call them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace web {

using platform::Text;

// Received cookies replace older ones of the same name, "=deleted" entries drop out, repeats
// go. Writes the merged list to cookies and newCookies without spaces; returns a copy.
Text MergeCookies(Text& cookies, Text& newCookies);
// The entry's name: the bytes before its first "=", trimmed.
Text CookieName(const Text& cookie);
// 1 when some entry's name equals name, else 0.
int32_t HasCookieName(const std::vector<Text>& cookies, const Text& name);
// The items of text (split at separator), each repeat after its first occurrence left out.
Text RemoveDuplicateItems(const Text& text, const Text& separator);
// The 1-based index of the first item equal to text, or -1.
int32_t IndexOfText(const std::vector<Text>& items, const Text& text);

}  // namespace web
