#include "platform/regexp_dialect.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform::regexp_dialect {
namespace {

// Multi-line anchors of the dialect: a line starts at the subject's start or after LF or CR,
// after a final LF too, and ends before LF or CR or at the subject's end. Written as
// look-arounds, they capture nothing and need none of PCRE2's own newline rules.
constexpr std::u16string_view kLineStart = u"(?<![^\\r\\n])";
constexpr std::u16string_view kLineEnd = u"(?![^\\r\\n])";
// The dialect's \v is the vertical tab alone, where PCRE2's is every vertical space.
constexpr std::u16string_view kVerticalTab = u"\\x0b";

// The dialect's class escapes are ASCII, where PCRE2_UCP makes PCRE2's Unicode, so they are
// written out: as a class of their own, and as the items they add to a class. Ignoring case,
// PCRE2 adds to a class the case partners of its letters, and "k" and "s" have partners
// beyond ASCII (the Kelvin sign and the long s); a \P item gets none. So the word class is
// the complement of the ASCII non-word characters and of \P{ASCII}, and a class that holds
// \w is rewritten around it (ClassWithWord).
constexpr std::u16string_view kNonWordItems =
    u"\\x00-\\x2f\\x3a-\\x40\\x5b-\\x5e\\x60\\x7b-\\x7f\\P{ASCII}";
const std::u16string kWord = u"[^" + std::u16string(kNonWordItems) + u"]";
const std::u16string kNonWord = u"[" + std::u16string(kNonWordItems) + u"]";

struct ClassEscape {
  char16_t letter;
  std::u16string_view alone;  // the escape outside a class
  std::u16string_view items;  // what it adds inside a class
};
// Digits and spaces have no case partners. \uffff is the last code unit: no UTF mode.
const ClassEscape kClassEscapes[] = {
    {u'd', u"[0-9]", u"0-9"},
    {u'D', u"[^0-9]", u"\\x00-\\x2f\\x3a-\\uffff"},
    {u's', u"[\\t-\\r ]", u"\\t-\\r "},
    {u'S', u"[^\\t-\\r ]", u"\\x00-\\x08\\x0e-\\x1f\\x21-\\uffff"},
    {u'w', kWord, u""},  // see ClassWithWord
    {u'W', kNonWord, kNonWordItems},
};

const ClassEscape* FindClassEscape(char16_t letter) {
  for (const ClassEscape& escape : kClassEscapes) {
    if (escape.letter == letter) return &escape;
  }
  return nullptr;
}

// \b, or \B when negated: whether the characters on either side are word characters.
std::u16string WordBoundary(bool negated) {
  const std::u16string before = u"(?<=" + kWord + u")";
  const std::u16string notBefore = u"(?<!" + kWord + u")";
  const std::u16string after = u"(?=" + kWord + u")";
  const std::u16string notAfter = u"(?!" + kWord + u")";
  if (negated) return u"(?:" + before + after + u"|" + notBefore + notAfter + u")";
  return u"(?:" + before + notAfter + u"|" + notBefore + after + u")";
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Letters that the dialect reads after a backslash; \v is rewritten, \c takes a letter, \x and
// \u read as PCRE2_ALT_BSUX reads them. \B is no escape inside a class.
bool IsDialectEscape(char16_t letter, bool inClass) {
  static constexpr std::u16string_view kLetters = u"bdDfnrsStvwWcxu";
  return kLetters.find(letter) != std::u16string_view::npos || (letter == u'B' && !inClass);
}

// One pass over the pattern, copying what the dialect and PCRE2 read alike and rewriting or
// refusing the rest. Each step starts at pos_ and returns false to refuse the pattern.
class Rewriter {
 public:
  // groupCount: the capturing groups of the whole pattern, as a first pass counts them.
  Rewriter(std::u16string_view pattern, bool multiline, size_t groupCount)
      : pattern_(pattern), multiline_(multiline), groupCount_(groupCount) {}

  std::optional<std::u16string> Run() {
    while (pos_ < pattern_.size()) {
      if (!Step()) return std::nullopt;
    }
    // PCRE2 (10.42) reads the start of a pattern for its anchor, its first character and
    // whether it starts only at line starts, and misreads two things there: a group repeated
    // zero times, which it does not see skipped ("(a|^){0}b" counts as anchored and passes
    // over the "b" of "ab"), and a look-ahead's character that the pattern requires again
    // ("(?=q)x?q" then wants two characters and never matches "q"). An empty group in front
    // leaves that reading nothing to find. Other patterns keep it: without it the interpreter
    // retries a leading ".*" at every character instead of at line starts.
    if (misreadAtStart_) out_.insert(0, u"(?:)");
    // PCRE2's JIT (10.42) misses matches in two start optimisations. It lets a repetition
    // fail at once where it has already failed during the same start, and takes a group of
    // branches of different lengths before it as fixed: "(a|)b*a" misses the "a" that its
    // empty branch leads to. And without UTF mode it misreads a class that holds characters
    // above 0xff, as the class escapes do and, ignoring case, any class with a "k" or an "s":
    // "aaa[ab][\u0100b]*" misses "aaab". Turning the start optimisations off cures both; it
    // costs the JIT its fast scan to a first character, so only these patterns get it. A
    // pattern that opens with ".*" keeps them for its classes: the JIT then looks for line
    // starts, not for characters, and without that look every failed start would read the
    // rest of the line again.
    if (branchRisk_ || (classRisk_ && !OpensWithDotStar())) {
      out_.insert(0, u"(*NO_START_OPT)");
    }
    return std::move(out_);
  }

  // The capturing groups that Run passed.
  size_t GroupsOpened() const { return groupsOpened_; }

 private:
  bool Step() {
    switch (pattern_[pos_]) {
      case u'\\':
        return Escape(false);
      case u'[':
        return Class();
      case u'(':
        return Group();
      case u'|':
        Branch();
        return true;
      case u')':
        CloseGroup();
        return true;
      case u'^':
      case u'$':
        return Anchor();
      case u'*':
      case u'+':
      case u'?':
      case u'{':
        return Repetition();
      default:
        Copy(1);
        return true;
    }
  }

  // A backslash and what it escapes. Octal codes and every character but a letter or a
  // back-reference mean the same to both.
  bool Escape(bool inClass) {
    if (pos_ + 1 == pattern_.size()) {
      Copy(1);  // PCRE2 refuses the trailing backslash
      return true;
    }
    if (!inClass && BackReference()) return true;
    const char16_t next = pattern_[pos_ + 1];
    if (!IsAsciiLetter(next)) {
      Copy(2);
      return true;
    }
    if (!IsDialectEscape(next, inClass)) return false;
    if (const ClassEscape* escape = FindClassEscape(next)) {
      classRisk_ = true;
      if (!inClass) {
        out_ += escape->alone;
      } else {
        out_ += escape->items;
        if (next == u'w') classHoldsWord_ = true;
        // "[\d-z]" holds a hyphen, not a range.
        if (pattern_.substr(pos_ + 2, 1) == u"-" && pattern_.substr(pos_ + 3, 1) != u"]") {
          out_ += u"\\-";
          ++pos_;
        }
      }
      pos_ += 2;
      return true;
    }
    if ((next == u'b' || next == u'B') && !inClass) {
      classRisk_ = true;
      out_ += WordBoundary(next == u'B');
      pos_ += 2;
      return RepetitionLength(pos_) == 0;  // an assertion cannot be repeated
    }
    if (next == u'v') {
      out_ += kVerticalTab;
      pos_ += 2;
      return true;
    }
    if (next == u'c') {
      if (pos_ + 2 == pattern_.size() || !IsAsciiLetter(pattern_[pos_ + 2])) return false;
      Copy(3);
      return true;
    }
    Copy(2);
    return true;
  }

  // The back-reference at pos_, when the backslash begins one. Both read every digit that
  // follows as the group's number, and take \1 to \9 and a number that begins with 8 or 9 as
  // references; other numbers begin octal codes unless they name a group: any group of the
  // pattern to the dialect, one already opened to PCRE2, which reads \g{NN} as a reference
  // always. Repeated, a reference to a group that took no part fails in PCRE2's JIT where the
  // interpreter and the dialect match the empty text.
  bool BackReference() {
    size_t end = pos_ + 1;
    size_t group = 0;
    while (end < pattern_.size() && IsDigit(pattern_[end])) {
      group = std::min<size_t>(group * 10 + (pattern_[end] - u'0'), kNoSuchGroup);
      ++end;
    }
    const char16_t first = pattern_[pos_ + 1];
    if (group == 0 || first == u'0') return false;
    const bool alwaysReference = group < 10 || first == u'8' || first == u'9';
    if (alwaysReference || group <= groupsOpened_) {
      WriteAlone(pattern_.substr(pos_, end - pos_), end - pos_);
    } else if (group <= groupCount_) {
      const std::u16string_view digits = pattern_.substr(pos_ + 1, end - pos_ - 1);
      WriteAlone(u"\\g{" + std::u16string(digits) + u"}", end - pos_);
    } else {
      return false;
    }
    return true;
  }

  // A character class. With PCRE2_ALLOW_EMPTY_CLASS a ']' right after "[" or "[^" closes it,
  // as in the dialect. An unclosed class is copied for PCRE2 to refuse.
  bool Class() {
    // In PCRE2 a repeated [] fails even where the repetition allows it zero times.
    if (pattern_.substr(pos_, 2) == u"[]") {
      WriteAlone(u"[]", 2);
      return true;
    }
    const size_t classStart = out_.size();
    Copy(1);
    // "[:", "[." and "[=" open no POSIX class in the dialect, only a class holding ':'.
    if (At(u':') || At(u'.') || At(u'=')) out_ += u'\\';
    const bool negated = At(u'^');
    if (negated) Copy(1);
    if (At(u']')) {
      Copy(1);
      return true;
    }
    const size_t itemsStart = out_.size();
    classHoldsWord_ = false;
    classRisk_ = true;
    while (pos_ < pattern_.size()) {
      const char16_t c = pattern_[pos_];
      if (c == u']') {
        if (classHoldsWord_) {
          ClassWithWord(classStart, itemsStart, negated);
        } else {
          Copy(1);
        }
        return true;
      }
      if (c == u'\\') {
        if (!Escape(true)) return false;
      } else if (c == u'-' && IsClassEscape(pos_ + 1)) {
        out_ += u"\\-";  // "[a-\d]" holds a hyphen, not a range
        ++pos_;
      } else {
        // "[" is a character here; PCRE2 would read "[:", "[." and "[=" as POSIX syntax.
        if (c == u'[') out_ += u'\\';
        Copy(1);
      }
    }
    return true;
  }

  // Whether an escape that stands for a class (\d, \w and the like) begins at from.
  bool IsClassEscape(size_t from) const {
    return from + 1 < pattern_.size() && pattern_[from] == u'\\' &&
           FindClassEscape(pattern_[from + 1]) != nullptr;
  }

  // Rewrites the class written from classStart, whose items begin at itemsStart and hold \w,
  // its ']' still unwritten: the word class beside the other items, which ignoring case keep
  // their case partners while the word class takes none.
  void ClassWithWord(size_t classStart, size_t itemsStart, bool negated) {
    std::u16string items = out_.substr(itemsStart);
    // The items lost what stood before them: they must not open "[^" or a POSIX class.
    if (!items.empty() && std::u16string_view(u"^:.=").find(items[0]) != std::u16string::npos) {
      items.insert(0, 1, u'\\');
    }
    out_.resize(classStart);
    const std::u16string others = (negated ? u"[^" : u"[") + items + u"]";
    WriteAlone(negated ? u"(?!" + kWord + u")" + others : u"(?:" + kWord + u"|" + others + u")", 1);
  }

  // A group: the dialect has "(", "(?:", "(?=" and "(?!" alone. "(*" (PCRE2's verbs and
  // settings) is a repetition of nothing in the dialect.
  bool Group() {
    if (pos_ + 1 < pattern_.size() && pattern_[pos_ + 1] == u'*') return false;
    repeatedBeforeGroup_.push_back(repeatedBefore_);
    if (pos_ + 1 == pattern_.size() || pattern_[pos_ + 1] != u'?') {
      ++groupsOpened_;
      Copy(1);
      return true;
    }
    if (pos_ + 2 == pattern_.size()) return false;
    const char16_t kind = pattern_[pos_ + 2];
    if (kind != u':' && kind != u'=' && kind != u'!') return false;
    if (kind == u'=') misreadAtStart_ = true;
    Copy(3);
    return true;
  }

  // '|': a branch of the innermost group, or of the whole pattern, begins. Branches of a group
  // may differ in length; that misleads the JIT when nothing repeated came before the group.
  void Branch() {
    if (repeatedBeforeGroup_.empty()) {
      repeatedBefore_ = false;
    } else {
      if (!repeatedBeforeGroup_.back()) branchRisk_ = true;
      repeatedBefore_ = repeatedBeforeGroup_.back();
    }
    Copy(1);
  }

  // ')': what the group repeats inside is forgotten, which errs on the side of the risk.
  void CloseGroup() {
    if (!repeatedBeforeGroup_.empty()) {
      repeatedBefore_ = repeatedBeforeGroup_.back();
      repeatedBeforeGroup_.pop_back();
    }
    Copy(1);
  }

  // ^ or $, rewritten for multi-line matching. An anchor cannot be repeated in the dialect,
  // nor in PCRE2, which would take the look-around's repetition, though.
  bool Anchor() {
    if (multiline_) {
      out_ += pattern_[pos_] == u'^' ? kLineStart : kLineEnd;
      ++pos_;
    } else {
      Copy(1);
    }
    return RepetitionLength(pos_) == 0;
  }

  // A repetition, lazy or not; one followed by '+' is PCRE2's possessive form. A '{' that
  // opens no count is a character to both.
  bool Repetition() {
    const size_t length = RepetitionLength(pos_);
    if (length == 0) {
      Copy(1);
      return true;
    }
    const std::u16string_view count = pattern_.substr(pos_, length);
    if (count[0] == u'{' && CountsZero(count)) misreadAtStart_ = true;
    if (count[0] != u'{' || !CountsExactly(count)) repeatedBefore_ = true;
    Copy(length);
    if (At(u'?')) Copy(1);
    return !At(u'+');
  }

  // Whether the count "{n}", "{n,}" or "{n,m}" allows no repetition: its maximum is 0.
  static bool CountsZero(std::u16string_view count) {
    constexpr auto npos = std::u16string_view::npos;
    const size_t comma = count.find(u',');
    std::u16string_view maximum = count.substr(comma == npos ? 1 : comma + 1);
    maximum.remove_suffix(1);  // the '}'
    return !maximum.empty() && maximum.find_first_not_of(u'0') == npos;
  }

  // Whether the count "{n}", "{n,}" or "{n,m}" allows one number of repetitions alone.
  static bool CountsExactly(std::u16string_view count) {
    const size_t comma = count.find(u',');
    if (comma == std::u16string_view::npos) return true;
    const std::u16string_view minimum = count.substr(1, comma - 1);
    const std::u16string_view maximum = count.substr(comma + 1, count.size() - comma - 2);
    return !maximum.empty() && Number(minimum) == Number(maximum);
  }

  // The value of a run of digits, saturated above any count PCRE2 accepts.
  static size_t Number(std::u16string_view digits) {
    size_t value = 0;
    for (const char16_t digit : digits) {
      value = std::min<size_t>(value * 10 + (digit - u'0'), kNoSuchGroup);
    }
    return value;
  }

  // The length of the repetition at from: 1 for '*', '+' and '?', that of "{n}", "{n,}" or
  // "{n,m}", 0 for anything else.
  size_t RepetitionLength(size_t from) const {
    if (from >= pattern_.size()) return 0;
    const char16_t c = pattern_[from];
    if (c == u'*' || c == u'+' || c == u'?') return 1;
    if (c != u'{') return 0;
    size_t i = from + 1;
    const size_t minStart = i;
    while (i < pattern_.size() && IsDigit(pattern_[i])) ++i;
    if (i == minStart || i == pattern_.size()) return 0;
    if (pattern_[i] == u',') {
      ++i;
      while (i < pattern_.size() && IsDigit(pattern_[i])) ++i;
    }
    if (i == pattern_.size() || pattern_[i] != u'}') return 0;
    return i + 1 - from;
  }

  // Whether the pattern, as PCRE2 reads it, opens with ".*" or ".*?" outside any group, where
  // PCRE2 starts only at line starts.
  bool OpensWithDotStar() const { return !misreadAtStart_ && pattern_.starts_with(u".*"); }

  bool At(char16_t c) const { return pos_ < pattern_.size() && pattern_[pos_] == c; }

  void Copy(size_t count) {
    out_.append(pattern_.substr(pos_, count));
    pos_ += count;
  }

  // Writes text for the count units at pos_, an item that PCRE2 repeats otherwise than the
  // dialect: when a repetition follows, in a non-capturing group of its own, which PCRE2
  // repeats as the dialect does.
  void WriteAlone(std::u16string_view text, size_t count) {
    const bool repeated = RepetitionLength(pos_ + count) > 0;
    if (repeated) out_ += u"(?:";
    out_ += text;
    if (repeated) out_ += u')';
    pos_ += count;
  }

  // Above any group number that PCRE2 accepts.
  static constexpr size_t kNoSuchGroup = 1 << 20;

  std::u16string_view pattern_;
  bool multiline_;
  size_t groupCount_;
  size_t pos_ = 0;
  size_t groupsOpened_ = 0;
  bool misreadAtStart_ = false;  // a group repeated zero times, or a look-ahead
  bool classHoldsWord_ = false;  // the class being read holds \w
  // Whether something repeated (not an exact count) comes before pos_ on the way from the
  // pattern's start, within the branches that pos_ lies in; and that for each open group.
  bool repeatedBefore_ = false;
  std::vector<bool> repeatedBeforeGroup_;
  bool branchRisk_ = false;  // a group of branches that nothing repeated precedes
  bool classRisk_ = false;   // a class or a class escape
  std::u16string out_;
};

}  // namespace

std::optional<std::u16string> ToPcre2(std::u16string_view pattern, bool multiline) {
  // A first pass counts the groups, which the references of the second need.
  Rewriter counting(pattern, multiline, 0);
  if (!counting.Run()) return std::nullopt;
  return Rewriter(pattern, multiline, counting.GroupsOpened()).Run();
}

uint32_t DialectCompileOptions(bool ignoreCase) {
  // The dialect counts UTF-16 code units, as PCRE2 does without UTF mode: a surrogate, alone
  // or in a pair, is a character, and no search checks the subject first. PCRE2_UCP lets case
  // folding reach beyond ASCII there; the rewriting keeps the class escapes, which it makes
  // Unicode, ASCII. The rest is the dialect's: \u and \x as ECMAScript reads them, [] and
  // [^], a back-reference to a group that took no part matching the empty text, and $ without
  // Multiline at the very end only.
  uint32_t options = PCRE2_UCP | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                     PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY;
  if (ignoreCase) options |= PCRE2_CASELESS;
  return options;
}

}  // namespace platform::regexp_dialect
