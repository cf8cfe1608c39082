/*
 * Table-driven tests for the cookie text helpers. MergeCookies writes through both of its
 * arguments and also returns the merged list. CookieName, HasCookieName, RemoveDuplicateItems and
 * IndexOfText are each checked against a table of inputs and expected results.
 */
#include "web/cookies.h"

#include <gtest/gtest.h>

namespace web {
namespace {

// From the table: received pairs come first, followed by old pairs whose names were not received,
// joined by "; ". The first of repeated old pairs wins, and any item ending in lower-case
// "=deleted" goes. Names compare case sensitively, and blanks are stripped from both lists, though
// received keeps its own ";" separators.
TEST(CookiesTest, MergeCookiesReplacesDeletesAndDropsRepeats) {
  struct Case {
    Text cookies;
    Text received;
    Text merged;
    Text receivedAfter;
  };
  // First case worked through: b=3 replaces b=2 and c=deleted adds nothing, so the list becomes
  // "b=3; a=1" while received stays "b=3;c=deleted".
  const Case cases[] = {
      {"a=1; b=2", "b=3;c=deleted", "b=3; a=1", "b=3;c=deleted"},
      {"", "", "", ""},
      {"a=1; b=2", "", "a=1; b=2", ""},
      {"", "x=1; y=2", "x=1; y=2", "x=1;y=2"},
      {"a=1; a=2", "", "a=1", ""},
      {"", "x=1;x=1", "x=1", "x=1;x=1"},
      {"", "x=1;x=2", "x=1; x=2", "x=1;x=2"},
      {"flag; a=1", "flag=on", "flag=on; a=1", "flag=on"},
      {"a=1", "flag", "flag; a=1", "flag"},
      {"s=hello world", "", "s=helloworld", ""},
      {"a=1; b=2", "b=deleted", "a=1", "b=deleted"},
      {"c=5", "c=deleted", "", "c=deleted"},
      {"x=y=deleted", "", "", ""},
      {"a=1", "A=2", "A=2; a=1", "A=2"},
      {"a=1", "a=1;", "a=1", "a=1;"},
      {"p=1; q=2", "q=2;p=1", "q=2; p=1", "q=2;p=1"},
      {"a=1;;b=2", "", "a=1; ; b=2", ""},
      {"", ";a=1", "; a=1", ";a=1"},
      {";", "", "", ""},
      {"a=1\xA1\xA1", "", "a=1", ""},                        // full-width space
      {"k=\xB0\xA1\xA1\xB0", "", "k=\xB0\xA1\xA1\xB0", ""},  // no space across characters
      {"a=1", " b = 2 ;\xA1\xA1", "b=2; a=1", "b=2;"},       // spaces of both kinds go
      {"a=Deleted", "", "a=Deleted", ""},                    // the marker is lower case
      {"deleted", "", "deleted", ""},                        // shorter than the marker
      {"=deleted", "", "", ""},
  };
  // Copies go in because MergeCookies writes through both arguments; the return value and both
  // copies are checked.
  for (const Case& c : cases) {
    SCOPED_TRACE("cookies=" + c.cookies + " received=" + c.received);
    Text cookies = c.cookies;
    Text received = c.received;
    const Text result = MergeCookies(cookies, received);
    EXPECT_EQ(result, c.merged);
    EXPECT_EQ(cookies, c.merged);
    EXPECT_EQ(received, c.receivedAfter);
  }
}

// The name ends at the first "=" and is trimmed at both ends, while a blank inside it stays ("a
// b"); text without "=" is all name.
TEST(CookiesTest, CookieNameIsTrimmedTextBeforeFirstEquals) {
  const std::pair<Text, Text> cases[] = {
      {"a=b=c", "a"},
      {"=1", ""},
      {"flag", "flag"},
      {"  n  =v", "n"},
      {"a b=1", "a b"},
      {"", ""},
      {"\xA1\xA1n=v", "n"},
      {"\x81=x=y", "\x81=x"},  // an "=" on a second byte does not end the name
  };
  for (const auto& [cookie, expected] : cases) EXPECT_EQ(CookieName(cookie), expected) << cookie;
}

// Returns 1 or 0 rather than bool; the empty name matches a cookie written "=v", and an empty list
// never matches.
TEST(CookiesTest, HasCookieNameComparesNamesExactly) {
  struct Case {
    std::vector<Text> cookies;
    Text name;
    int32_t expected;
  };
  const Case cases[] = {
      {{"x=1", "y"}, "y", 1}, {{"x=1"}, "X", 0},        {{}, "x", 0}, {{}, "", 0},
      {{"=v"}, "", 1},        {{"x=1", "x=2"}, "x", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(HasCookieName(c.cookies, c.name), c.expected) << c.name;
}

// Keeps the first of each item in order. A trailing separator starts no item ("a; b; " gives "a;
// b"), a middle empty item is kept once, and an empty separator leaves the text unchanged.
TEST(CookiesTest, RemoveDuplicateItemsKeepsFirstOfEach) {
  struct Case {
    Text text;
    Text separator;
    Text expected;
  };
  const Case cases[] = {
      {"a; b; a", "; ", "a; b"}, {"a; b; ", "; ", "a; b"}, {"a; ; ; b", "; ", "a; ; b"},
      {"a,b,,a", ",", "a,b,"},   {"", "; ", ""},           {"abc", "", "abc"},
      {"a", "; ", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoveDuplicateItems(c.text, c.separator), c.expected) << c.text;
  }
}

// Gives the place of the first match, so a repeated "a" gives 1, and -1 when nothing matches; the
// comparison is case sensitive.
TEST(CookiesTest, IndexOfTextCountsFromOne) {
  struct Case {
    std::vector<Text> items;
    Text text;
    int32_t expected;
  };
  const Case cases[] = {
      {{"a", "b", "a"}, "a", 1},  {{"a", "b", "a"}, "b", 2},
      {{"a", "b", "a"}, "A", -1}, {{}, "a", -1},
      {{"a", ""}, "", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(IndexOfText(c.items, c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace web
