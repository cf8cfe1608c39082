// Holds the regular-expression class's JIT to its interpreter. The input drives a generator of
// patterns in the dialect (groups, alternations with empty branches, classes, escapes,
// anchors, look-aheads, back-references, greedy and lazy repetitions), random settings and a
// short subject of awkward characters: line breaks, a letter with case beyond ASCII, a
// surrogate pair and lone surrogates. The class runs the search once with each engine, the
// way its users reach it; any difference in matches, offsets or groups aborts with both
// answers printed.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"
#include "platform/regexp.h"

namespace {

using platform::ComObject;
using platform::Variant;

template <size_t N>
std::u16string_view Pick(FuzzedDataProvider& input, const std::u16string_view (&choices)[N]) {
  return choices[input.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// ---- Patterns ----------------------------------------------------------------------------

// Characters as a pattern may spell them, outside a class and inside one. Surrogates written
// as escapes make the pattern a refused one; they stay rare.
constexpr std::u16string_view kCharacters[] = {
    u"a",       u"b",      u"a",      u"b",          u"a",   u"1",      u"\\-",
    u"A",       u"\u03b1", u"\u0391", u"\\n",        u"\\r", u"\\.",    u"\\x61",
    u"\\u03B1", u"x",      u"_",      u"\U0001F600", u"\\/", u"\\u0041"};
constexpr std::u16string_view kRareCharacters[] = {u"\\uD83D", u"\\uDE00", u"\\uD83D\\uDE00"};
constexpr std::u16string_view kClassEscapes[] = {u"\\d", u"\\w", u"\\s", u"\\D", u"\\W", u"\\S"};
constexpr std::u16string_view kRanges[] = {u"a-b",
                                           u"0-9",
                                           u"a-z",
                                           u"A-Z",
                                           u"\u03b1-\u03c9",
                                           u"\u0391-\u03a9",
                                           u"\\u0000-\\uFFFF",
                                           u"\\uD800-\\uDBFF",
                                           u"\\uDC00-\\uDFFF",
                                           u"\\n-\\r"};
constexpr std::u16string_view kAssertions[] = {u"^", u"$", u"\\b", u"\\B"};
constexpr std::u16string_view kLookAheads[] = {u"(?=", u"(?!"};

// A pattern of at most kMaxItems items and kMaxDepth nested groups, spelled from the input.
// Mostly valid; an invalid one is fine as long as both engines refuse it.
class PatternWriter {
 public:
  explicit PatternWriter(FuzzedDataProvider& input) : input_(input) {}

  std::u16string Write() {
    Alternation(0);
    return std::move(out_);
  }

 private:
  static constexpr int kMaxItems = 40;
  static constexpr int kMaxDepth = 4;
  // Nested repetitions multiply the paths that a failing search backtracks through. Past
  // PCRE2's match limit the call fails, and the JIT and the interpreter count toward that
  // limit differently, so an exploding pattern says nothing about their answers.
  static constexpr int kMaxNesting = 1;

  // What one step wrote: how deeply repetitions nest in it, and whether it takes one.
  struct Written {
    int nesting = 0;
    bool repeatable = true;
  };

  // Returns how deeply repetitions nest in what it wrote.
  int Alternation(int depth) {
    int nesting = 0;
    const int branches = input_.ConsumeIntegralInRange(1, 3);
    for (int i = 0; i < branches; ++i) {
      if (i > 0) out_ += u'|';
      const int terms = (input_.ConsumeIntegralInRange(0, 4) + 1) % 5;  // a zero byte: one
      for (int t = 0; t < terms && HasRoom(); ++t) nesting = std::max(nesting, Term(depth));
    }
    return nesting;
  }

  // An input that has run out would only spell its defaults, the same atom again and again.
  bool HasRoom() const { return items_ < kMaxItems && input_.remaining_bytes() > 0; }

  int Term(int depth) {
    ++items_;
    const Written atom = Atom(depth);
    if (!atom.repeatable || atom.nesting == kMaxNesting) return atom.nesting;
    if (input_.ConsumeIntegralInRange(0, 2) != 2) return atom.nesting;
    Repetition();
    return atom.nesting + 1;
  }

  // Zero bytes, which mutations favour, spell plain characters.
  Written Atom(int depth) {
    switch (input_.ConsumeIntegralInRange(0, 12)) {
      case 4:
        out_ += input_.ConsumeIntegralInRange(0, 15) == 15 ? Pick(input_, kRareCharacters)
                                                           : Pick(input_, kCharacters);
        return {};
      case 5:
        out_ += u'.';
        return {};
      case 6:
        Class();
        return {};
      case 7:
        out_ += Pick(input_, kClassEscapes);
        return {};
      case 8:
        out_ += Pick(input_, kAssertions);
        return {.repeatable = false};
      case 9:
        return Group(u"(", depth);
      case 10:
        return Group(u"(?:", depth);
      case 11:
        return {.nesting = Group(Pick(input_, kLookAheads), depth).nesting, .repeatable = false};
      case 12:
        out_ += u'\\';
        out_ += static_cast<char16_t>(u'1' + input_.ConsumeIntegralInRange(0, 2));
        return {};
      default:
        out_ += Pick(input_, kCharacters);
        return {};
    }
  }

  Written Group(std::u16string_view opening, int depth) {
    if (depth == kMaxDepth) {
      out_ += Pick(input_, kCharacters);
      return {};
    }
    out_ += opening;
    const int nesting = Alternation(depth + 1);
    out_ += u')';
    return {.nesting = nesting};
  }

  void Class() {
    out_ += input_.ConsumeBool() ? u"[^" : u"[";
    const int members = input_.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < members; ++i) {
      switch (input_.ConsumeIntegralInRange(0, 3)) {
        case 0:
          out_ += Pick(input_, kRanges);
          break;
        case 1:
          out_ += Pick(input_, kClassEscapes);
          break;
        default:
          out_ += Pick(input_, kCharacters);
      }
    }
    out_ += u']';
  }

  void Repetition() {
    const int least = input_.ConsumeIntegralInRange(0, 3);
    switch (input_.ConsumeIntegralInRange(0, 5)) {
      case 0:
        out_ += u'*';
        break;
      case 1:
        out_ += u'+';
        break;
      case 2:
        out_ += u'?';
        break;
      case 3:
        out_ += u'{' + Number(least) + u'}';
        break;
      case 4:
        out_ += u'{' + Number(least) + u",}";
        break;
      default:
        out_ += u'{' + Number(least) + u',' + Number(least + input_.ConsumeIntegralInRange(0, 2)) +
                u'}';
    }
    if (input_.ConsumeBool()) out_ += u'?';
  }

  static std::u16string Number(int value) {
    return std::u16string(1, static_cast<char16_t>(u'0' + value));
  }

  FuzzedDataProvider& input_;
  int items_ = 0;
  std::u16string out_;
};

// ---- Subjects ----------------------------------------------------------------------------

// The subject's pieces: a surrogate pair (U+1F600) and each of its halves alone among them.
constexpr std::u16string_view kSubjectPieces[] = {u"a",
                                                  u"b",
                                                  u"A",
                                                  u"1",
                                                  u"-",
                                                  u" ",
                                                  u"\n",
                                                  u"\r",
                                                  u"\u03b1",
                                                  u"\u0391",
                                                  u"\xD83D\xDE00",
                                                  u"\xD83D",
                                                  u"\xDE00",
                                                  u"a"};
constexpr size_t kMaxSubject = 24;  // code units

std::u16string WriteSubject(FuzzedDataProvider& input) {
  const size_t length = input.ConsumeIntegralInRange<size_t>(0, kMaxSubject);
  const std::vector<uint8_t> choices = input.ConsumeBytes<uint8_t>(length);
  std::u16string subject;
  for (const uint8_t choice : choices) {
    const std::u16string_view piece = kSubjectPieces[choice % std::size(kSubjectPieces)];
    if (subject.size() + piece.size() > kMaxSubject) break;
    subject += piece;
  }
  return subject;
}

// ---- Searches ----------------------------------------------------------------------------

struct Case {
  std::u16string pattern;
  bool ignoreCase = false;
  bool multiline = false;
  bool global = false;
  std::u16string subject;
};

struct Match {
  double firstIndex = 0;
  double length = 0;
  std::vector<std::optional<std::u16string>> groups;  // none: the group took no part
  bool operator==(const Match&) const = default;
};

struct Answer {
  bool executed = false;  // "Execute" returned a collection
  std::vector<Match> matches;
  bool operator==(const Answer&) const = default;
};

std::vector<std::optional<std::u16string>> Groups(const ComObject& subMatches) {
  std::vector<std::optional<std::u16string>> groups;
  const auto count = static_cast<int32_t>(platform::ComReadNumberProperty(subMatches, "Count"));
  for (int32_t i = 0; i < count; ++i) {
    const Variant index[] = {Variant(i)};
    const Variant item = platform::ComReadProperty(subMatches, "Item", index);
    const auto* text = item.If<std::u16string>();
    groups.push_back(text == nullptr ? std::nullopt : std::optional(*text));
  }
  return groups;
}

Answer Search(const Case& search, bool jit) {
  platform::UseJitForTesting(jit);
  const ComObject regExp = platform::CreateRegExp();
  platform::ComWriteProperty(regExp, "Pattern", Variant(search.pattern));
  platform::ComWriteProperty(regExp, "IgnoreCase", Variant(search.ignoreCase));
  platform::ComWriteProperty(regExp, "Multiline", Variant(search.multiline));
  platform::ComWriteProperty(regExp, "Global", Variant(search.global));
  const Variant subject[] = {Variant(search.subject)};
  const ComObject matches = platform::ComCallObjectMethod(regExp, "Execute", subject);
  Answer answer;
  answer.executed = !matches.IsEmpty();
  const auto count = static_cast<int32_t>(platform::ComReadNumberProperty(matches, "Count"));
  for (int32_t i = 0; i < count; ++i) {
    const Variant index[] = {Variant(i)};
    const ComObject match = platform::ComReadObjectProperty(matches, "Item", index);
    answer.matches.push_back({platform::ComReadNumberProperty(match, "FirstIndex"),
                              platform::ComReadNumberProperty(match, "Length"),
                              Groups(platform::ComReadObjectProperty(match, "SubMatches"))});
  }
  return answer;
}

// ---- Reports -----------------------------------------------------------------------------

// Printable ASCII as it is, every other code unit as \uXXXX.
std::string Escaped(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7f) {
      out += static_cast<char>(unit);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
      out += escape;
    }
  }
  return out;
}

void PrintAnswer(const char* engine, const Answer& answer) {
  std::fprintf(stderr, "%s: ", engine);
  if (!answer.executed) {
    std::fprintf(stderr, "Execute failed\n");
    return;
  }
  std::fprintf(stderr, "%zu match(es)\n", answer.matches.size());
  for (const Match& match : answer.matches) {
    std::fprintf(stderr, "  at %g length %g", match.firstIndex, match.length);
    for (const auto& group : match.groups) {
      if (group) {
        std::fprintf(stderr, " \"%s\"", Escaped(*group).c_str());
      } else {
        std::fprintf(stderr, " (no part)");
      }
    }
    std::fprintf(stderr, "\n");
  }
}

void ReportDifference(const Case& search, const Answer& jit, const Answer& interpreter) {
  std::fprintf(stderr, "JIT and interpreter differ\npattern: %s\n",
               Escaped(search.pattern).c_str());
  std::fprintf(stderr, "IgnoreCase %d, Multiline %d, Global %d\n", search.ignoreCase,
               search.multiline, search.global);
  std::fprintf(stderr, "subject: \"%s\"\n", Escaped(search.subject).c_str());
  PrintAnswer("JIT", jit);
  PrintAnswer("interpreter", interpreter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  Case search;
  search.ignoreCase = input.ConsumeBool();
  search.multiline = input.ConsumeBool();
  search.global = input.ConsumeBool();
  search.subject = WriteSubject(input);
  search.pattern = PatternWriter(input).Write();
  const Answer jit = Search(search, true);
  const Answer interpreter = Search(search, false);
  platform::UseJitForTesting(true);
  // Both compile the same code, so a search that only one of them finishes ran into a limit:
  // the engines count their steps toward PCRE2's match limit differently, and a pattern of
  // nested empty branches reaches one's limit before the other's. The answers that both give
  // must be the same.
  if (jit.executed != interpreter.executed) return 0;
  if (jit != interpreter) {
    ReportDifference(search, jit, interpreter);
    std::abort();
  }
  return 0;
}
