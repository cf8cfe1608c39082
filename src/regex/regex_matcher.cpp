#include "regex/regex_matcher.h"

#include <cmath>
#include <span>
#include <string_view>

#include "platform/codepage.h"
#include "platform/text.h"

namespace regex {
namespace {

using platform::ComObject;
using platform::Text;
using platform::Variant;

constexpr std::string_view kEngineProgId = "VBScript.RegExp";

// The engine's numbers truncated toward zero; values beyond 32 bits are held at the bounds.
int32_t TruncateToInt32(double value) {
  if (!(value > INT32_MIN)) return value < 0 ? INT32_MIN : 0;
  if (value >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(std::trunc(value));
}

// The engine's item index for a 1-based index; in double precision, so that no index
// overflows on the way down.
Variant ItemIndex(int32_t index) { return Variant(static_cast<double>(index) - 1); }

}  // namespace

void RegexMatcher::DestroyMatcher() { ReleaseMatcher(); }

std::unique_ptr<RegexMatcher> RegexMatcher::CloneMatcher() const {
  auto clone = std::make_unique<RegexMatcher>();
  // The clone's DestroyMatcher undoes one initialisation on its thread; this is that one.
  clone->InitMatcher();
  platform::ComCopy(clone->regExp_, regExp_);
  platform::ComCopy(clone->matches_, matches_);
  platform::VariantCopy(clone->subject_, subject_);
  return clone;
}

bool RegexMatcher::FindMatches(const Text& pattern, const Text& subject, bool caseSensitive,
                               bool multiline, bool global, bool expandQuotes) {
  const bool ignoreCase = !caseSensitive;
  platform::ComClear(regExp_);
  platform::ComClear(matches_);
  // A failure here leaves regExp_ empty, and every later step then fails without a word.
  platform::ComCreate(regExp_, kEngineProgId);
  platform::ComWriteProperty(regExp_, "IgnoreCase", Variant(ignoreCase));
  platform::ComWriteProperty(regExp_, "Multiline", Variant(multiline));
  platform::ComWriteProperty(regExp_, "Global", Variant(global));

  Variant preparedPattern;
  platform::VariantAssign(
      preparedPattern,
      expandQuotes ? platform::ReplaceSubtext(pattern, Text(platform::QuoteToken), "\"") : pattern);
  platform::ComWriteProperty(regExp_, "Pattern", preparedPattern);

  platform::VariantAssign(subject_, subject);
  matches_ = platform::ComCallObjectMethod(regExp_, "Execute", std::span(&subject_, 1));
  return !platform::ComIsEmpty(matches_);
}

void RegexMatcher::NoOperation() {}

Text RegexMatcher::GetPattern() const {
  if (platform::ComIsEmpty(regExp_)) return Text();
  return platform::ComReadTextProperty(regExp_, "Pattern");
}

Text RegexMatcher::ReplaceMatches(const Text& replacement) const {
  Variant replacementValue;
  platform::VariantAssign(replacementValue, replacement);
  const Variant args[] = {subject_, replacementValue};
  Text replaced = platform::ComCallTextMethod(regExp_, "Replace", args);
  platform::VariantClear(replacementValue);
  return replaced;
}

int32_t RegexMatcher::MatchCount() const {
  return TruncateToInt32(platform::ComReadNumberProperty(matches_, "Count"));
}

Text RegexMatcher::MatchText(int32_t matchIndex, int32_t* position) const {
  const Variant index[] = {ItemIndex(matchIndex)};
  ComObject match = platform::ComReadObjectProperty(matches_, "Item", index);
  Variant value = platform::ComReadProperty(match, "Value");
  Text text = platform::VariantText(value);
  platform::VariantClear(value);
  if (position != nullptr) *position = FindPosition(text, match);
  return text;
}

Text RegexMatcher::SubMatchText(int32_t matchIndex, int32_t subMatchIndex,
                                int32_t* position) const {
  const Variant index[] = {ItemIndex(matchIndex)};
  ComObject match = platform::ComReadObjectProperty(matches_, "Item", index);
  ComObject subMatches = platform::ComReadObjectProperty(match, "SubMatches");
  const Variant subIndex[] = {ItemIndex(subMatchIndex)};
  Variant value = platform::ComReadProperty(subMatches, "Item", subIndex);
  Text text = platform::VariantText(value);
  platform::VariantClear(value);
  if (position != nullptr) *position = FindPosition(text, match);
  return text;
}

int32_t RegexMatcher::SubMatchCount() const {
  const Variant first[] = {Variant(int32_t{0})};
  ComObject match = platform::ComReadObjectProperty(matches_, "Item", first);
  ComObject subMatches = platform::ComReadObjectProperty(match, "SubMatches");
  platform::ComClear(match);
  return TruncateToInt32(platform::ComReadNumberProperty(subMatches, "Count"));
}

void RegexMatcher::InitMatcher() { platform::InitializeCom(); }

void RegexMatcher::ReleaseMatcher() {
  // Every reference goes before the thread's initialisation is undone.
  platform::ComClear(regExp_);
  platform::ComClear(matches_);
  platform::VariantClear(subject_);
  platform::UninitializeCom();
}

// The search starts at the byte where the whole match begins. "FirstIndex" counts
// characters, not bytes, so it is mapped onto the GBK subject first; taken as a byte position
// it would fall before the match, or inside a character, after any two-byte text.
int32_t RegexMatcher::FindPosition(const Text& text, const ComObject& match) const {
  const Text subject = platform::VariantText(subject_);
  const int32_t firstIndex = TruncateToInt32(platform::ComReadNumberProperty(match, "FirstIndex"));
  const Variant ignoreCaseValue = platform::ComReadProperty(regExp_, "IgnoreCase");
  const bool* ignoreCase = ignoreCaseValue.If<bool>();
  const size_t startByte = platform::GbkOffsetOfUnit(subject, firstIndex < 0 ? 0 : firstIndex);
  const int32_t start =
      startByte < static_cast<size_t>(INT32_MAX) ? static_cast<int32_t>(startByte) + 1 : INT32_MAX;
  const int32_t found =
      platform::TextFind(subject, text, start, ignoreCase != nullptr && *ignoreCase);
  return found < 0 ? -2 : found - 1;
}

}  // namespace regex
