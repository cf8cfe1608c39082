#include "platform/codepage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(CodePageTest, ConvertsBetweenGbkAndUnicode) {
  struct Case {
    std::string gbk;
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", "", u""},
      {"abc\r\n", "abc\r\n", u"abc\r\n"},
      {"\xB1\xB1\xBE\xA9\xCA\xD0", "北京市", u"北京市"},
      {"\x80", "€", u"€"},  // code page 936, not plain GBK
      {"\xA1\xA1", "\u3000", u"\u3000"},
      {"<td>\xCA\xD0\xCF\xBD\xC7\xF8</td>", "<td>市辖区</td>", u"<td>市辖区</td>"},
      {"\x81"
       "A",
       "丄", u"丄"},  // a second byte in the ASCII range
      // The user-defined areas map to the private-use area, as on Windows.
      {"\xAA\xA1", "\uE000", u"\uE000"},
      {"\xAF\xFE", "\uE233", u"\uE233"},
      {"\xF8\xA1", "\uE234", u"\uE234"},
      {"\xFE\xFE", "\uE4C5", u"\uE4C5"},
      {"\xA1\x40", "\uE4C6", u"\uE4C6"},
      {"\xA7\xA0", "\uE765", u"\uE765"},
      // Codes that the system's converter leaves unassigned take the private-use units that
      // follow, in code order, as on Windows.
      {"\xA2\xAB", "\uE766", u"\uE766"},
      {"\xFE\xA0", "\uE864", u"\uE864"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
    EXPECT_EQ(GbkToUtf16(c.gbk), c.utf16);
    EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
    EXPECT_EQ(Utf16ToGbk(c.utf16), c.gbk);
  }
}

// Bytes that form no character are 0xFF and a lead byte at the end or before a byte that
// cannot follow it; each becomes U+FFFD alone, and what follows is read afresh.
TEST(CodePageTest, SubstitutesWhatCannotBeConvertedAndGoesOn) {
  EXPECT_EQ(GbkToUtf8("a\xFF"
                      "b"),
            "a\uFFFDb");
  EXPECT_EQ(GbkToUtf8("a\x81"), "a\uFFFD");          // lead byte at the end
  EXPECT_EQ(GbkToUtf8("\x81 b"), "\uFFFD b");        // no trail byte: the space stays
  EXPECT_EQ(GbkToUtf16("\x81\x7F"), u"\uFFFD\x7F");  // 0x7F is never a trail byte
  EXPECT_EQ(Utf8ToGbk("a\xC3(b"), "a?(b");
  EXPECT_EQ(Utf8ToGbk("a\xC0\xAF"
                      "b"),
            "a??b");  // overlong
  EXPECT_EQ(Utf8ToGbk("a\xED\xA0\x80"
                      "b"),
            "a???b");  // encoded surrogate
  EXPECT_EQ(Utf8ToGbk("a\xE5\x8C"), "a??");
  EXPECT_EQ(Utf8ToGbk("a😀b"), "a?b");
  EXPECT_EQ(Utf8ToGbk("a\u00C0b"), "a?b");  // not in GBK
  EXPECT_EQ(Utf16ToGbk(u"a😀b"), "a?b");
  EXPECT_EQ(Utf16ToGbk(std::u16string(u"a") + char16_t{0xDC00} + u"b"), "a?b");
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (const char byte : bytes) {
    hex += "0123456789ABCDEF"[static_cast<unsigned char>(byte) >> 4];
    hex += "0123456789ABCDEF"[byte & 0xF];
  }
  return hex;
}

// Each two-byte code is a character of its own: one UTF-16 unit that no other code shares,
// never U+FFFD, and the same two bytes again on the way back. The private-use units past the
// user-defined areas (U+E765 is their last) go to the remaining codes in code order.
TEST(CodePageTest, EveryTwoByteCodeIsACharacterThatSurvivesRoundTrip) {
  std::vector<std::string> lost;
  std::vector<std::string> changed;
  std::vector<std::string> shared;
  std::vector<std::string> outOfOrder;
  std::vector<bool> unitTaken(0x10000, false);
  char16_t lastPrivateUnit = 0xE765;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string gbk = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string utf16 = GbkToUtf16(gbk);
      if (utf16.size() != 1 || utf16[0] == u'\uFFFD') {
        lost.push_back(Hex(gbk));
        continue;
      }
      if (Utf16ToGbk(utf16) != gbk || Utf8ToGbk(GbkToUtf8(gbk)) != gbk) changed.push_back(Hex(gbk));
      if (unitTaken[utf16[0]]) shared.push_back(Hex(gbk));
      unitTaken[utf16[0]] = true;
      if (utf16[0] > 0xE765 && utf16[0] <= 0xF8FF) {
        if (utf16[0] != lastPrivateUnit + 1) outOfOrder.push_back(Hex(gbk));
        lastPrivateUnit = utf16[0];
      }
    }
  }
  EXPECT_THAT(lost, testing::IsEmpty());
  EXPECT_THAT(changed, testing::IsEmpty());
  EXPECT_THAT(shared, testing::IsEmpty());
  EXPECT_THAT(outOfOrder, testing::IsEmpty());
  EXPECT_EQ(lastPrivateUnit, 0xE864);  // 255 codes after the user-defined areas
}

// Unit indexes of the UTF-16 text map back to the byte where their GBK character begins.
TEST(CodePageTest, OffsetOfUnitCountsCharactersAsTheConversionDoes) {
  struct Case {
    std::string gbk;
    size_t index;
    size_t offset;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"", 3, 0},
      {"ab", 1, 1},
      {"\xD6\xD0"
       "b\xD6\xD0"
       "b",
       1, 2},  // 中b中b
      {"\xD6\xD0"
       "b\xD6\xD0"
       "b",
       3, 5},
      {"\x81\x30x", 1, 1},  // a lead byte without a trail byte stands alone
      {"a\xD6", 2, 2},      // a lead byte at the end stands alone
      {"ab", 9, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GbkOffsetOfUnit(c.gbk, c.index), c.offset) << GbkToUtf8(c.gbk) << " " << c.index;
  }
  const std::string mixed = "x\xB1\xB1\x80\xFF\xBE\xA9\x81\x30\xA3\xB0";
  EXPECT_EQ(GbkOffsetOfUnit(mixed, GbkToUtf16(mixed).size()), mixed.size());
}

TEST(CodePageTest, LoadsFromTheSystemsConverter) {
  std::string reason;
  EXPECT_TRUE(LoadCodePage(&reason)) << reason;
}

// Where the system cannot convert code page 936 (its converter modules missing), nothing
// turns silently into U+FFFD or "?": the load says why, ASCII still converts, and any other
// character ends the process with the reason.
TEST(CodePageDeathTest, AConverterThatCannotBeOpenedFailsLoudly) {
  SetCodePageNameForTesting("NO-SUCH-CODE-PAGE");
  std::string reason;
  const bool loaded = LoadCodePage(&reason);
  const std::string ascii = GbkToUtf8("abc") + Utf8ToGbk("abc");
  const std::function<void()> conversions[] = {
      [] { GbkToUtf16("a\xB1\xB1"); },
      [] { GbkToUtf8("a\x80"); },
      [] { Utf16ToGbk(u"a\u5317"); },
      [] { Utf8ToGbk("a\u5317"); },
  };
  for (const auto& conversion : conversions) {
    EXPECT_DEATH(conversion(), "NO-SUCH-CODE-PAGE");
  }
  SetCodePageNameForTesting("");
  EXPECT_FALSE(loaded);
  EXPECT_THAT(reason, testing::HasSubstr("NO-SUCH-CODE-PAGE"));
  EXPECT_EQ(ascii, "abcabc");
  EXPECT_TRUE(LoadCodePage(&reason)) << reason;
  EXPECT_EQ(GbkToUtf8("\xB1\xB1"), "\u5317");
}

TEST(CodePageTest, ConvertsFromSeveralThreadsAtOnce) {
  const std::string page = std::string(1000, 'x') + "\xB1\xB1\xBE\xA9" + std::string(1000, 'y');
  const std::string expected = GbkToUtf8(page);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (GbkToUtf8(page) != expected || Utf8ToGbk(expected) != page) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace platform
