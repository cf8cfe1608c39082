// RegexMatcher: runs a regular expression over a GBK text through the late-bound
// "VBScript.RegExp" class and reads matches, groups and their positions from the last search.
// The matcher owns its engine, match collection and subject. Only the thread that built it
// (and ran InitMatcher) may use it; a clone belongs to the thread that made it.
//
// Life of a matcher, as its owner runs it:
//   regex::RegexMatcher matcher;   // fields empty, subject the integer 0
//   matcher.InitMatcher();         // readies late-bound objects on this thread
//   matcher.FindMatches(pattern, page, false, true, true);  // per text: a new search
//   for (int32_t i = 1; i <= matcher.MatchCount(); ++i) code = matcher.SubMatchText(i, 2);
//   matcher.DestroyMatcher();      // releases everything and undoes InitMatcher
//
// Nothing throws or shows a message: a failure shows only as an empty result (false, 0, the
// empty text). Indexes count from 1; positions are byte offsets into the subject from 0, -2
// when not found, and are written only when a non-null pointer is passed.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com.h"
#include "platform/types.h"

namespace regex {

class RegexMatcher {
 public:
  RegexMatcher() = default;
  RegexMatcher(const RegexMatcher&) = delete;
  RegexMatcher& operator=(const RegexMatcher&) = delete;
  virtual ~RegexMatcher() = default;

  // The operations, in the order of the class's method table.

  // Releases engine, collection and subject, then undoes InitMatcher's initialisation. The
  // matcher is not used afterwards (the owner then frees it).
  virtual void DestroyMatcher();
  // A second matcher sharing this one's engine and collection, with its own copy of the
  // subject; it initialises late-bound objects on the calling thread and is ended like any
  // matcher, with DestroyMatcher. This matcher is unchanged.
  virtual std::unique_ptr<RegexMatcher> CloneMatcher() const;
  // A new search: a new engine with IgnoreCase = !caseSensitive, Multiline and Global as
  // given, the pattern (with each platform::QuoteToken turned into '"' when expandQuotes), run over
  // subject. True when the engine returned a collection, even one without matches; false when
  // the engine could not be made or the pattern does not compile. Engine, collection and
  // subject of the previous search are released first.
  virtual bool FindMatches(const platform::Text& pattern, const platform::Text& subject,
                           bool caseSensitive = false, bool multiline = true, bool global = true,
                           bool expandQuotes = false);
  virtual void NoOperation();
  // The engine's current pattern; empty before the first search.
  virtual platform::Text GetPattern() const;
  // The last subject with the last search's matches replaced by replacement ($1 to $99, $&,
  // $`, $' and $$ expanded); empty on failure. Subject and collection stay as they are.
  virtual platform::Text ReplaceMatches(const platform::Text& replacement = {}) const;
  // The number of matches of the last search; 0 without one.
  virtual int32_t MatchCount() const;
  // The text of match matchIndex (from 1); empty when there is no such match. position, when
  // given, receives the match's byte offset.
  virtual platform::Text MatchText(int32_t matchIndex, int32_t* position = nullptr) const;
  // The text of capturing group subMatchIndex (from 1) of match matchIndex (from 1); empty
  // for a group that took no part or matched nothing, and for an index out of range.
  // position, when given, receives the group's byte offset, searched from its match's start.
  virtual platform::Text SubMatchText(int32_t matchIndex, int32_t subMatchIndex,
                                      int32_t* position = nullptr) const;
  // The number of capturing groups of the first match; 0 when there is no match.
  virtual int32_t SubMatchCount() const;

  // Outside the table.

  // Readies late-bound objects on the calling thread; the owner calls it once, at once.
  void InitMatcher();

 private:
  void ReleaseMatcher();
  // The byte offset (from 0) of text in the subject, searched from the start of match; -2
  // when it is not there.
  int32_t FindPosition(const platform::Text& text, const platform::ComObject& match) const;

  platform::ComObject regExp_;
  platform::ComObject matches_;
  platform::Variant subject_{int32_t{0}};
};

}  // namespace regex
