// Feeds arbitrary bytes to the address and cookie routines and checks what must always hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>

#include "platform/text.h"
#include "web/cookies.h"
#include "web/url_parts.h"

namespace {

using platform::Text;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Checking the sizes first keeps the subtraction from wrapping when tail is longer than text.
bool EndsWith(const Text& text, const Text& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every byte of 0x81-0xFE opens a well-formed GBK pair and 0x80 and 0xFF do not occur. Then no
// ";", "=" or space can hide as a second byte, and the merged entries split apart again cleanly.
bool IsWellFormedGbk(const Text& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) continue;
    if (b == 0x80 || b == 0xFF || i + 1 == text.size()) return false;
    // The increment steps over the trail byte, so the loop resumes at the next character.
    const auto trail = static_cast<unsigned char>(text[++i]);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
  }
  return true;
}

void CheckAddress(FuzzedDataProvider& input) {
  const Text url = input.ConsumeRandomLengthString(256);
  const bool rootDomain = input.ConsumeBool();
  const bool keepPort = input.ConsumeBool();
  std::optional<int32_t> labelCount;
  // When present the label count is any int32, zero and negatives included.
  if (input.ConsumeBool()) labelCount = input.ConsumeIntegral<int32_t>();
  const Text host = web::UrlHost(url, rootDomain, keepPort, labelCount);
  Require(host.size() <= url.size() + 1);
  (void)web::UrlPort(url);
  const Text path = web::UrlPath(url);
  // Every path begins with '/': either a bare "/" or a tail of the address.
  Require(!path.empty() && path[0] == '/');
  Require(path == "/" || EndsWith(url, path));
}

void CheckTextBetween(FuzzedDataProvider& input) {
  const Text text = input.ConsumeRandomLengthString(256);
  const Text startText = input.ConsumeRandomLengthString(16);
  const Text endText = input.ConsumeRandomLengthString(16);
  const auto startPos = input.ConsumeIntegral<int32_t>();
  const bool ignoreCase = input.ConsumeBool();
  const Text between = web::TextBetween(text, startText, endText, startPos, ignoreCase);
  // Unless nothing is found, the text between is shorter than the whole.
  Require(between.size() < text.size() || between.empty());
  // An empty result is always found, so this holds for misses too.
  Require(text.find(between) != Text::npos);
  Require(web::TextAfterColon(text).size() < text.size() || text.empty());
}

void CheckMergeCookies(FuzzedDataProvider& input) {
  Text cookies = input.ConsumeRandomLengthString(256);
  Text received = input.ConsumeRemainingBytesAsString();
  const bool wellFormed = IsWellFormedGbk(cookies) && IsWellFormedGbk(received);
  const Text merged = web::MergeCookies(cookies, received);
  // The returned text must equal cookies as the call left it.
  Require(merged == cookies);
  Require(platform::RemoveSpaces(received) == received);
  // Past this point entries are only checked for well-formed input.
  if (!wellFormed) return;
  std::set<Text> seen;
  for (const Text& entry : platform::SplitText(merged, "; ")) {
    Require(platform::RemoveSpaces(entry) == entry);
    Require(!EndsWith(entry, "=deleted"));
    // The set's insert fails on an entry seen before, so each merged entry must be unique.
    Require(seen.insert(entry).second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // Each check reads from the same input in turn; the cookie check takes all remaining bytes, so
  // it must come last.
  CheckAddress(input);
  CheckTextBetween(input);
  CheckMergeCookies(input);
  return 0;
}
