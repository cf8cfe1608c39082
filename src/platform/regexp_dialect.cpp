#include "platform/regexp_dialect.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>

namespace platform::regexp_dialect {
namespace {

// Multi-line anchors of the dialect: a line starts at the subject's start or after LF or CR,
// after a final LF too, and ends before LF or CR or at the subject's end. Written as
// look-arounds, they capture nothing and need none of PCRE2's own newline rules.
constexpr std::u16string_view kLineStart = u"(?<![^\\r\\n])";
constexpr std::u16string_view kLineEnd = u"(?![^\\r\\n])";
// The dialect's \v is the vertical tab alone, where PCRE2's is every vertical space.
constexpr std::u16string_view kVerticalTab = u"\\x0b";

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
    Copy(1);
    // "[:", "[." and "[=" open no POSIX class in the dialect, only a class holding ':'.
    if (At(u':') || At(u'.') || At(u'=')) out_ += u'\\';
    if (At(u'^')) Copy(1);
    if (At(u']')) {
      Copy(1);
      return true;
    }
    while (pos_ < pattern_.size()) {
      const char16_t c = pattern_[pos_];
      if (c == u']') {
        Copy(1);
        return true;
      }
      if (c == u'\\') {
        if (!Escape(true)) return false;
      } else if (c == u'[') {
        if (OpensPosixClass(pos_ + 1)) return false;
        out_ += u'\\';  // so that PCRE2 reads no POSIX class here either
        Copy(1);
      } else {
        Copy(1);
      }
    }
    return true;
  }

  // Whether "[" and the terminator at from (':', '.' or '=') open a POSIX class, as PCRE2
  // reads one: the terminator and ']' come before any other ']' or "[" with the terminator.
  bool OpensPosixClass(size_t from) const {
    if (from >= pattern_.size()) return false;
    const char16_t terminator = pattern_[from];
    if (terminator != u':' && terminator != u'.' && terminator != u'=') return false;
    for (size_t i = from + 1; i + 1 < pattern_.size(); ++i) {
      const char16_t c = pattern_[i];
      const char16_t next = pattern_[i + 1];
      if (c == u'\\' && (next == u']' || next == u'\\')) {
        ++i;
      } else if ((c == u'[' && next == terminator) || c == u']') {
        return false;
      } else if (c == terminator && next == u']') {
        return true;
      }
    }
    return false;
  }

  // A group: the dialect has "(", "(?:", "(?=" and "(?!" alone. "(*" (PCRE2's verbs and
  // settings) is a repetition of nothing in the dialect.
  bool Group() {
    if (pos_ + 1 < pattern_.size() && pattern_[pos_ + 1] == u'*') return false;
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
    if (pattern_[pos_] == u'{' && CountsZero(pattern_.substr(pos_, length))) {
      misreadAtStart_ = true;
    }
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
  // UTF mode lets case folding reach beyond ASCII; invalid UTF-16 in a subject then simply
  // never matches instead of failing the search. The rest is the dialect's: \u and \x as
  // ECMAScript reads them, [] and [^], a back-reference to a group that took no part
  // matching the empty text, and $ without Multiline at the very end only.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX |
                     PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY;
  if (ignoreCase) options |= PCRE2_CASELESS;
  return options;
}

}  // namespace platform::regexp_dialect
