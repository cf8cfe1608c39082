#include "platform/regexp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

struct FoundMatch {
  std::u16string value;
  int32_t firstIndex = 0;
  int32_t length = 0;
  std::vector<std::u16string> groups;  // a group that took no part reads as "(none)"
  bool operator==(const FoundMatch&) const = default;
};

struct Settings {
  bool ignoreCase = false;
  bool multiline = false;
  bool global = true;
};

std::u16string StringOf(const Variant& value) {
  const auto* text = value.If<std::u16string>();
  return text == nullptr ? u"" : *text;
}

class RegExpTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeCom(); }
  void TearDown() override { UninitializeCom(); }

  static ComObject Engine(const std::u16string& pattern, Settings settings) {
    ComObject engine;
    EXPECT_TRUE(ComCreate(engine, RegExpProgId));
    EXPECT_TRUE(ComWriteProperty(engine, "IgnoreCase", Variant(settings.ignoreCase)));
    EXPECT_TRUE(ComWriteProperty(engine, "Multiline", Variant(settings.multiline)));
    EXPECT_TRUE(ComWriteProperty(engine, "Global", Variant(settings.global)));
    EXPECT_TRUE(ComWriteProperty(engine, "Pattern", Variant(pattern)));
    return engine;
  }

  static std::vector<FoundMatch> Execute(const std::u16string& pattern,
                                         const std::u16string& subject, Settings settings = {}) {
    const ComObject engine = Engine(pattern, settings);
    const Variant subjectValue(subject);
    const ComObject matches = ComCallObjectMethod(engine, "Execute", std::span(&subjectValue, 1));
    EXPECT_FALSE(ComIsEmpty(matches));
    std::vector<FoundMatch> found;
    const auto count = static_cast<int32_t>(ComReadNumberProperty(matches, "Count"));
    for (int32_t i = 0; i < count; ++i) {
      const Variant index[] = {Variant(i)};
      const ComObject match = ComReadObjectProperty(matches, "Item", index);
      FoundMatch m{StringOf(ComReadProperty(match, "Value")),
                   static_cast<int32_t>(ComReadNumberProperty(match, "FirstIndex")),
                   static_cast<int32_t>(ComReadNumberProperty(match, "Length")),
                   {}};
      const ComObject groups = ComReadObjectProperty(match, "SubMatches");
      const auto groupCount = static_cast<int32_t>(ComReadNumberProperty(groups, "Count"));
      for (int32_t g = 0; g < groupCount; ++g) {
        const Variant groupIndex[] = {Variant(g)};
        const Variant group = ComReadProperty(groups, "Item", groupIndex);
        m.groups.push_back(group.IsEmpty() ? u"(none)" : StringOf(group));
      }
      found.push_back(m);
    }
    return found;
  }

  static Variant Replace(const std::u16string& pattern, const std::u16string& subject,
                         const std::u16string& replacement, Settings settings = {}) {
    const ComObject engine = Engine(pattern, settings);
    const Variant args[] = {Variant(subject), Variant(replacement)};
    return ComReadProperty(engine, "Replace", args);
  }
};

TEST_F(RegExpTest, MatchingRules) {
  const Settings global;
  const Settings once{false, false, false};
  const Settings caseless{true, false, true};
  const Settings lines{false, true, true};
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
  for (const auto& c : cases) {
    EXPECT_EQ(Execute(c.pattern, c.subject, c.settings), c.matches) << c.name;
  }
}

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
  for (const auto& c : cases) {
    EXPECT_EQ(StringOf(Replace(c.pattern, u"abcd bcd", c.replacement, c.settings)), c.result)
        << std::string(c.pattern.begin(), c.pattern.end());
  }
  std::u16string tenGroups = u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)";
  EXPECT_EQ(StringOf(Replace(tenGroups, u"abcdefghij", u"$10$1")), u"ja");
}

TEST_F(RegExpTest, BacktrackingDeeperThanTheJitStack) {
  const std::vector<FoundMatch> found = Execute(u"(a|b)*c", std::u16string(200000, u'a') + u"c");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].length, 200001);
}

// One level of backtracking per character of 10 MB: deeper than the JIT stack and than the
// interpreter's heap allowance, so the search stops and fails as a bad pattern does.
TEST_F(RegExpTest, BacktrackingBeyondTheHeapLimitFailsTheSearch) {
  const ComObject engine = Engine(u"(a|b)*c", {});
  const Variant subject(std::u16string(10 * 1024 * 1024, u'a') + u"c");
  EXPECT_TRUE(ComIsEmpty(ComCallObjectMethod(engine, "Execute", std::span(&subject, 1))));
  const Variant args[] = {subject, Variant(std::u16string(u"x"))};
  EXPECT_TRUE(ComReadProperty(engine, "Replace", args).IsEmpty());
}

TEST_F(RegExpTest, BadPatternFailsAtExecuteNotAtPattern) {
  const ComObject engine = Engine(u"(ab", {});
  EXPECT_EQ(StringOf(ComReadProperty(engine, "Pattern")), u"(ab");
  const Variant subject(std::u16string(u"ab"));
  EXPECT_TRUE(ComIsEmpty(ComCallObjectMethod(engine, "Execute", std::span(&subject, 1))));
  const Variant args[] = {subject, Variant(std::u16string(u"x"))};
  EXPECT_TRUE(ComReadProperty(engine, "Replace", args).IsEmpty());
}

TEST_F(RegExpTest, SettingsStartOffAndReadBack) {
  ComObject engine;
  ASSERT_TRUE(ComCreate(engine, RegExpProgId));
  for (const char* flag : {"IgnoreCase", "Multiline", "Global"}) {
    EXPECT_EQ(*ComReadProperty(engine, flag).If<bool>(), false) << flag;
    EXPECT_TRUE(ComWriteProperty(engine, flag, Variant(int32_t{5})));
    EXPECT_EQ(*ComReadProperty(engine, flag).If<bool>(), true) << flag;
  }
  EXPECT_EQ(StringOf(ComReadProperty(engine, "pattern")), u"");
  EXPECT_FALSE(ComWriteProperty(engine, "Pattern", Variant(true)));
  EXPECT_FALSE(ComWriteProperty(engine, "Global", Variant(std::u16string(u"yes"))));
  EXPECT_FALSE(ComWriteProperty(engine, "NoSuchMember", Variant(true)));
}

TEST_F(RegExpTest, IndexesOutOfRangeFailTheCall) {
  const ComObject engine = Engine(u"(a)(b)", {});
  const Variant subject(std::u16string(u"ab ab"));
  const ComObject matches = ComCallObjectMethod(engine, "Execute", std::span(&subject, 1));
  ASSERT_EQ(ComReadNumberProperty(matches, "Count"), 2);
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
  const Variant second[] = {Variant(1.0)};
  const ComObject match = ComReadObjectProperty(matches, "Item", second);
  EXPECT_EQ(ComReadNumberProperty(match, "FirstIndex"), 3);
  const ComObject groups = ComReadObjectProperty(match, "SubMatches");
  EXPECT_EQ(ComReadNumberProperty(groups, "Count"), 2);
  const Variant badGroup[] = {Variant(2.0)};
  EXPECT_TRUE(ComReadProperty(groups, "Item", badGroup).IsEmpty());
  EXPECT_TRUE(ComReadProperty(groups, "Item").IsEmpty());
}

TEST_F(RegExpTest, MatchesOutliveTheEngineAndTheSubject) {
  ComObject matches;
  {
    const ComObject engine = Engine(u"b+", {});
    Variant subject(std::u16string(u"abbc"));
    matches = ComCallObjectMethod(engine, "Execute", std::span(&subject, 1));
    VariantClear(subject);
  }
  const Variant first[] = {Variant(int32_t{0})};
  EXPECT_EQ(ComReadTextProperty(ComReadObjectProperty(matches, "Item", first), "Value"), "bb");
}

}  // namespace
}  // namespace platform
