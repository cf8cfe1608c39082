/*
 * Tests a COM-style regular-expression object through the platform COM helpers. Each test builds
 * an engine, writes its three flags and then Pattern, calls Execute or Replace, and reads the
 * results back. The fixture flattens each returned match collection into FoundMatch values: the
 * text, first index, length and submatch texts. Table-driven cases can then compare whole results
 * with EXPECT_EQ. COM is initialized before each test and uninitialized after it. The
 * parameterized suite runs its tables under both settings of UseJitForTesting and switches the JIT
 * back on afterwards. The remaining tests cover replacement tokens, patterns that fail only at
 * Execute, property defaults and coercion, index bounds, backtracking limits, and matches that
 * outlive their engine.
 */
#include "platform/regexp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace platform {
namespace {

// One match reduced to plain values so expectations can be written as literals. The defaulted ==
// compares all four fields, and groups element by element in order, so a wrong group count or a
// wrong index fails the comparison just as a wrong text does.
struct FoundMatch {
  std::u16string value;
  // FirstIndex and Length count UTF-16 code units, not characters. The surrogate-pair cases show
  // this: after an emoji, the next character's index is 2.
  int32_t firstIndex = 0;
  int32_t length = 0;
  std::vector<std::u16string> groups;  // a group that took no part reads as "(none)"
  bool operator==(const FoundMatch&) const = default;
};

// ASCII as it is, every other code unit as \uXXXX.
std::string Readable(const std::u16string& text) {
  // Used only for failure messages, so that control and non-ASCII characters show as escapes
  // rather than raw bytes.
  std::string out;
  for (const char16_t c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  return out;
}

// googletest finds PrintTo by argument-dependent lookup in this namespace and uses it when an
// EXPECT_EQ on FoundMatch fails. A lazy match prints as "aXb" at 0+3 (X).
void PrintTo(const FoundMatch& match, std::ostream* out) {
  *out << '"' << Readable(match.value) << "\" at " << match.firstIndex << '+' << match.length;
  for (const auto& group : match.groups) *out << " (" << Readable(group) << ')';
}

// The defaults are case kept, anchors at the subject's ends only, and every match returned. Brace
// initializers below list the fields in declaration order: {ignoreCase, multiline, global}.
struct Settings {
  bool ignoreCase = false;
  bool multiline = false;
  bool global = true;
};

// Yields "" when the variant holds no UTF-16 text, so an empty variant and an empty string read
// alike here. TryExecute therefore checks IsEmpty before calling this, to keep the two apart.
std::u16string StringOf(const Variant& value) {
  const auto* text = value.If<std::u16string>();
  return text == nullptr ? u"" : *text;
}

class RegExpTest : public ::testing::Test {
 protected:
  // Every ComObject a test body creates is a local that is destroyed before TearDown runs.
  void SetUp() override { InitializeCom(); }
  void TearDown() override { UninitializeCom(); }

  // Flags are written before Pattern. Each write only records a failure and does not stop, so a
  // failed create still returns an engine, and the later Execute reports the trouble as well.
  static ComObject Engine(const std::u16string& pattern, Settings settings) {
    ComObject engine;
    EXPECT_TRUE(ComCreate(engine, RegExpProgId));
    EXPECT_TRUE(ComWriteProperty(engine, "IgnoreCase", Variant(settings.ignoreCase)));
    EXPECT_TRUE(ComWriteProperty(engine, "Multiline", Variant(settings.multiline)));
    EXPECT_TRUE(ComWriteProperty(engine, "Global", Variant(settings.global)));
    EXPECT_TRUE(ComWriteProperty(engine, "Pattern", Variant(pattern)));
    return engine;
  }

  // Every match of one search; none when "Execute" fails.
  static std::optional<std::vector<FoundMatch>> TryExecute(const std::u16string& pattern,
                                                           const std::u16string& subject,
                                                           Settings settings) {
    // A fresh engine per search, so no setting carries over from one table row to the next.
    const ComObject engine = Engine(pattern, settings);
    const Variant subjectValue(subject);
    const ComObject matches = ComCallObjectMethod(engine, "Execute", std::span(&subjectValue, 1));
    // Execute hands back an empty object both for a pattern it refuses and for a search that runs
    // out of backtracking room. Returning nullopt lets tables tell either of these apart from a
    // search that found nothing.
    if (ComIsEmpty(matches)) return std::nullopt;
    std::vector<FoundMatch> found;
    // Count comes back as a number and is narrowed to int32_t. Items are then fetched by index
    // from 0 to Count minus 1.
    const auto count = static_cast<int32_t>(ComReadNumberProperty(matches, "Count"));
    for (int32_t i = 0; i < count; ++i) {
      const Variant index[] = {Variant(i)};
      const ComObject match = ComReadObjectProperty(matches, "Item", index);
      // The groups vector starts empty and is filled from SubMatches below.
      FoundMatch m{StringOf(ComReadProperty(match, "Value")),
                   static_cast<int32_t>(ComReadNumberProperty(match, "FirstIndex")),
                   static_cast<int32_t>(ComReadNumberProperty(match, "Length")),
                   {}};
      const ComObject groups = ComReadObjectProperty(match, "SubMatches");
      const auto groupCount = static_cast<int32_t>(ComReadNumberProperty(groups, "Count"));
      for (int32_t g = 0; g < groupCount; ++g) {
        const Variant groupIndex[] = {Variant(g)};
        const Variant group = ComReadProperty(groups, "Item", groupIndex);
        // An empty variant marks a group that took no part, and it is stored as "(none)". A group
        // that matched empty text gives "". For example, (x)?y on "zy" yields "(none)", while
        // (x*)y on "y" yields "".
        m.groups.push_back(group.IsEmpty() ? u"(none)" : StringOf(group));
      }
      found.push_back(m);
    }
    return found;
  }

  // For patterns expected to compile. A refusal records a failure and yields an empty vector, so
  // the caller's comparison still runs and names the case.
  static std::vector<FoundMatch> Execute(const std::u16string& pattern,
                                         const std::u16string& subject, Settings settings = {}) {
    std::optional<std::vector<FoundMatch>> found = TryExecute(pattern, subject, settings);
    EXPECT_TRUE(found.has_value());
    return found.value_or(std::vector<FoundMatch>{});
  }

  // Replace is read as a property with the subject and replacement as its two arguments. The raw
  // Variant is returned so that tests can check IsEmpty for a failed call; StringOf turns a
  // success into text.
  static Variant Replace(const std::u16string& pattern, const std::u16string& subject,
                         const std::u16string& replacement, Settings settings = {}) {
    const ComObject engine = Engine(pattern, settings);
    const Variant args[] = {Variant(subject), Variant(replacement)};
    return ComReadProperty(engine, "Replace", args);
  }
};

// The dialect's answers hold whichever of PCRE2's matchers runs the search: the tables below
// run once with the JIT and once with the interpreter.
class RegExpMatchersTest : public RegExpTest, public ::testing::WithParamInterface<bool> {
 protected:
  // COM is set up first, then the matcher is chosen from the test parameter: true selects the JIT.
  void SetUp() override {
    RegExpTest::SetUp();
    UseJitForTesting(GetParam());
  }
  void TearDown() override {
    // Puts the switch back to true before COM is torn down. The plain RegExpTest cases, such as
    // the multi-million-character one, then run with the JIT whatever order the suites run in.
    UseJitForTesting(true);
    RegExpTest::TearDown();
  }
};

// Test names end in /Jit or /Interpreter, for example
// Matchers/RegExpMatchersTest.MatchingRules/Interpreter.
INSTANTIATE_TEST_SUITE_P(Matchers, RegExpMatchersTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Jit" : "Interpreter";
                         });

TEST_P(RegExpMatchersTest, MatchingRules) {
  const Settings global;
  // once turns Global off. caseless adds IgnoreCase to a global search, and lines adds Multiline
  // to a global search.
  const Settings once{false, false, false};
  const Settings caseless{true, false, true};
  const Settings lines{false, true, true};
  // Each expected list is the whole result of one search. For the "empty match then a real one"
  // case, b* on "ab" matches "" at 0, steps on one unit, matches "b" at 1, then matches "" at the
  // end, 2.
  const struct {
    const char* name;
    std::u16string pattern;
    std::u16string subject;
    Settings settings;
    std::vector<FoundMatch> matches;
  } cases[] = {
      {"lazy", u"a(.*?)b", u"aXbYb", global, {{u"aXb", 0, 3, {u"X"}}}},
      {"greedy", u"a(.*)b", u"aXbYb", global, {{u"aXbYb", 0, 5, {u"XbY"}}}},
      {"optional group that took no part", u"(x)?y", u"zy", global, {{u"y", 1, 1, {u"(none)"}}}},
      {"optional group matching empty", u"(x*)y", u"y", global, {{u"y", 0, 1, {u""}}}},
      {"second alternative", u"(a)|(b)", u"b", global, {{u"b", 0, 1, {u"(none)", u"b"}}}},
      {"non-capturing group not counted", u"(?:a)(b)", u"ab", global, {{u"ab", 0, 2, {u"b"}}}},
      {"index counts characters after Chinese", u"ab", u"中文ab", global, {{u"ab", 2, 2, {}}}},
      {"Chinese in the pattern", u"文(.)", u"中文a", global, {{u"文a", 1, 2, {u"a"}}}},
      {"case kept", u"abc", u"ABC abc", global, {{u"abc", 4, 3, {}}}},
      {"case folded", u"abc", u"ABC", caseless, {{u"ABC", 0, 3, {}}}},
      {"case folded beyond ASCII", u"α", u"Α", caseless, {{u"Α", 0, 1, {}}}},
      {"dot stops at LF", u"a.b", u"a\nb a\rb", global, {{u"a\rb", 4, 3, {}}}},
      {"^ only at the start", u"^b", u"b\nb", global, {{u"b", 0, 1, {}}}},
      {"^ at line starts", u"^b", u"b\nb", lines, {{u"b", 0, 1, {}}, {u"b", 2, 1, {}}}},
      {"$ only at the very end", u"a$", u"a\n", global, {}},
      {"$ at line ends", u"a$", u"a\na", lines, {{u"a", 0, 1, {}}, {u"a", 2, 1, {}}}},
      {"global off gives one match", u"a", u"aaa", once, {{u"a", 0, 1, {}}}},
      {"global gives every match",
       u"a",
       u"aaa",
       global,
       {{u"a", 0, 1, {}}, {u"a", 1, 1, {}}, {u"a", 2, 1, {}}}},
      {"empty match moves on",
       u"x*",
       u"ab",
       global,
       {{u"", 0, 0, {}}, {u"", 1, 0, {}}, {u"", 2, 0, {}}}},
      {"empty match then a real one",
       u"b*",
       u"ab",
       global,
       {{u"", 0, 0, {}}, {u"b", 1, 1, {}}, {u"", 2, 0, {}}}},
      {"no match", u"z", u"abc", global, {}},
      {"empty subject", u"x*", u"", global, {{u"", 0, 0, {}}}},
  };
  // The case name is streamed into the failure message, because the loop hides which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(Execute(c.pattern, c.subject, c.settings), c.matches) << c.name;
  }
}

// The classic dialect where PCRE's own reading differs, and what the two share that the
// rewritten pattern must leave alone.
TEST_P(RegExpMatchersTest, ClassicDialect) {
  const Settings global;
  const Settings lines{false, true, true};
  // none is a compiled pattern that matched nothing, while refused (nullopt) is the expectation
  // for a pattern Execute rejects.
  const std::vector<FoundMatch> none;
  const std::optional<std::vector<FoundMatch>> refused;
  // The indexes are ' ' 0, \f 1, \n 2, \r 3, \t 4, \v 5, U+00A0 6, U+0085 7 and U+2028 8. So \s+
  // covers 0 through 5, \S+ covers 6 through 8, and \v matches only at 5. For "\v ends a range",
  // [\t-\v] spans 9 to 11: it matches \n at 2, breaks at \r, then matches \t\v at 4.
  const std::u16string spaces = u" \f\n\r\t\v\u00a0\u0085\u2028";
  // Ten groups make \10 a back-reference. tenGroups.substr(3) drops "(a)" and is used after a
  // leading (a), so those patterns still hold ten groups. With only one group, \10 is read as
  // octal 10, which is 8, the backspace, as the "(a)\10" row expects.
  const std::u16string tenGroups = u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)";
  const std::vector<std::u16string> tenLetters = {u"a", u"b", u"c", u"d", u"e",
                                                  u"f", u"g", u"h", u"i", u"j"};
  // Pieces, each after the first behind a '|'.
  const auto alternation = [](size_t count, auto piece) {
    // Joins count pieces with '|'. For a count of 3 and a piece of "a", this gives "a|a|a".
    std::u16string pattern;
    for (size_t i = 0; i < count; ++i) pattern += (i == 0 ? u"" : u"|") + piece(i);
    return pattern;
  };
  const std::u16string thousandWords = alternation(1000, [](size_t i) {
    // Each piece is "word" plus 32 copies of one letter, 36 units. Pieces repeat every 26 letters,
    // and 1000 pieces plus 999 bars make 36,999 units.
    return u"word" + std::u16string(32, static_cast<char16_t>(u'a' + i % 26));
  });
  // 3000 copies of "^a" give 8,999 units. With Multiline this is refused, while the row with 3000
  // plain "a" branches compiles without Multiline.
  const std::u16string lineStarts = alternation(3000, [](size_t) { return std::u16string(u"^a"); });
  const struct {
    const char* name;
    std::u16string pattern;
    std::u16string subject;
    Settings settings;
    std::optional<std::vector<FoundMatch>> matches;  // none when the pattern is refused
  } cases[] = {
      // Multi-line ^ and $ at CR as at LF, ^ also after a final LF.
      {"$ before CR LF", u"a$", u"a\r\nb", lines, {{{u"a", 0, 1, {}}}}},
      {"^ after CR", u"^b", u"a\rb", lines, {{{u"b", 2, 1, {}}}}},
      {"^ around CR LF",
       u"^",
       u"\r\n",
       lines,
       {{{u"", 0, 0, {}}, {u"", 1, 0, {}}, {u"", 2, 0, {}}}}},
      {"^ after the final LF",
       u"^",
       u"a\nb\n",
       lines,
       {{{u"", 0, 0, {}}, {u"", 2, 0, {}}, {u"", 4, 0, {}}}}},
      {"$ before each LF and at the end",
       u"$",
       u"a\nb\n",
       lines,
       {{{u"", 1, 0, {}}, {u"", 3, 0, {}}, {u"", 4, 0, {}}}}},
      {"groups keep their numbers beside the anchors",
       u"^(a)$|(b)",
       u"b\r\na",
       lines,
       {{{u"b", 0, 1, {u"(none)", u"b"}}, {u"a", 3, 1, {u"a", u"(none)"}}}}},
      {"escaped anchors are characters", u"\\^\\$", u"^$", lines, {{{u"^$", 0, 2, {}}}}},
      {"anchors in a class are characters", u"[$^]+", u"a^$", lines, {{{u"^$", 1, 2, {}}}}},
      {"^ first in a class negates it", u"[^a]", u"ab", lines, {{{u"b", 1, 1, {}}}}},
      {"^ repeated", u"^*", u"a", lines, refused},
      {"$ repeated", u"$+", u"a", lines, refused},
      // A back-reference to a group that took no part matches the empty text.
      {"back-reference to the other alternative",
       u"(a)|b\\1",
       u"b",
       global,
       {{{u"b", 0, 1, {u"(none)"}}}}},
      {"back-reference before its group", u"\\1(a)", u"a", global, {{{u"a", 0, 1, {u"a"}}}}},
      {"back-reference to a skipped group",
       u"(?:(a)|b)\\1c",
       u"bc",
       global,
       {{{u"bc", 0, 2, {u"(none)"}}}}},
      {"back-reference to a group that took part",
       u"(a)\\1",
       u"aab",
       global,
       {{{u"aa", 0, 2, {u"a"}}}}},
      {"repeated back-reference to the other alternative",
       u"(a)|\\1+",
       u"b",
       global,
       {{{u"", 0, 0, {u"(none)"}}, {u"", 1, 0, {u"(none)"}}}}},
      {"counted back-reference to a skipped group",
       u"(a)?x\\1{1,3}",
       u"x",
       global,
       {{{u"x", 0, 1, {u"(none)"}}}}},
      {"repeated back-reference to a group that took part",
       u"(a)\\1{2}",
       u"aaaa",
       global,
       {{{u"aaa", 0, 3, {u"a"}}}}},
      // \NN refers to a group when the pattern has NN groups, wherever they stand.
      {"\\10 before the tenth group",
       u"\\10" + tenGroups,
       u"abcdefghij",
       global,
       {{{u"abcdefghij", 0, 10, tenLetters}}}},
      {"\\10 repeated between the first and the tenth group",
       u"(a)\\10+" + tenGroups.substr(3),
       u"abcdefghij",
       global,
       {{{u"abcdefghij", 0, 10, tenLetters}}}},
      {"\\10 after the tenth group",
       tenGroups + u"\\10",
       u"abcdefghijj",
       global,
       {{{u"abcdefghijj", 0, 11, tenLetters}}}},
      {"\\10 without ten groups is an octal code",
       u"(a)\\10",
       u"a\b",
       global,
       {{{u"a\b", 0, 2, {u"a"}}}}},
      {"\\10 in a class is an octal code",
       u"[\\10]" + tenGroups,
       u"\babcdefghij",
       global,
       {{{u"\babcdefghij", 0, 11, tenLetters}}}},
      // Empty classes.
      {"[^] is any character", u"[^]", u"a\n", global, {{{u"a", 0, 1, {}}, {u"\n", 1, 1, {}}}}},
      {"[] never matches", u"a[]", u"a", global, none},
      {"[] repeated from zero", u"a[]*", u"a", global, {{{u"a", 0, 1, {}}}}},
      {"[] optional", u"a[]?b", u"ab", global, {{{u"ab", 0, 2, {}}}}},
      {"[] counted from zero", u"(?:a|[]{0,2})b", u"b", global, {{{u"b", 0, 1, {}}}}},
      {"[] repeated from one never matches", u"a[]+", u"a", global, none},
      {"] first ends the class", u"[]a]", u"a]", global, none},
      // Escapes.
      {"\\v is the vertical tab alone", u"\\v", spaces, global, {{{u"\v", 5, 1, {}}}}},
      {"\\v in a class", u"[\\v]", spaces, global, {{{u"\v", 5, 1, {}}}}},
      {"\\v ends a range",
       u"[\\t-\\v]+",
       spaces,
       global,
       {{{u"\n", 2, 1, {}}, {u"\t\v", 4, 2, {}}}}},
      {"\\s is [ \\f\\n\\r\\t\\v]", u"\\s+", spaces, global, {{{u" \f\n\r\t\v", 0, 6, {}}}}},
      {"\\S is all else", u"\\S+", spaces, global, {{{u"\u00a0\u0085\u2028", 6, 3, {}}}}},
      {"\\w is [A-Za-z0-9_]", u"\\w+", u"aZ9_\u00e9", global, {{{u"aZ9_", 0, 4, {}}}}},
      {"\\d is [0-9]", u"\\d+", u"09\u0663\uff12", global, {{{u"09", 0, 2, {}}}}},
      {"\\b between ASCII word and other",
       u"\\b",
       u"\u00e9a",
       global,
       {{{u"", 1, 0, {}}, {u"", 2, 0, {}}}}},
      {"\\B \\D \\W \\S", u"a\\B\\D\\W\\S", u"ab c", global, {{{u"ab c", 0, 4, {}}}}},
      {"control escapes",
       u"\\f\\n\\r\\t\\cJ",
       u"\f\n\r\t\n",
       global,
       {{{u"\f\n\r\t\n", 0, 5, {}}}}},
      {"code escapes", u"\\x41\\u0042", u"AB", global, {{{u"AB", 0, 2, {}}}}},
      {"escaped punctuation", u"\\.\\/\\-\\[", u"./-[", global, {{{u"./-[", 0, 4, {}}}}},
      {"[:digit:] outside a class is a class",
       u"[:digit:]+",
       u"x:dig",
       global,
       {{{u":dig", 1, 4, {}}}}},
      // A group repeated zero times matches the empty text, whatever it holds.
      {"^ in a group repeated zero times",
       u"(a|^){0}b",
       u"ab",
       global,
       {{{u"b", 1, 1, {u"(none)"}}}}},
      {"look-ahead in a group repeated zero times",
       u"(?:a|(?=q)){0}b",
       u"b",
       global,
       {{{u"b", 0, 1, {}}}}},
      {".* in a group repeated zero times, lazily",
       u"(?:a|.*){0,0}?b",
       u"ab",
       global,
       {{{u"b", 1, 1, {}}}}},
      {"a group repeated zero times in the second alternative",
       u"^c|(a|^){00}b",
       u"ab",
       global,
       {{{u"b", 1, 1, {u"(none)"}}}}},
      // A look-ahead at the start and the same character required later.
      {"look-ahead then an optional character", u"(?=q)x?q", u"q", global, {{{u"q", 0, 1, {}}}}},
      {"look-ahead in a group then the same character repeated",
       u"((?=q)q?)q",
       u"qq q",
       global,
       {{{u"qq", 0, 2, {u"q"}}, {u"q", 3, 1, {u""}}}}},
      {"lazy counted repetition",
       u"a{1,2}?",
       u"aa",
       global,
       {{{u"a", 0, 1, {}}, {u"a", 1, 1, {}}}}},
      {"the dialect's groups and look-aheads",
       u"(?:a)(?=b)(?!c)b",
       u"ab",
       global,
       {{{u"ab", 0, 2, {}}}}},
      // "[" in a class is a character, whatever follows it.
      {"[[..] holds [ and .", u"[[..]+", u"a[.b", global, {{{u"[.", 1, 2, {}}}}},
      {"[[:a:]] is a class and a ]", u"[[:a:]]", u"a]:", global, {{{u"a]", 0, 2, {}}}}},
      {"[[=a=]] is a class and a ]", u"[[=a=]]", u"=]", global, {{{u"=]", 0, 2, {}}}}},
      {"[[:digit:]] is no POSIX class", u"[[:digit:]]", u"1t]", global, {{{u"t]", 1, 2, {}}}}},
      // A class escape beside a hyphen makes no range.
      {"\\d then a hyphen", u"[\\d-z]+", u"a1-z", global, {{{u"1-z", 1, 3, {}}}}},
      {"\\s then a hyphen", u"[\\s-z]+", u"a -zb", global, {{{u" -z", 1, 3, {}}}}},
      {"a hyphen then \\d", u"[a-\\d]+", u"a-1b", global, {{{u"a-1", 0, 3, {}}}}},
      {"\\w then ^ in a class", u"[\\w^]+", u"-^a", global, {{{u"^a", 1, 2, {}}}}},
      // A group with an empty or shorter branch before a repetition.
      {"empty branch, repetition, character", u"(a|)b*a", u"a", global, {{{u"a", 0, 1, {u""}}}}},
      {"empty branch of digits", u"(1|)b*1", u"1", global, {{{u"1", 0, 1, {u""}}}}},
      {"empty-width branch", u"(?:a|\\B)b*a", u"ba", global, {{{u"a", 1, 1, {}}}}},
      {"empty branch then .*", u"(a|).*.", u"a", global, {{{u"a", 0, 1, {u""}}}}},
      {"empty branch after a character", u"x(a|)b*a", u"xa", global, {{{u"xa", 0, 2, {u""}}}}},
      {"shorter second branch", u"(?:ab|a)b*b", u"ab", global, {{{u"ab", 0, 2, {}}}}},
      {"a class above 0xff after four characters",
       u"aaa[ab][\\u0100b]*",
       u"aaab",
       global,
       {{{u"aaab", 0, 4, {}}}}},
      {"a class of letters ignoring case after four characters",
       u"aaa[ab][a-z]*",
       u"aaab",
       {true, false, true},
       {{{u"aaab", 0, 4, {}}}}},
      {"the same class after .* on a later line",
       u".*aaa[ab][\\u0100b]*",
       u"x\naaab",
       global,
       {{{u"aaab", 2, 4, {}}}}},
      {"the same letters ignoring case after .*?",
       u".*?aaa[ab][a-z]*",
       u"aaab",
       {true, false, true},
       {{{u"aaab", 0, 4, {}}}}},
      // UTF-16 code units: a lone surrogate is a character, a pair is two.
      {"a surrogate pair is two characters",
       u".",
       u"\U0001F600a",
       global,
       {{{u"\xD83D", 0, 1, {}}, {u"\xDE00", 1, 1, {}}, {u"a", 2, 1, {}}}}},
      {"^ does not start a line inside a pair", u"^", u"\U0001F600-", lines, {{{u"", 0, 0, {}}}}},
      {"^ or a hyphen after a pair",
       u"^|-",
       u"\U0001F600-",
       lines,
       {{{u"", 0, 0, {}}, {u"-", 2, 1, {}}}}},
      {"empty matches step through a pair",
       u"x*",
       u"\U0001F600ab",
       global,
       {{{u"", 0, 0, {}}, {u"", 1, 0, {}}, {u"", 2, 0, {}}, {u"", 3, 0, {}}, {u"", 4, 0, {}}}}},
      {"lazy empty matches step through a pair",
       u".*?",
       u"\U0001F600ab",
       global,
       {{{u"", 0, 0, {}}, {u"", 1, 0, {}}, {u"", 2, 0, {}}, {u"", 3, 0, {}}, {u"", 4, 0, {}}}}},
      {". takes lone surrogates",
       u".",
       u"\xDC00"
       u"a\xD800",
       global,
       {{{u"\xDC00", 0, 1, {}}, {u"a", 1, 1, {}}, {u"\xD800", 2, 1, {}}}}},
      {"[^] takes a lone surrogate", u"[^]", u"\xD800", global, {{{u"\xD800", 0, 1, {}}}}},
      {"\\W takes a lone surrogate", u"\\W", u"a\xD800", global, {{{u"\xD800", 1, 1, {}}}}},
      {"\\S takes a lone surrogate", u"\\S", u" \xDFFF", global, {{{u"\xDFFF", 1, 1, {}}}}},
      {"no line starts after a lone surrogate", u"^a",
       u"\xD800"
       u"a",
       lines, none},
      {"no line ends before a lone surrogate", u"a$", u"a\xDC00", lines, none},
      {"a pair as two classes",
       u"[\\uD800-\\uDBFF][\\uDC00-\\uDFFF]",
       u"a\U0001F600",
       global,
       {{{u"\U0001F600", 1, 2, {}}}}},
      // Left as PCRE2 has them.
      {"a group in a repeated one keeps the last iteration that set it",
       u"(?:(a)|b)+",
       u"ab",
       global,
       {{{u"ab", 0, 2, {u"a"}}}}},
      {"an iteration that matches the empty text counts",
       u"(a*)*b",
       u"b",
       global,
       {{{u"b", 0, 1, {u""}}}}},
      {"a count of 65535", u"a{0,65535}", u"a", global, {{{u"a", 0, 1, {}}, {u"", 1, 0, {}}}}},
      {"a count above 65535", u"a{0,65536}", u"a", global, refused},
      {"a literal beyond the compiled size limit", std::u16string(40000, u'a'), u"a", global,
       refused},
      {"1,000 words beyond the compiled size limit", thousandWords, u"a", global, refused},
      {"3,000 line starts beyond the compiled size limit", lineStarts, u"a", lines, refused},
      {"3,000 branches without anchors within it",
       alternation(3000, [](size_t) { return std::u16string(u"a"); }),
       u"a",
       global,
       {{{u"a", 0, 1, {}}}}},
      {"groups nested 250 deep",
       std::u16string(250, u'(') + u"a" + std::u16string(250, u')'),
       u"a",
       global,
       {{{u"a", 0, 1, std::vector<std::u16string>(250, u"a")}}}},
      {"groups nested deeper than 250",
       std::u16string(251, u'(') + u"a" + std::u16string(251, u')'), u"a", global, refused},
      // Constructs that the dialect lacks.
      {"look-behind", u"(?<=a)b", u"ab", global, refused},
      {"negative look-behind", u"(?<!a)b", u"b", global, refused},
      {"named group", u"(?<n>a)", u"a", global, refused},
      {"named group, P form", u"(?P<n>a)", u"a", global, refused},
      {"named group, quote form", u"(?'n'a)", u"a", global, refused},
      {"possessive +", u"a++", u"a", global, refused},
      {"possessive *", u"a*+", u"a", global, refused},
      {"possessive ?", u"a?+", u"a", global, refused},
      {"possessive count", u"a{1,2}+", u"a", global, refused},
      {"inline option", u"(?i)a", u"a", global, refused},
      {"comment", u"(?#note)a", u"a", global, refused},
      {"quoted text", u"\\Qa\\E", u"a", global, refused},
      {"property", u"\\p{L}", u"a", global, refused},
      {"negated property", u"\\P{L}", u"1", global, refused},
      {"property in a class", u"[\\p{L}]", u"a", global, refused},
      {"atomic group", u"(?>a)", u"a", global, refused},
      {"branch reset", u"(?|(a)|(b))", u"a", global, refused},
      {"match start reset", u"a\\Kb", u"ab", global, refused},
      {"any line break", u"\\R", u"\n", global, refused},
      {"horizontal space", u"\\h", u" ", global, refused},
      {"horizontal space in a class", u"[\\h]", u" ", global, refused},
      {"not horizontal space", u"\\H", u"a", global, refused},
      {"extended grapheme", u"\\X", u"a", global, refused},
      {"not a line break", u"\\N", u"a", global, refused},
      {"one code unit", u"\\C", u"a", global, refused},
      {"escape character", u"\\e", u"\x1b", global, refused},
      {"braced octal", u"\\o{101}", u"A", global, refused},
      {"control of a non-letter", u"\\c1", u"q", global, refused},
      {"\\g reference", u"(a)\\g1", u"aa", global, refused},
      {"\\k reference", u"(a)\\k<1>", u"aa", global, refused},
      {"recursion", u"a(?R)?", u"aa", global, refused},
      {"group call", u"(a)(?1)", u"aa", global, refused},
      {"conditional", u"(a)?(?(1)b|c)", u"ab", global, refused},
      {"subject start", u"\\Aa", u"a", global, refused},
      {"subject end", u"a\\z", u"a", global, refused},
      {"subject end before LF", u"a\\Z", u"a", global, refused},
      {"search start", u"\\Ga", u"a", global, refused},
      {"backtracking verb", u"a(*ACCEPT)", u"a", global, refused},
      {"start-of-pattern setting", u"(*CRLF)a", u"a", global, refused},
  };
  // TryExecute is used so that a refusal compares as nullopt against refused. Two further examples
  // from the table: a{0,65535} on "a" gives "a" at 0 and then "" at 1, and 250 nested groups each
  // capture "a".
  for (const auto& c : cases) {
    EXPECT_EQ(TryExecute(c.pattern, c.subject, c.settings), c.matches) << c.name;
  }
}

// \d, \s, \w and \b are ASCII with and without IgnoreCase: the Kelvin sign and the long s,
// whose case partners are "k" and "s", are no word characters.
TEST_P(RegExpMatchersTest, AsciiClassEscapesIgnoreNoCase) {
  // The indexes are k 0, U+212A 1, s 2, U+017F 3, _ 4, 9 5, U+0663 6, space 7, U+00A0 8 and - 9.
  // So \W+ ends with U+0663, space, U+00A0 and "-" at 6, length 4, and [\W_]+ joins U+017F and "_"
  // at 3, length 2.
  const std::u16string subject = u"k\u212as\u017f_9\u0663 \u00a0-";
  const struct {
    std::u16string pattern;
    std::vector<FoundMatch> matches;
  } cases[] = {
      {u"\\w+", {{u"k", 0, 1, {}}, {u"s", 2, 1, {}}, {u"_9", 4, 2, {}}}},
      {u"\\W+", {{u"\u212a", 1, 1, {}}, {u"\u017f", 3, 1, {}}, {u"\u0663 \u00a0-", 6, 4, {}}}},
      {u"[\\w-]+", {{u"k", 0, 1, {}}, {u"s", 2, 1, {}}, {u"_9", 4, 2, {}}, {u"-", 9, 1, {}}}},
      {u"[^\\w\\s]+",
       {{u"\u212a", 1, 1, {}},
        {u"\u017f", 3, 1, {}},
        {u"\u0663", 6, 1, {}},
        {u"\u00a0-", 8, 2, {}}}},
      {u"[^\\W\\d]+", {{u"k", 0, 1, {}}, {u"s", 2, 1, {}}, {u"_", 4, 1, {}}}},
      {u"[\\W_]+", {{u"\u212a", 1, 1, {}}, {u"\u017f_", 3, 2, {}}, {u"\u0663 \u00a0-", 6, 4, {}}}},
      {u"\\b\\w", {{u"k", 0, 1, {}}, {u"s", 2, 1, {}}, {u"_", 4, 1, {}}}},
      {u"\\B\\W", {{u" ", 7, 1, {}}, {u"\u00a0", 8, 1, {}}, {u"-", 9, 1, {}}}},
      {u"\\d\\D\\s\\S", {{u"9\u0663 \u00a0", 5, 4, {}}}},
  };
  // Both IgnoreCase values share one expected list, so turning on case folding must not widen any
  // of these class escapes.
  for (const bool ignoreCase : {false, true}) {
    for (const auto& c : cases) {
      EXPECT_EQ(Execute(c.pattern, subject, {ignoreCase, false, true}), c.matches)
          << Readable(c.pattern) << (ignoreCase ? " ignoring case" : "");
    }
  }
}

// Letters beyond ASCII fold as the dialect folds them.
TEST_P(RegExpMatchersTest, CaseFoldingBeyondAscii) {
  // Each pattern must match once with IgnoreCase on and find nothing with the default settings.
  const Settings caseless{true, false, true};
  const struct {
    std::u16string pattern;
    std::u16string subject;
    std::vector<FoundMatch> matches;
  } cases[] = {
      {u"\u03b1", u"\u0391", {{u"\u0391", 0, 1, {}}}},           // Greek alpha
      {u"\u0436", u"\u0416", {{u"\u0416", 0, 1, {}}}},           // Cyrillic zhe
      {u"\uff41", u"\uff21", {{u"\uff21", 0, 1, {}}}},           // full-width a
      {u"[\u03b1-\u03c9]", u"\u03a3", {{u"\u03a3", 0, 1, {}}}},  // a range of small letters
      {u"(\u0436)\\1", u"\u0436\u0416", {{u"\u0436\u0416", 0, 2, {u"\u0436"}}}},
      {u"k", u"\u212a", {{u"\u212a", 0, 1, {}}}},  // the Kelvin sign, by Unicode's case sets
  };
  for (const auto& c : cases) {
    // The back-reference row shows that \1 folds too: the group holds the lowercase zhe and \1
    // still matches the capital.
    EXPECT_EQ(Execute(c.pattern, c.subject, caseless), c.matches) << Readable(c.pattern);
    EXPECT_EQ(Execute(c.pattern, c.subject), std::vector<FoundMatch>{}) << Readable(c.pattern);
  }
}

// Each replacement runs against "abcd bcd". For example, with Global off, "d" matches at 3, $` is
// "abc", and the result is "abc[abc] bcd".
TEST_F(RegExpTest, ReplaceForms) {
  const Settings once{false, false, false};
  const struct {
    std::u16string pattern;
    std::u16string replacement;
    std::u16string result;
    Settings settings;
  } cases[] = {
      {u"(b)(c)", u"[$2$1]", u"a[cb]d [cb]d", {}},
      {u"b", u"[$&]", u"a[b]cd [b]cd", {}},
      {u"d", u"[$`]", u"abc[abc] bcd", once},
      {u"a", u"[$']", u"[bcd bcd]bcd bcd", once},
      {u"b", u"$$", u"a$cd $cd", {}},
      {u"(b)", u"$10", u"ab0cd b0cd", {}},       // no group 10: group 1, then "0"
      {u"(b)", u"$2$0", u"a$2$0cd $2$0cd", {}},  // no such group: as written
      {u"(x)?b", u"[$1]", u"a[]cd []cd", {}},
      {u"b", u"", u"acd cd", {}},
      {u"b", u"$", u"a$cd $cd", {}},
  };
  // The default Settings are global, so "b" → "$$" replaces both b's with a single "$".
  for (const auto& c : cases) {
    // The pattern is narrowed unit by unit to std::string for the message. This is readable here
    // because every pattern in the table is ASCII.
    EXPECT_EQ(StringOf(Replace(c.pattern, u"abcd bcd", c.replacement, c.settings)), c.result)
        << std::string(c.pattern.begin(), c.pattern.end());
  }
  std::u16string tenGroups = u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)";
  // With ten groups, $10 is group 10, "j", followed by $1, "a". By contrast, with one group, $10
  // above reads as group 1 followed by "0".
  EXPECT_EQ(StringOf(Replace(tenGroups, u"abcdefghij", u"$10$1")), u"ja");
}

// One level of backtracking per character: far past where the JIT's stack and the
// interpreter's heap start, well within their bounds.
TEST_P(RegExpMatchersTest, DeepBacktracking) {
  // There are 200,000 a's and then c, and (a|b)* takes one iteration for each a.
  const std::vector<FoundMatch> found = Execute(u"(a|b)*c", std::u16string(200000, u'a') + u"c");
  ASSERT_EQ(found.size(), 1u);
  // The match length is 200,001: every a plus the final c.
  EXPECT_EQ(found[0].length, 200001);
}

// The dialect has no setting for "." to take LF, so "(.|\n)*" is its way to take everything
// up to a far end: one level of backtracking per character, which the JIT holds for millions.
TEST_F(RegExpTest, AnyCharacterOrLineFeedOverMillionsOfCharacters) {
  // 4 Mi code units of repeated table rows.
  constexpr size_t kLength = 4 * 1024 * 1024;
  std::u16string body;
  while (body.size() < kLength) body += u"<tr><td>110101</td><td>东城区</td></tr>\r\n";
  // Cuts the last row partway, so body is exactly kLength units. The subject is then 7 + 4,194,304
  // + 8 = 4,194,319 units.
  body.resize(kLength);
  const std::u16string subject = u"<table>" + body + u"</table>";
  const struct {
    std::u16string pattern;
    std::vector<std::u16string> groups;
  } cases[] = {
      {u"<table>((?:.|\\n)*)</table>", {body}},
      {u"<table>((.|\\n)*)</table>", {body, body.substr(kLength - 1)}},
  };
  for (const auto& c : cases) {
    const std::vector<FoundMatch> found = Execute(c.pattern, subject);
    ASSERT_EQ(found.size(), 1u) << Readable(c.pattern);
    EXPECT_EQ(found[0].firstIndex, 0);
    EXPECT_EQ(found[0].length, static_cast<int32_t>(subject.size()));
    EXPECT_TRUE(found[0].groups == c.groups) << Readable(c.pattern);  // too long to print
  }
}

// One level of backtracking per character of 10 MB: deeper than the JIT's stack and the
// interpreter's heap may grow, so the search stops and fails as a bad pattern does.
TEST_P(RegExpMatchersTest, BacktrackingBeyondTheLimitsFailsTheSearch) {
  // 10 Mi a's followed by c, with the same pattern as DeepBacktracking.
  const ComObject engine = Engine(u"(a|b)*c", {});
  const Variant subject(std::u16string(10 * 1024 * 1024, u'a') + u"c");
  // Execute returns an empty object here, the same result a refused pattern gives.
  EXPECT_TRUE(ComIsEmpty(ComCallObjectMethod(engine, "Execute", std::span(&subject, 1))));
  const Variant args[] = {subject, Variant(std::u16string(u"x"))};
  // Replace fails the same way, with an empty variant rather than a partial result.
  EXPECT_TRUE(ComReadProperty(engine, "Replace", args).IsEmpty());
}

TEST_F(RegExpTest, BadPatternFailsAtExecuteNotAtPattern) {
  // "(ab" has an unclosed group, yet the write is accepted and the text reads back as written. The
  // error appears only when Execute or Replace runs.
  const ComObject engine = Engine(u"(ab", {});
  EXPECT_EQ(StringOf(ComReadProperty(engine, "Pattern")), u"(ab");
  const Variant subject(std::u16string(u"ab"));
  EXPECT_TRUE(ComIsEmpty(ComCallObjectMethod(engine, "Execute", std::span(&subject, 1))));
  const Variant args[] = {subject, Variant(std::u16string(u"x"))};
  EXPECT_TRUE(ComReadProperty(engine, "Replace", args).IsEmpty());
}

// The engine is created directly, not through Engine, to see the flags before anything writes
// them.
TEST_F(RegExpTest, SettingsStartOffAndReadBack) {
  ComObject engine;
  ASSERT_TRUE(ComCreate(engine, RegExpProgId));
  for (const char* flag : {"IgnoreCase", "Multiline", "Global"}) {
    // Each flag starts false. Writing the int32 5 then reads back as the bool true, so a nonzero
    // number is accepted as on.
    EXPECT_EQ(*ComReadProperty(engine, flag).If<bool>(), false) << flag;
    EXPECT_TRUE(ComWriteProperty(engine, flag, Variant(int32_t{5})));
    EXPECT_EQ(*ComReadProperty(engine, flag).If<bool>(), true) << flag;
  }
  // The lowercase name "pattern" reads the Pattern property, so names are matched without regard
  // to case. The initial pattern is empty.
  EXPECT_EQ(StringOf(ComReadProperty(engine, "pattern")), u"");
  // A bool written to Pattern, a string written to Global, and an unknown member are all rejected.
  EXPECT_FALSE(ComWriteProperty(engine, "Pattern", Variant(true)));
  EXPECT_FALSE(ComWriteProperty(engine, "Global", Variant(std::u16string(u"yes"))));
  EXPECT_FALSE(ComWriteProperty(engine, "NoSuchMember", Variant(true)));
}

TEST_F(RegExpTest, IndexesOutOfRangeFailTheCall) {
  // "(a)(b)" on "ab ab" gives two matches, at 0 and 3, each with two groups.
  const ComObject engine = Engine(u"(a)(b)", {});
  const Variant subject(std::u16string(u"ab ab"));
  const ComObject matches = ComCallObjectMethod(engine, "Execute", std::span(&subject, 1));
  ASSERT_EQ(ComReadNumberProperty(matches, "Count"), 2);
  // Each index here must fail Item. The list covers negative values, 2 (equal to Count) as both a
  // double and an int, a large in-range value, a value below the int32 range, the string "0", and
  // an empty variant.
  const Variant badIndexes[] = {Variant(-1.0),
                                Variant(2.0),
                                Variant(int32_t{2}),
                                Variant(2147483646.0),
                                Variant(-2147483649.0),
                                Variant(std::u16string(u"0")),
                                Variant()};
  for (const Variant& index : badIndexes) {
    EXPECT_TRUE(ComIsEmpty(ComReadObjectProperty(matches, "Item", std::span(&index, 1))))
        << VariantText(index);
  }
  // A whole-valued double is accepted as an index, so 1.0 selects the second match.
  const Variant second[] = {Variant(1.0)};
  const ComObject match = ComReadObjectProperty(matches, "Item", second);
  EXPECT_EQ(ComReadNumberProperty(match, "FirstIndex"), 3);
  const ComObject groups = ComReadObjectProperty(match, "SubMatches");
  EXPECT_EQ(ComReadNumberProperty(groups, "Count"), 2);
  const Variant badGroup[] = {Variant(2.0)};
  // Group index 2 equals the SubMatches count, so it is out of range and reads as empty, as does
  // Item called with no index.
  EXPECT_TRUE(ComReadProperty(groups, "Item", badGroup).IsEmpty());
  EXPECT_TRUE(ComReadProperty(groups, "Item").IsEmpty());
}

TEST_F(RegExpTest, MatchesOutliveTheEngineAndTheSubject) {
  // Declared outside the block, so it still holds the collection after the engine and the subject
  // are gone.
  ComObject matches;
  {
    const ComObject engine = Engine(u"b+", {});
    Variant subject(std::u16string(u"abbc"));
    matches = ComCallObjectMethod(engine, "Execute", std::span(&subject, 1));
    // Clears the subject's string before the engine is destroyed. Reading "bb" afterwards shows
    // the collection does not depend on either of them.
    VariantClear(subject);
  }
  const Variant first[] = {Variant(int32_t{0})};
  // Item 0 is the only match: "bb" at index 1.
  EXPECT_EQ(ComReadTextProperty(ComReadObjectProperty(matches, "Item", first), "Value"), "bb");
}

}  // namespace
}  // namespace platform
