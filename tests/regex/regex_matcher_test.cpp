/*
 * Tests RegexMatcher through its public calls. FindMatches creates a "VBScript.RegExp" engine
 * object, passes it the settings and the pattern, and runs it on a GBK subject; MatchCount,
 * MatchText, SubMatchText, SubMatchCount, GetPattern and ReplaceMatches then read the results.
 * Match and group indexes start at 1. Every matcher's InitMatcher is paired with a DestroyMatcher
 * on the same thread. Some tests re-register the engine class, either as nothing or as a recording
 * wrapper, to see how the matcher fails or what it sends to the engine. Those tests restore the
 * real factory before they end.
 */
#include "regex/regex_matcher.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/regexp.h"
#include "platform/text.h"

namespace regex {
namespace {

using platform::ComDispatch;
using platform::ComObject;
using platform::Text;
using platform::Variant;

// Test texts are written in UTF-8 and handed to the matcher as GBK, as pages come.
Text Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// These are the same four patterns the site test runs. The lazy (.*?) keeps each match inside one
// cell when several rows share a line.
const Text kProvincePattern = "<td><a href='(.*?).html'>(.*?)<br/></a></td>";
const Text kCityPattern =
    "<tr class='citytr'><td><a href='(.*?).html'>(.*?)</a></td><td><a "
    "href='(.*?).html'>(.*?)</a></td></tr>";
// Groups, counted by opening parenthesis: 1 opens the row, 2 is the optional link with its stem in
// 3, 4 is the code, 5 closes the link, 6 is the cell break, 7 and 8 are the second link and its
// stem, 9 is the name, 10 and 11 close. The optional link groups let rows without links still
// match.
const Text kCountyPattern =
    "(<tr class='countytr'><td>)(<a href='(.*?).html'>)?(.*?)(</a>)?(</td><td>)(<a "
    "href='(.*?).html'>)?(.*?)(</a>)?(</td></tr>)";
const Text kTownPattern =
    "(<tr class='towntr'><td>)(<a href='(.*?).html'>)?(.*?)(</a>)?(</td><td>)(<a "
    "href='(.*?).html'>)?(.*?)(</a>)?(</td></tr>)";

// Each test gets a matcher that is already initialised and is destroyed afterwards.
class RegexMatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { matcher_.InitMatcher(); }
  void TearDown() override { matcher_.DestroyMatcher(); }

  RegexMatcher matcher_;
};

TEST_F(RegexMatcherTest, EmptyResultsBeforeAnySearchAndWithoutMatches) {
  // There are two starting states: no search at all, and a search that ran but found nothing ("z"
  // in "abc"). Both must give zero counts and empty text.
  const std::function<void()> before[] = {[] {}, [&] { matcher_.FindMatches("z", "abc"); }};
  for (const auto& setUp : before) {
    setUp();
    EXPECT_EQ(matcher_.MatchCount(), 0);
    EXPECT_EQ(matcher_.SubMatchCount(), 0);
    EXPECT_EQ(matcher_.MatchText(1), "");
    EXPECT_EQ(matcher_.SubMatchText(1, 1), "");
  }
  // A separate matcher is used because matcher_ has already searched by this point. Before any
  // search, the pattern and the replacement are empty.
  RegexMatcher fresh;
  fresh.InitMatcher();
  EXPECT_EQ(fresh.GetPattern(), "");
  EXPECT_EQ(fresh.ReplaceMatches("x"), "");
  fresh.DestroyMatcher();
}

TEST_F(RegexMatcherTest, SettingsReachTheEngine) {
  // The subject has two lines whose first letters differ only in case. "^a" finds both only when
  // case is ignored, ^ matches at every line start and the search is global. With case kept, only
  // the lowercase "a" matches. In single-line mode, ^ meets only "A". When not global, the search
  // stops after the first match. Each of these gives 1.
  const Text subject = "A\na";
  const struct {
    const char* name;
    std::function<bool(RegexMatcher&)> find;
    int32_t count;
  } cases[] = {
      {"defaults: ignore case, multi-line, global",
       [&](RegexMatcher& m) { return m.FindMatches("^a", subject); }, 2},
      {"all three given as the crawl gives them",
       [&](RegexMatcher& m) { return m.FindMatches("^a", subject, false, true, true); }, 2},
      {"case-sensitive", [&](RegexMatcher& m) { return m.FindMatches("^a", subject, true); }, 1},
      {"single-line", [&](RegexMatcher& m) { return m.FindMatches("^a", subject, false, false); },
       1},
      {"not global",
       [&](RegexMatcher& m) { return m.FindMatches("^a", subject, false, true, false); }, 1},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.find(matcher_)) << c.name;
    EXPECT_EQ(matcher_.MatchCount(), c.count) << c.name;
  }
}

// With the last argument true, each QuoteToken becomes a double quote before compiling, and
// GetPattern reports the expanded form, so group 1 is "b". Without it, the token stays literal and
// group 1 is "d".
TEST_F(RegexMatcherTest, QuoteTokensExpandOnlyWhenAsked) {
  const Text token(platform::QuoteToken);
  const Text pattern = "=" + token + "(.*?)" + token;
  const Text subject = "a=\"b\" c=" + token + "d" + token;

  EXPECT_TRUE(matcher_.FindMatches(pattern, subject, false, true, true, true));
  EXPECT_EQ(matcher_.GetPattern(), "=\"(.*?)\"");
  EXPECT_EQ(matcher_.SubMatchText(1, 1), "b");
  EXPECT_EQ(matcher_.MatchCount(), 1);

  EXPECT_TRUE(matcher_.FindMatches(pattern, subject));
  EXPECT_EQ(matcher_.GetPattern(), pattern);
  EXPECT_EQ(matcher_.SubMatchText(1, 1), "d");
  EXPECT_EQ(matcher_.MatchCount(), 1);
}

// The empty pattern matches the empty string before "a", between the letters and at the end,
// giving 3.
TEST_F(RegexMatcherTest, EmptyPatternMatchesEverywhere) {
  EXPECT_TRUE(matcher_.FindMatches("", "ab"));
  EXPECT_EQ(matcher_.GetPattern(), "");
  EXPECT_EQ(matcher_.MatchCount(), 3);
}

// A pattern that fails to compile still comes back from GetPattern. Replacing then gives empty
// text, not the subject.
TEST_F(RegexMatcherTest, PatternThatDoesNotCompile) {
  EXPECT_FALSE(matcher_.FindMatches("(ab", "ab"));
  EXPECT_EQ(matcher_.MatchCount(), 0);
  EXPECT_EQ(matcher_.GetPattern(), "(ab");
  EXPECT_EQ(matcher_.ReplaceMatches("x"), "");
}

// With no factory registered, no engine can be made. The real factory is put back at once so later
// tests work. Unlike a compile failure, GetPattern is empty here.
TEST_F(RegexMatcherTest, NoEngineAvailable) {
  platform::RegisterComClass("VBScript.RegExp", nullptr);
  EXPECT_FALSE(matcher_.FindMatches("a", "a"));
  platform::RegisterComClass("VBScript.RegExp", &platform::CreateRegExp);
  EXPECT_EQ(matcher_.MatchCount(), 0);
  EXPECT_EQ(matcher_.MatchText(1), "");
  EXPECT_EQ(matcher_.GetPattern(), "");
  EXPECT_EQ(matcher_.ReplaceMatches("x"), "");
}

// With no argument, ReplaceMatches deletes each match. "$2$1" swaps the groups, and in the first
// match group 2 took no part, so "b" becomes "<b>" while "bc" becomes "<cb>". "$&" is the whole
// match. Replacing leaves the stored matches as they were.
TEST_F(RegexMatcherTest, ReplaceLeavesSubjectAndMatches) {
  ASSERT_TRUE(matcher_.FindMatches("(b)(c)?", Gbk("中b bc")));
  EXPECT_EQ(matcher_.ReplaceMatches(), Gbk("中 "));
  EXPECT_EQ(matcher_.ReplaceMatches("<$2$1>"), Gbk("中<b> <cb>"));
  EXPECT_EQ(matcher_.ReplaceMatches(Gbk("$&文")), Gbk("中b文 bc文"));
  EXPECT_EQ(matcher_.MatchCount(), 2);
  EXPECT_EQ(matcher_.MatchText(2), "bc");
  // Not global: only the first match is replaced.
  ASSERT_TRUE(matcher_.FindMatches("b", "abcb", true, true, false));
  EXPECT_EQ(matcher_.ReplaceMatches("x"), "axcb");
}

// Only 1 to MatchCount for matches and 1 to the group count for groups give text. Zero, negatives,
// one past the end and the int32 extremes give "" without failing.
TEST_F(RegexMatcherTest, IndexesOutsideTheResultsGiveEmptyText) {
  ASSERT_TRUE(matcher_.FindMatches("(a)(b)", "ab AB"));
  ASSERT_EQ(matcher_.MatchCount(), 2);
  EXPECT_EQ(matcher_.MatchText(2), "AB");
  EXPECT_EQ(matcher_.SubMatchText(2, 2), "B");
  for (const int32_t index : {0, -1, 3, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(matcher_.MatchText(index), "") << index;
    EXPECT_EQ(matcher_.SubMatchText(index, 1), "") << index;
  }
  for (const int32_t index : {0, -1, 3, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(matcher_.SubMatchText(1, index), "") << index;
  }
}

// An unused alternative, a group that matched nothing and a skipped optional group all read as "",
// so the caller cannot tell them apart.
TEST_F(RegexMatcherTest, GroupsThatTookNoPartOrMatchedNothing) {
  const struct {
    Text pattern;
    Text subject;
    int32_t group;
    Text text;
  } cases[] = {
      {"(a)|(b)", "b", 1, ""},
      {"(a)|(b)", "b", 2, "b"},
      {"(x*)y", "y", 1, ""},
      {"(x)?y", "y", 1, ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(matcher_.FindMatches(c.pattern, c.subject));
    EXPECT_EQ(matcher_.SubMatchText(1, c.group), c.text) << c.pattern << " " << c.group;
  }
}

// Only capturing groups are counted, so (?:b) is not. The count is 0 when nothing matched, as with
// "(a)" against "b". The county pattern gives 11 even though its optional link groups take no
// part.
TEST_F(RegexMatcherTest, SubMatchCountIsThePatternsGroups) {
  const struct {
    Text pattern;
    Text subject;
    int32_t count;
  } cases[] = {
      {"(a)(?:b)(c)?", "ab", 2},
      {"a", "a", 0},
      {"(a)", "b", 0},
      {kCountyPattern, Gbk("<tr class='countytr'><td>1</td><td>市辖区</td></tr>"), 11},
  };
  for (const auto& c : cases) {
    matcher_.FindMatches(c.pattern, c.subject);
    EXPECT_EQ(matcher_.SubMatchCount(), c.count) << c.pattern;
  }
}

// Positions count bytes of the GBK subject, so each Chinese character counts as two. For example,
// the second "b" in "中b中b" is at 2 + 1 + 2 = 5. An empty match at the end, or in an empty subject,
// reports -2.
TEST_F(RegexMatcherTest, PositionsAreByteOffsetsFromTheMatch) {
  const struct {
    const char* name;
    Text pattern;
    Text subject;
    bool caseSensitive;
    int32_t matchIndex;
    int32_t group;  // 0: the whole match (MatchText)
    Text text;
    int32_t position;
  } cases[] = {
      {"single-byte subject", "b", "abc", false, 1, 0, "b", 1},
      {"other letter case, ignoring case", "ab", "xAB", false, 1, 0, "AB", 1},
      {"group standing earlier inside its match", "a(a)", "aa", false, 1, 1, "a", 0},
      {"case-sensitive", "a", "Aa", true, 1, 0, "a", 1},
      {"after Chinese text", "ab", Gbk("中文ab"), false, 1, 0, "ab", 4},
      {"group after Chinese text", Gbk("(文)(a)"), Gbk("中文a"), false, 1, 2, "a", 4},
      {"Chinese group", Gbk("(文)(a)"), Gbk("中文a"), false, 1, 1, Gbk("文"), 2},
      {"same text earlier, after Chinese", "b", Gbk("中b中b"), false, 2, 0, "b", 5},
      {"one-byte character at the very end", "\x80", "ab\x80", false, 1, 0, "\x80", 2},
      {"empty match", "x*", "ab", false, 2, 0, "", 0},
      {"empty match at the very end", "x*", "ab", false, 3, 0, "", -2},
      {"empty subject", "x*", "", false, 1, 0, "", -2},
      {"match that does not exist", "b", "abc", false, 9, 0, "", 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(matcher_.FindMatches(c.pattern, c.subject, c.caseSensitive)) << c.name;
    // 99 is a sentinel that shows the call always writes the position, even for a match that does
    // not exist.
    int32_t position = 99;
    const Text text = c.group == 0 ? matcher_.MatchText(c.matchIndex, &position)
                                   : matcher_.SubMatchText(c.matchIndex, c.group, &position);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(position, c.position) << c.name;
  }
}

// Rows as the 2018 site writes them, several on one line; columns as the crawl reads them.
TEST_F(RegexMatcherTest, DivisionPatternsReadRealRows) {
  using Row = std::vector<Text>;
  // Groups are listed in the order the crawl writes its columns: code, name, link stem. The last
  // province cell has no link and does not match. The unlinked county row gives an empty stem.
  // "<TR" matches because case is ignored. The raw-byte name must come back byte for byte.
  const struct {
    const char* name;
    Text pattern;
    std::vector<int32_t> groups;
    Text line;
    std::vector<Row> rows;
  } cases[] = {
      {"provinces",
       kProvincePattern,
       {1, 2},
       Gbk("<tr class='provincetr'><td><a href='11.html'>北京市<br/></a></td><td><a "
           "href='12.html'>天津市<br/></a></td></tr>\n<tr class='provincetr'><td><a "
           "href='65.html'>新疆维吾尔自治区<br/></a></td><td></td></tr>"),
       {{"11", Gbk("北京市")}, {"12", Gbk("天津市")}, {"65", Gbk("新疆维吾尔自治区")}}},
      {"cities",
       kCityPattern,
       {2, 4, 1},
       Gbk("<tr class='citytr'><td><a href='11/1101.html'>110100000000</a></td><td><a "
           "href='11/1101.html'>市辖区</a></td></tr><tr class='citytr'><td><a "
           "href='13/1301.html'>130100000000</a></td><td><a "
           "href='13/1301.html'>石家庄市</a></td></tr>"),
       {{"110100000000", Gbk("市辖区"), "11/1101"}, {"130100000000", Gbk("石家庄市"), "13/1301"}}},
      {"counties, without and with a link",
       kCountyPattern,
       {4, 9, 3},
       Gbk("<tr class='countytr'><td>130101000000</td><td>市辖区</td></tr><tr "
           "class='countytr'><td><a href='01/130102.html'>130102000000</a></td><td><a "
           "href='01/130102.html'>长安区</a></td></tr>"),
       {{"130101000000", Gbk("市辖区"), ""}, {"130102000000", Gbk("长安区"), "01/130102"}}},
      {"towns",
       kTownPattern,
       {4, 9, 3},
       Gbk("<TR class='towntr'><td><a href='01/110101001.html'>110101001000</a></td><td><a "
           "href='01/110101001.html'>东华门街道办事处</a></td></tr><tr "
           "class='towntr'><td><a href='19/441900003.html'>441900003000</a></td><td><a "
           "href='19/441900003.html'>东城街道办事处（０）</a></td></tr>"),
       {{"110101001000", Gbk("东华门街道办事处"), "01/110101001"},
        {"441900003000", Gbk("东城街道办事处（０）"), "19/441900003"}}},
      {"a name with codes that only the private-use area carries",
       kTownPattern,
       {4, 9},
       "<tr class='towntr'><td>110101001000</td><td>\xA2\xAB" + Gbk("街道") + "\xFE\xA0</td></tr>",
       {{"110101001000", "\xA2\xAB" + Gbk("街道") + "\xFE\xA0"}}},
  };
  for (const auto& c : cases) {
    // The return value is not checked, so a failed search shows up as missing rows.
    matcher_.FindMatches(c.pattern, c.line, false, true, true);
    std::vector<Row> rows;
    for (int32_t i = 1; i <= matcher_.MatchCount(); ++i) {
      Row row;
      for (const int32_t group : c.groups) row.push_back(matcher_.SubMatchText(i, group));
      rows.push_back(row);
    }
    EXPECT_EQ(rows, c.rows) << c.name;
  }
}

// The clone starts with the original's results, pattern and replace behaviour. After that,
// searching with the clone or destroying it leaves the original's results untouched.
TEST_F(RegexMatcherTest, CloneKeepsItsOwnResults) {
  ASSERT_TRUE(matcher_.FindMatches("b+", "abbc"));
  std::unique_ptr<RegexMatcher> clone = matcher_.CloneMatcher();
  EXPECT_EQ(clone->MatchText(1), "bb");
  EXPECT_EQ(clone->GetPattern(), "b+");
  EXPECT_EQ(clone->ReplaceMatches("x"), "axc");

  ASSERT_TRUE(clone->FindMatches("c", "cc"));
  EXPECT_EQ(clone->MatchCount(), 2);
  EXPECT_EQ(matcher_.MatchCount(), 1);
  EXPECT_EQ(matcher_.MatchText(1), "bb");
  EXPECT_EQ(matcher_.GetPattern(), "b+");
  EXPECT_EQ(matcher_.ReplaceMatches("x"), "axc");
  clone->DestroyMatcher();
  EXPECT_EQ(matcher_.MatchText(1), "bb");
}

// Initialisation is per thread and each matcher's InitMatcher is undone by its DestroyMatcher;
// a thread whose pairs are all closed can create no engine.
bool CanCreateEngine() {
  // The probe is local, so each call is a fresh attempt to create an engine on the current thread.
  ComObject probe;
  return platform::ComCreate(probe, "VBScript.RegExp");
}

// The outer thread has no engine until InitMatcher. CloneMatcher on a second thread initialises
// that thread, and the clone's DestroyMatcher undoes it there. The outer thread keeps its engine
// until its own DestroyMatcher.
TEST(RegexMatcherThreadTest, InitialiseAndUninitialiseStayInPairs) {
  std::thread([] {
    RegexMatcher matcher;
    EXPECT_FALSE(matcher.FindMatches("a", "a")) << "no engine before InitMatcher";
    matcher.InitMatcher();
    EXPECT_TRUE(matcher.FindMatches("a", "a"));

    std::thread([&matcher] {
      EXPECT_FALSE(CanCreateEngine());
      std::unique_ptr<RegexMatcher> clone = matcher.CloneMatcher();
      EXPECT_TRUE(CanCreateEngine());
      EXPECT_TRUE(clone->FindMatches("b", "b"));
      clone->DestroyMatcher();
      EXPECT_FALSE(CanCreateEngine());
    }).join();

    EXPECT_TRUE(CanCreateEngine());
    matcher.DestroyMatcher();
    EXPECT_FALSE(CanCreateEngine());
  }).join();
}

TEST(RegexMatcherThreadTest, DestroyWithoutAnEngineStillUninitialises) {
  std::thread([] {
    // This outer initialisation belongs to the thread, not to the matcher, and must outlive
    // DestroyMatcher.
    platform::InitializeCom();  // the thread's own, outside the matcher
    RegexMatcher matcher;
    matcher.InitMatcher();
    platform::RegisterComClass("VBScript.RegExp", nullptr);
    EXPECT_FALSE(matcher.FindMatches("a", "a"));
    platform::RegisterComClass("VBScript.RegExp", &platform::CreateRegExp);
    // Even after a search that made no engine, DestroyMatcher still undoes InitMatcher. Only the
    // thread's own initialisation remains, and UninitializeCom then ends it.
    matcher.DestroyMatcher();
    EXPECT_TRUE(CanCreateEngine());
    platform::UninitializeCom();
    EXPECT_FALSE(CanCreateEngine());
  }).join();
}

// ---- What reaches the engine, and when it is released ------------------------------------

std::vector<std::string> recorded;

// Wraps an engine object: records property writes and its own release, and wraps every
// object it hands out in turn.
class Recorder final : public ComDispatch {
 public:
  // The name is the member that produced the wrapped object: "engine" for the one the factory
  // made, or the method name such as "Execute". This way a release line shows which object went.
  Recorder(ComObject inner, std::string name) : inner_(std::move(inner)), name_(std::move(name)) {}
  ~Recorder() override { recorded.push_back("release " + name_); }

  // Failures pass through unrecorded. Any object in the result is wrapped in turn, so its release
  // is recorded too.
  bool Invoke(std::string_view member, std::span<const Variant> args, Variant& result) override {
    if (!inner_.Dispatch()->Invoke(member, args, result)) return false;
    if (const auto* object = result.If<ComObject>()) {
      result = Variant(ComObject(std::make_shared<Recorder>(*object, std::string(member))));
    }
    return true;
  }
  // The write is recorded before it is forwarded, so the log follows the order of calls. Booleans
  // show as -1 and 0.
  bool Put(std::string_view member, const Variant& value) override {
    recorded.push_back(std::string(member) + "=" + platform::VariantText(value));
    return inner_.Dispatch()->Put(member, value);
  }

 private:
  ComObject inner_;
  std::string name_;
};

// This factory stands in for CreateRegExp and logs each engine it makes.
ComObject CreateRecordedRegExp() {
  recorded.push_back("new engine");
  return ComObject(std::make_shared<Recorder>(platform::CreateRegExp(), "engine"));
}

class RegexMatcherEngineTest : public RegexMatcherTest {
 protected:
  // The recorder is registered before the base SetUp so matcher_ uses it. The log is then cleared,
  // so that each test sees only its own searches.
  void SetUp() override {
    platform::RegisterComClass("VBScript.RegExp", &CreateRecordedRegExp);
    RegexMatcherTest::SetUp();
    recorded.clear();
  }
  // matcher_ is destroyed first, while the recorder is still registered. Then the real factory is
  // restored for the other tests.
  void TearDown() override {
    RegexMatcherTest::TearDown();
    platform::RegisterComClass("VBScript.RegExp", &platform::CreateRegExp);
  }
};

// Each case uses a fresh matcher and clears the log after InitMatcher, so only the search is
// recorded. The three settings always come before Pattern. Passing case-sensitive sends
// IgnoreCase=0.
TEST_F(RegexMatcherEngineTest, SettingsThenPatternOnANewEngine) {
  const Text token(platform::QuoteToken);
  const struct {
    const char* name;
    std::function<void(RegexMatcher&)> find;
    std::vector<std::string> writes;
  } cases[] = {
      {"defaults",
       [](RegexMatcher& m) { m.FindMatches("a", "a"); },
       {"new engine", "IgnoreCase=-1", "Multiline=-1", "Global=-1", "Pattern=a"}},
      {"all given",
       [](RegexMatcher& m) { m.FindMatches("a", "a", true, false, false); },
       {"new engine", "IgnoreCase=0", "Multiline=0", "Global=0", "Pattern=a"}},
      {"quotes expanded",
       [&](RegexMatcher& m) { m.FindMatches(token + "a" + token, "a", false, true, true, true); },
       {"new engine", "IgnoreCase=-1", "Multiline=-1", "Global=-1", "Pattern=\"a\""}},
      {"quotes kept",
       [&](RegexMatcher& m) { m.FindMatches(token + "a" + token, "a"); },
       {"new engine", "IgnoreCase=-1", "Multiline=-1", "Global=-1",
        "Pattern=" + token + "a" + token}},
      {"empty pattern",
       [](RegexMatcher& m) { m.FindMatches("", "a"); },
       {"new engine", "IgnoreCase=-1", "Multiline=-1", "Global=-1", "Pattern="}},
  };
  for (const auto& c : cases) {
    RegexMatcher matcher;
    matcher.InitMatcher();
    recorded.clear();
    c.find(matcher);
    EXPECT_EQ(recorded, c.writes) << c.name;
    matcher.DestroyMatcher();
  }
}

// The second search releases the first engine and then its Execute result before it creates a new
// engine. DestroyMatcher releases the last pair in the same order.
TEST_F(RegexMatcherEngineTest, EachSearchReleasesThePreviousEngineFirst) {
  RegexMatcher matcher;
  matcher.InitMatcher();
  matcher.FindMatches("a", "a");
  matcher.FindMatches("b", "b");
  const std::vector<std::string> twoSearches = {
      "new engine",    "IgnoreCase=-1",  "Multiline=-1",    "Global=-1",
      "Pattern=a",     "release engine", "release Execute", "new engine",
      "IgnoreCase=-1", "Multiline=-1",   "Global=-1",       "Pattern=b"};
  EXPECT_EQ(recorded, twoSearches);
  recorded.clear();
  matcher.DestroyMatcher();
  EXPECT_EQ(recorded, (std::vector<std::string>{"release engine", "release Execute"}));
}

}  // namespace
}  // namespace regex
