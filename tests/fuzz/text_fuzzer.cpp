// Feeds arbitrary bytes to the GBK text operations and the code page conversions and checks
// what must always hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/codepage.h"
#include "platform/text.h"

namespace {

using platform::Text;

// Aborting turns a broken rule into a crash, which the fuzzer keeps as a failing input.
void Require(bool condition) {
  if (!condition) std::abort();
}

// Puts the separator only between neighbouring pieces, so pieces "a", "b", "c" with ";" give
// "a;b;c", with no separator before the first or after the last.
Text Join(const platform::TextArray& pieces, const Text& separator) {
  Text joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) joined += separator;
    joined += pieces[i];
  }
  return joined;
}

void CheckSearches(const Text& text, const Text& sought, int32_t start, bool ignoreCase) {
  const int32_t first = platform::TextFind(text, sought, start, ignoreCase);
  // Positions count from 1 and -1 means not found, so a hit in "abc" lies in 1..3.
  Require(first == -1 || (first >= 1 && static_cast<size_t>(first) <= text.size()));
  // With ignoreCase the found text may differ in case from sought, so only an exact search is
  // compared byte for byte; the 1-based position is turned 0-based.
  if (first != -1 && !sought.empty() && !ignoreCase) {
    Require(text.compare(static_cast<size_t>(first) - 1, sought.size(), sought) == 0);
  }
  const int32_t last = platform::TextFindLast(text, sought, start, ignoreCase);
  Require(last == -1 || static_cast<size_t>(last) - 1 + sought.size() <= text.size());
  // Both directions walk the whole text alike: they find the same occurrences.
  if (!sought.empty()) {
    // Start 1 and no start both cover the whole text, so both directions see the same occurrences.
    const int32_t firstOfAll = platform::TextFind(text, sought, 1, ignoreCase);
    const int32_t lastOfAll = platform::TextFindLast(text, sought, std::nullopt, ignoreCase);
    Require((firstOfAll == -1) == (lastOfAll == -1) && lastOfAll >= firstOfAll);
  }
}

void CheckSplitAndReplace(const Text& text, const Text& separator) {
  const platform::TextArray pieces = platform::SplitText(text, separator);
  if (!separator.empty() && !text.empty()) {
    const Text joined = Join(pieces, separator);
    // The second form accepts a text ending in the separator, whose rejoined pieces may lack that
    // final separator.
    Require(joined == text || joined + separator == text);
  }
  // Replacing the separator with itself must leave the text as it was.
  Require(platform::ReplaceSubtext(text, separator, separator) == text);
  Require(platform::ToLowerAscii(text).size() == text.size());
  const Text trimmed = platform::TrimSpaces(text);
  // Trimming only cuts the ends, so what is left is a run of the text.
  Require(text.find(trimmed) != Text::npos);
  Require(platform::TrimSpaces(trimmed) == trimmed);
  Require(platform::RemoveSpaces(platform::RemoveSpaces(text)) == platform::RemoveSpaces(text));
  (void)platform::TextToInt(text);
}

void CheckConversions(const Text& bytes) {
  const std::u16string utf16 = platform::GbkToUtf16(bytes);
  // Each byte yields at most one unit, since a two-byte code becomes a single unit.
  Require(utf16.size() <= bytes.size());
  const std::string viaUtf16 = platform::Utf16ToGbk(utf16);
  // Going through UTF-8 must give the same GBK as going through UTF-16.
  Require(platform::Utf8ToGbk(platform::GbkToUtf8(bytes)) == viaUtf16);
  // What came back from Unicode is GBK that converts without loss.
  Require(platform::Utf16ToGbk(platform::GbkToUtf16(viaUtf16)) == viaUtf16);
  (void)platform::Utf8ToGbk(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // The text takes every byte that is left, so it is read last; start may be any value, zero and
  // negatives included.
  const Text sought = input.ConsumeRandomLengthString(8);
  const auto start = input.ConsumeIntegral<int32_t>();
  const bool ignoreCase = input.ConsumeBool();
  const Text text = input.ConsumeRemainingBytesAsString();
  CheckSearches(text, sought, start, ignoreCase);
  CheckSplitAndReplace(text, sought);
  CheckConversions(text);
  return 0;
}
