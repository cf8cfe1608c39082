/*
 * Merges a kept cookie list with the cookies a response set. Both texts lose their spaces and are
 * split at ";". Received entries come first, and an old entry joins only when no entry of its name
 * is there yet. Entries ending in "=deleted" are then dropped, and the rest are joined with "; "
 * and rid of exact repeats. CookieName, HasCookieName and IndexOfText are linear scans that the
 * merge runs once per entry.
 */
#include "web/cookies.h"

#include "platform/text.h"

namespace web {
namespace {

const Text kDeletionMarker = "=deleted";
const Text kListSeparator = "; ";

bool IsDeletionMarker(const Text& entry) {
  return entry.size() >= kDeletionMarker.size() &&
         platform::RightBytes(entry, static_cast<int32_t>(kDeletionMarker.size())) ==
             kDeletionMarker;
}

Text WithoutTrailingBytes(const Text& text, size_t count) {
  return text.size() <= count ? Text() : text.substr(0, text.size() - count);
}

}  // namespace

Text MergeCookies(Text& cookies, Text& newCookies) {
  cookies = platform::RemoveSpaces(cookies);
  newCookies = platform::RemoveSpaces(newCookies);
  std::vector<Text> merged = platform::SplitText(newCookies, ";");
  // A received entry keeps out every old entry of its name; of old namesakes the first wins.
  for (const Text& old : platform::SplitText(cookies, ";")) {
    // A received "a=deleted" is still in merged at this point, so it keeps the old "a" out;
    // dropping it below then removes that cookie altogether.
    if (HasCookieName(merged, CookieName(old)) == 0) merged.push_back(old);
  }
  Text list;
  for (const Text& entry : merged) {
    if (!IsDeletionMarker(entry)) list += entry + kListSeparator;
  }
  // Example: the entries "a=1" and "b=2" join to "a=1; b=2; ", and cutting the two separator bytes
  // leaves "a=1; b=2".
  cookies = RemoveDuplicateItems(WithoutTrailingBytes(list, kListSeparator.size()), kListSeparator);
  return cookies;
}

Text CookieName(const Text& cookie) {
  const int32_t equals = platform::TextFind(cookie, "=");
  return platform::TrimSpaces(equals == -1 ? cookie : platform::LeftBytes(cookie, equals - 1));
}

int32_t HasCookieName(const std::vector<Text>& cookies, const Text& name) {
  for (const Text& entry : cookies) {
    if (CookieName(entry) == name) return 1;
  }
  return 0;
}

Text RemoveDuplicateItems(const Text& text, const Text& separator) {
  std::vector<Text> kept;
  Text result;
  for (const Text& item : platform::SplitText(text, separator)) {
    if (IndexOfText(kept, item) != -1) continue;
    kept.push_back(item);
    result += item + separator;
  }
  return WithoutTrailingBytes(result, separator.size());
}

int32_t IndexOfText(const std::vector<Text>& items, const Text& text) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) return static_cast<int32_t>(i + 1);
  }
  return -1;
}

}  // namespace web
