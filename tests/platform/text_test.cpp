#include "platform/text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace platform {
namespace {

// GBK characters used below. 0x81 0x41 has the ASCII "A" as its second byte, so a search for
// "A" must not find it; 0xA1 0xA1 is the full-width space.
const Text kWithTrailA =
    "\x81"
    "A";
const Text kFullWidthSpace = "\xA1\xA1";
const Text kMiddle = "\xD6\xD0";  // 中

TEST(TextFindTest, FindsFirstOccurrenceFromStart) {
  struct Case {
    Text text;
    Text sought;
    int32_t start;
    bool ignoreCase;
    int32_t expected;
  };
  const Case cases[] = {
      {"abcabc", "c", 1, false, 3},
      {"abcabc", "c", 4, false, 6},
      {"abcabc", "c", 0, false, 3},
      {"abcabc", "c", -5, false, 3},
      {"abcabc", "bc", 6, false, -1},  // must lie wholly within the text
      {"abc", "c", 4, false, -1},      // start beyond the last byte
      {"abc", "", 1, false, 1},
      {"abc", "", 3, false, 1},  // 1, not the start
      {"abc", "", 4, false, -1},
      {"", "", 1, false, -1},
      {"", "a", 1, false, -1},
      {"aXbYc", "x", 1, true, 2},
      {"aXbYc", "x", 1, false, -1},
      {"{", "[", 1, true, -1},  // only A-Z fold
      {kWithTrailA + "A", "A", 1, false, 3},
      {kWithTrailA + "A", "a", 1, true, 3},
      {kWithTrailA, "A", 2, false, 2},  // a start on a second byte puts the walk there
      // A one-byte occurrence at the last byte lies wholly within the text, even where that
      // byte would begin a two-byte character.
      {"ab\x81", "\x81", 1, false, 3},
      {"\x81", "\x81", 1, false, 1},
      {"ab\x81", "\x81", 3, false, 3},
      {"ab\x81",
       "\x81"
       "A",
       1, false, -1},  // an occurrence that would run past the end
      {"\x81"
       "a",
       kWithTrailA, 1, true, 1},  // second bytes fold too
      {"x" + kMiddle + "y", kMiddle, 1, false, 2},
      {"x" + kMiddle + "y", kMiddle, 3, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text=" + c.text + " sought=" + c.sought + " start=" + std::to_string(c.start));
    EXPECT_EQ(TextFind(c.text, c.sought, c.start, c.ignoreCase), c.expected);
  }
}

TEST(TextFindLastTest, FindsLastOccurrenceBeforeStart) {
  struct Case {
    Text text;
    Text sought;
    std::optional<int32_t> start;
    bool ignoreCase;
    int32_t expected;
  };
  const Case cases[] = {
      {"a.b.c", ".", std::nullopt, false, 4},
      {"a.b.c", ".", 4, false, 2},  // within the first 3 bytes
      {"a.b.c", ".", 5, false, 4},
      {"a.b.c", ".", 2, false, -1},
      {"a.b.c", ".", 1, false, -1},
      {"a.b.c", ".", 0, false, -1},
      {"a.b.c", ".", -1, false, -1},
      {"a.b.c", ".", 6, false, 4},
      {"a.b.c", ".", 100, false, 4},
      {"a.b.", ".", 4, false, 2},  // a dot in the last byte is not counted
      {"a.\x81.", ".", std::nullopt, false, 2},
      {"ab\x81", "\x81", std::nullopt, false, 3},  // a one-byte occurrence at the last byte
      {"\x81", "\x81", std::nullopt, false, 1},
      {"ab\x81", "\x81", 3, false, -1},
      {"AbA", "a", std::nullopt, true, 3},
      {"AbA", "a", std::nullopt, false, -1},
      {"abc", "", std::nullopt, false, -1},
      {"", ".", std::nullopt, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text=" + c.text + " start=" + std::to_string(c.start.value_or(999)));
    EXPECT_EQ(TextFindLast(c.text, c.sought, c.start, c.ignoreCase), c.expected);
  }
}

TEST(ReplaceSubtextTest, ReplacesEveryOccurrenceLeftToRight) {
  struct Case {
    Text text;
    Text from;
    Text to;
    bool ignoreCase;
    Text expected;
  };
  const Case cases[] = {
      {"aaa", "aa", "b", false, "ba"},
      {"abab", "ab", "", false, ""},
      {"abc", "", "x", false, "abc"},
      {"", "a", "b", false, ""},
      {Text("a").append(QuoteToken).append("b").append(QuoteToken), Text(QuoteToken), "\"", false,
       "a\"b\""},
      {"A" + kWithTrailA, "A", "B", false, "B" + kWithTrailA},
      // The 0xD0 inside 中 is a second byte; the one at the last byte is an occurrence.
      {"a" + kMiddle + "\xD0", "\xD0", "b", false, "a" + kMiddle + "b"},
      {"Set-Cookie: a\r\nset-cookie: b\r\nSET-COOKIE: c", "set-cookie", "Set-Cookie", true,
       "Set-Cookie: a\r\nSet-Cookie: b\r\nSet-Cookie: c"},
      {"x set-cookie: a", "Set-Cookie:", "", true, "x  a"},
      {"x set-cookie: a", "Set-Cookie:", "", false, "x set-cookie: a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text=" + c.text + " from=" + c.from);
    EXPECT_EQ(ReplaceSubtext(c.text, c.from, c.to, c.ignoreCase), c.expected);
  }
}

TEST(ToLowerAsciiTest, ChangesOnlySingleByteCapitals) {
  const std::pair<Text, Text> cases[] = {
      {"ABC" + kMiddle + "Z", "abc" + kMiddle + "z"},
      {kWithTrailA + "AB", kWithTrailA + "ab"},
      {"HTTP://X.Y/[Q]", "http://x.y/[q]"},
      {"", ""},
      {"A\x81", "a\x81"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ToLowerAscii(text), expected) << text;
}

TEST(ByteSliceTest, CountsBytesAndClampsToTheText) {
  EXPECT_EQ(LeftBytes("abc", 2), "ab");
  EXPECT_EQ(LeftBytes("abc", 5), "abc");
  EXPECT_EQ(LeftBytes("abc", 0), "");
  EXPECT_EQ(LeftBytes("abc", -1), "");
  EXPECT_EQ(LeftBytes(kMiddle, 1), "\xD6");  // boundaries are ignored
  EXPECT_EQ(RightBytes("abc", 2), "bc");
  EXPECT_EQ(RightBytes("abc", 9), "abc");
  EXPECT_EQ(RightBytes("abc", 0), "");
  EXPECT_EQ(RightBytes("abc", -3), "");
  EXPECT_EQ(MidBytes("abc", 2, 1), "b");
  EXPECT_EQ(MidBytes("abc", 3, 5), "c");
  EXPECT_EQ(MidBytes("abc", 2, 0), "");
  EXPECT_EQ(MidBytes("abc", 0, 1), "");
  EXPECT_EQ(MidBytes("abc", 4, 1), "");
  EXPECT_EQ(MidBytes("", 1, 1), "");
}

TEST(SplitTextTest, KeepsInnerAndFirstEmptyPiecesDropsLast) {
  struct Case {
    Text text;
    Text separator;
    TextArray expected;
  };
  const Case cases[] = {
      {"a.b.c", ".", {"a", "b", "c"}},
      {"a..b", ".", {"a", "", "b"}},
      {".a", ".", {"", "a"}},
      {"a.", ".", {"a"}},
      {".", ".", {""}},
      {"..", ".", {"", ""}},
      {"", ".", {}},
      {"", "", {}},
      {"abc", "", {"abc"}},
      {"abc", ";", {"abc"}},
      {"a; b; ", "; ", {"a", "b"}},
      {"a\r\nb\r\n", "\r\n", {"a", "b"}},
      {"\x81.a.b", ".", {"\x81.a", "b"}},  // a separator on a second byte does not split
      {"ab\xA1", "\xA1", {"ab"}},          // a one-byte separator at the last byte
      {"\xA1", "\xA1", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text=" + c.text + " separator=" + c.separator);
    EXPECT_EQ(SplitText(c.text, c.separator), c.expected);
  }
}

TEST(TrimSpacesTest, RemovesSpacesAndFullWidthSpacesAtBothEnds) {
  const std::pair<Text, Text> cases[] = {
      {"  a b  ", "a b"},
      {kFullWidthSpace + " a" + kFullWidthSpace, "a"},
      {"\ta ", "\ta"},
      {" \r\n", "\r\n"},
      {"", ""},
      {"   ", ""},
      {kFullWidthSpace, ""},
      // 0xA1 0xA1 formed by the second byte of one character and the first of the next.
      {"\xB0\xA1\xA1\xB0", "\xB0\xA1\xA1\xB0"},
      {"\xB0\xA1" + kFullWidthSpace, "\xB0\xA1"},
      {"x\xA1", "x\xA1"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(TrimSpaces(text), expected) << text;
}

TEST(RemoveSpacesTest, RemovesEverySpaceCharacter) {
  const std::pair<Text, Text> cases[] = {
      {" a b" + kFullWidthSpace + "c ", "abc"},
      {"\xB0\xA1\xA1\xB0", "\xB0\xA1\xA1\xB0"},
      {"a\t\r\n", "a\t\r\n"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(RemoveSpaces(text), expected) << text;
}

TEST(TextToIntTest, ReadsLeadingIntegerWithFullWidthForms) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const std::pair<Text, int32_t> cases[] = {
      {"123", 123},
      {"  -42x", -42},
      {"+7", 7},
      {"\t\n\v\f\r5", 5},
      {"1 2", 1},
      {"0x10", 0},
      {"abc", 0},
      {"", 0},
      {"--1", 0},
      {"- 1", 0},
      {"\xA3\xB8\xA3\xB0\xA3\xB8\xA3\xB0", 8080},  // ８０８０
      {"\xA3\xAD\xA3\xB1", -1},                    // －１
      {"\xA3\xAB\xA3\xB2", 2},                     // ＋２
      {kFullWidthSpace + "\xA3\xB3", 3},
      {"1\xA3\xB2", 12},
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"99999999999999999999999", kMax},
      {"-2147483648", kMin},
      {"-2147483649", kMin},
      {"-99999999999999999999999", kMin},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(TextToInt(text), expected) << text;
}

}  // namespace
}  // namespace platform
