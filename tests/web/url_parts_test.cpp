/*
 * Table-driven checks for the URL and header-text helpers: UrlHost, UrlPort and UrlPath split an
 * address, and TextBetween and TextAfterColon cut text between markers or after a colon. Each test
 * lists cases in a local struct array, then loops over them with SCOPED_TRACE so a failing
 * expectation names its input. Several cases carry double-byte text, where a lead byte such as
 * 0x81 makes the byte after it a second byte that is never matched as a marker.
 */
#include "web/url_parts.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "platform/text.h"

namespace web {
namespace {

const Text kFullWidth8080 = "\xA3\xB8\xA3\xB0\xA3\xB8\xA3\xB0";  // ８０８０
const Text kQuote(platform::QuoteToken);

TEST(UrlPartsTest, SplitsAddressWithDefaults) {
  struct Case {
    Text url;
    Text host;
    Text hostWithPort;
    int32_t port;
    Text path;
  };
  // A port past the int32 range is expected to clamp, so 99999999999 yields kMax and -99999999999
  // yields kMin.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Without a port, the default is 443 when the address starts with https in any case, and 80
  // otherwise, including the empty address. A bare colon gives port 0, and the host is lowercased
  // while the path is not.
  const Case cases[] = {
      {"https://a.b.c:8080/x/y?z=1", "a.b.c", "a.b.c:8080", 8080, "/x/y?z=1"},
      {"a.b.c:8080/x/y?z=1", "a.b.c", "a.b.c:8080", 8080, "/x/y?z=1"},
      {"X.Y.Z", "x.y.z", "x.y.z", 80, "/"},
      {"https://a.b.c", "a.b.c", "a.b.c", 443, "/"},
      {"HTTPS://X.Y.Z/Q", "x.y.z", "x.y.z", 443, "/Q"},
      {"HTTP://X.Y.Z:81/Q", "x.y.z", "x.y.z:81", 81, "/Q"},
      {"https://a.b.c/x#f", "a.b.c", "a.b.c", 443, "/x#f"},
      {"https://a.b.c?z=1", "a.b.c?z=1", "a.b.c?z=1", 443, "/"},
      {"https://a.b.c:/x", "a.b.c", "a.b.c:", 0, "/x"},
      {"https://a.b.c:" + kFullWidth8080 + "/x", "a.b.c", "a.b.c:" + kFullWidth8080, 8080, "/x"},
      {"https://a.b.c:\xA3\xAD\xA3\xB1/", "a.b.c", "a.b.c:\xA3\xAD\xA3\xB1", -1, "/"},  // －１
      {"https://a.b.c:-1/", "a.b.c", "a.b.c:-1", -1, "/"},
      {"a.b.c/x?u=http://d.e/f", "d.e", "d.e", 80, "/f"},
      {" http://a.b.c/x", "a.b.c", "a.b.c", 80, "/x"},
      {"http://h/x", "h", "h", 80, "//h/x"},
      {"", "", "", 80, "/"},
      {"https", "https", "https", 443, "/"},  // the five bytes alone decide the default
      {"http://user:pw@h.com:8080/x", "user", "user:pw@h.com:8080", 8080, "/x"},
      {"http://user:pw@h.com/x", "user", "user:pw@h.com", 0, "/x"},
      {"http://q:99999999999/", "q", "q:99999999999", kMax, "/"},
      {"http://q:-99999999999/", "q", "q:-99999999999", kMin, "/"},
      // The second byte "A" of 0x81 0x41 stays as it is; the path keeps the caller's case.
      {"http://\x81"
       "A.COM/X",
       "\x81"
       "A.com",
       "\x81"
       "A.com",
       80, "/X"},
      {"http://\xD6\xD0\xCE\xC4.cn/\xC2\xB7", "\xD6\xD0\xCE\xC4.cn", "\xD6\xD0\xCE\xC4.cn", 80,
       "/\xC2\xB7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("url=" + c.url);
    EXPECT_EQ(UrlHost(c.url), c.host);
    // The third argument keeps the port text exactly as written, so "a.b.c:" keeps its lone colon.
    EXPECT_EQ(UrlHost(c.url, false, true), c.hostWithPort);
    EXPECT_EQ(UrlPort(c.url), c.port);
    EXPECT_EQ(UrlPath(c.url), c.path);
  }
}

TEST(UrlPartsTest, RootDomainKeepsLastTwoLabels) {
  struct Case {
    Text url;
    bool keepPort;
    Text expected;
  };
  // With rootDomain set and no label count, only the last two labels remain: "a.b.c." drops its
  // trailing dot to give "b.c", and "a..b" keeps the empty label as ".b".
  const Case cases[] = {
      {"https://a.b.c:8080/x/y?z=1", false, "b.c"},
      {"https://a.b.c:8080/x/y?z=1", true, "b.c:8080"},
      {"https://c/x", false, "c"},
      {"a.b.c.", false, "b.c"},
      {"a..b", false, ".b"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("url=" + c.url);
    EXPECT_EQ(UrlHost(c.url, true, c.keepPort), c.expected);
  }
}

TEST(UrlPartsTest, LabelCountMethodCountsDotsFromTheEnd) {
  struct Case {
    Text url;
    std::optional<int32_t> labelCount;
    bool rootDomain;
    bool keepPort;
    Text expected;
  };
  const Text url = "https://w.a.b.c:8080/x";
  // The host keeps labelCount + 2 labels, one fewer with rootDomain, and a negative count acts as
  // 0. For w.a.b.c, a count of 1 keeps "a.b.c" and 1 with rootDomain keeps "b.c". A count of 5
  // needs six labels, so the whole host is kept.
  const Case cases[] = {
      {url, std::nullopt, false, false, "w.a.b.c"},
      {url, std::nullopt, true, false, "b.c"},
      {url, 0, false, false, "b.c"},
      {url, 0, true, false, "c"},
      {url, 1, false, false, "a.b.c"},
      {url, 1, true, false, "b.c"},
      {url, 2, false, false, "w.a.b.c"},
      {url, 2, true, false, "a.b.c"},
      {url, 5, false, false, "w.a.b.c"},
      {url, 5, true, false, "w.a.b.c"},
      {url, -1, false, false, "b.c"},
      {url, -1, true, false, "c"},
      {url, 1, true, true, "b.c:8080"},
      {url, 0, false, true, "b.c:8080"},
      {"w.a.b.c.", 0, true, false, "c."},
      {"x.http://a.b.c/", 2, false, false, "x.a.b.c"},
      {"HTTPS://A.B/", 0, true, false, "b"},
      {"", 0, false, false, ""},
      {"nodots", 0, true, false, "nodots"},
  };
  for (const Case& c : cases) {
    // 999 only marks an empty optional in the trace text.
    SCOPED_TRACE("url=" + c.url + " labelCount=" + std::to_string(c.labelCount.value_or(999)) +
                 " rootDomain=" + std::to_string(c.rootDomain));
    EXPECT_EQ(UrlHost(c.url, c.rootDomain, c.keepPort, c.labelCount), c.expected);
  }
}

TEST(UrlPartsTest, TextBetweenTakesBytesBetweenMarkers) {
  struct Case {
    Text text;
    Text startText;
    Text endText;
    int32_t startPos;
    bool ignoreCase;
    Text expected;
  };
  // The search begins at startPos, and a negative startPos acts as 0. An empty start marker takes
  // bytes from the beginning, so "abcabc" gives "ab" for startPos 5 but nothing for 7, which is
  // past the six bytes. An empty end marker, or one that is not found after the start marker,
  // gives an empty result.
  const Case cases[] = {
      {"User-Agent: X\r\nAccept: */*", "User-Agent:", "\r\n", 0, false, " X"},
      {"say \"hi\" now", kQuote, kQuote, 0, false, "hi"},
      {"k(1) k(2)", "(", ")", 0, false, "1"},
      {"k(1) k(2)", "(", ")", 3, false, "2"},
      {"aXbYc", "x", "y", 0, true, "b"},
      {"aXbYc", "x", "y", 0, false, ""},
      {"abcabc", "", "c", 0, false, "ab"},
      {"abcabc", "", "c", 5, false, "ab"},
      {"abcabc", "", "c", 7, false, ""},
      {"abc", "a", "", 0, false, ""},
      {"abc", "c", "c", 0, false, ""},
      {"abcabc", "a", "c", 7, false, ""},
      {"abcabc", "a", "c", -5, false, "b"},
      {"a()", "(", ")", 0, false, ""},
      {"", "", "", 0, false, ""},
      {"Set-Cookie: a=1; path=/", "Set-Cookie:", ";", 0, false, " a=1"},
      // The "(" right after 0x81 is a second byte, so the first pair is skipped.
      {"\x81(1) (2)", "(", ")", 0, false, "2"},
      {"(ab\xA1", "(", "\xA1", 0, false, "ab"},  // a one-byte closing marker at the last byte
      {"x" + kQuote + "y", kQuote, "y", 0, false, ""},  // the token itself is no quote
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text=" + c.text + " startText=" + c.startText + " endText=" + c.endText);
    EXPECT_EQ(TextBetween(c.text, c.startText, c.endText, c.startPos, c.ignoreCase), c.expected);
  }
}

TEST(UrlPartsTest, TextAfterColonTrimsTheRest) {
  // Only the text after the first real colon is kept. Spaces and the byte pair A1 A1 are trimmed
  // at both ends, while a tab or a trailing CR LF stays.
  const std::pair<Text, Text> cases[] = {
      {"Host: a.b.c", "a.b.c"},
      {"k: v\r\n", "v\r\n"},
      {"no colon", ""},
      {"a:", ""},
      {" a : b : c ", "b : c"},
      {":\xA1\xA1x\xA1\xA1", "x"},
      {":\tx", "\tx"},
      {": \tx ", "\tx"},
      {"", ""},
      {"\x81:x:y", "y"},  // a colon on a second byte is not the first colon
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(TextAfterColon(text), expected) << text;
}

}  // namespace
}  // namespace web
