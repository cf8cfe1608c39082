// What FetchUrl passes to the HTTP handles and makes of their answers, against the
// recording fake.
#include "web/fetch_url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http_fake.h"

namespace web {
namespace {

using platform::FakeInternet;
using platform::ScopedFakeInternet;
using ::testing::Each;
using ::testing::ElementsAre;

// The agent FetchUrl passes to the open call when the request headers yield no agent of their own.
const Text kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
const Text kUrl = "http://a.b.c/x/y?z=1";

// The four lines FetchUrl appends when the caller gives none, with the fetched address as Referer;
// apart from the address they take 95 bytes.
Text DefaultBlock(const Text& url) {
  return "Accept: */*\r\nReferer: " + url +
         "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";
}

// With a scripted 200 answer, one GET makes exactly these ten calls. Handles open outermost first
// and close in reverse order. There are two reads because the second returns zero, and one header
// query.
TEST(FetchUrlTest, PlainGetPassesTheDefaultsInOrder) {
  ScopedFakeInternet fake;
  fake->script.body = "hello";
  fake->script.headers = "HTTP/1.1 200 OK\r\n\r\n";

  EXPECT_EQ(FetchUrl(kUrl), "hello");

  EXPECT_THAT(fake->calls,
              ElementsAre("open", "connect", "open request", "send", "read", "read", "query",
                          "close request", "close connection", "close internet"));
  // at() throws when no such call was recorded, so a missing call fails the test instead of
  // reading past the end.
  const FakeInternet::OpenCall& open = fake->opens.at(0);
  EXPECT_EQ(open.agent, kDefaultAgent);
  EXPECT_EQ(open.accessType, platform::INTERNET_OPEN_TYPE_DIRECT);
  EXPECT_EQ(open.proxy, std::nullopt);
  EXPECT_EQ(open.proxyBypass, std::nullopt);
  EXPECT_EQ(open.flags, 0u);
  const FakeInternet::ConnectCall& connect = fake->connects.at(0);
  // The host is taken from the address, and port 80 is used because the address writes none.
  EXPECT_EQ(connect.serverName, "a.b.c");
  EXPECT_EQ(connect.port, 80);
  EXPECT_FALSE(connect.userNameGiven || connect.passwordGiven);
  EXPECT_EQ(connect.service, platform::INTERNET_SERVICE_HTTP);
  EXPECT_EQ(connect.flags, 0u);
  const FakeInternet::OpenRequestCall& request = fake->openRequests.at(0);
  EXPECT_EQ(request.verb, "GET");
  // The object name is everything from the first slash after the host, query included.
  EXPECT_EQ(request.objectName, "/x/y?z=1");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_FALSE(request.referrerGiven || request.acceptTypesGiven);
  // Flag word of a plain GET with no cookie list and redirects followed; the tests below show what
  // the other options change in it.
  EXPECT_EQ(request.flags, 0x80004010u);
  const FakeInternet::SendCall& send = fake->sends.at(0);
  EXPECT_EQ(send.headers, DefaultBlock(kUrl));
  // kUrl is 20 bytes, so the length passed is 95 + 20 = 115, the block's exact length with no
  // terminator counted.
  EXPECT_EQ(send.headersLength, 95 + kUrl.size());
  EXPECT_EQ(send.body, std::nullopt);
  EXPECT_EQ(send.bodyLength, 0u);
  EXPECT_THAT(fake->readSizes, Each(1024u));
  ASSERT_EQ(fake->queries.size(), 1u);
  EXPECT_EQ(fake->queries[0].infoLevel, platform::HTTP_QUERY_RAW_HEADERS_CRLF);
  // The header buffer is 5000 bytes; later tests show that headers that do not fit come back as
  // 5000 spaces.
  EXPECT_EQ(fake->queries[0].bufferLength, 5000u);
  EXPECT_FALSE(fake->queries[0].indexGiven);
  // Every handle opened during the call has been closed by its end.
  EXPECT_EQ(fake->OpenHandleCount(), 0u);
}

// Scheme and host are matched and passed in lower case while the path keeps its case. Compared
// with a plain GET, the flags gain 0x00800000 and lose 0x00004000.
TEST(FetchUrlTest, SecureAddressSetsSecureFlagAndDefaultPort) {
  ScopedFakeInternet fake;
  FetchUrl("HTTPS://X.Y.Z/Q");
  EXPECT_EQ(fake->connects.at(0).serverName, "x.y.z");
  EXPECT_EQ(fake->connects.at(0).port, 443);
  EXPECT_EQ(fake->openRequests.at(0).objectName, "/Q");
  EXPECT_EQ(fake->openRequests.at(0).flags, 0x80800010u);
}

// The layer decides what a port outside 0 to 65535 means; nothing is cut to 16 bits here.
TEST(FetchUrlTest, PortGoesToTheConnectionAsWritten) {
  // 93967 and -1 would become other ports if cut to 16 bits, so they show the value reaches the
  // connect call untouched.
  for (const auto& [url, port] :
       std::vector<std::pair<Text, int32_t>>{{"http://a.b.c:8080/", 8080},
                                             {"http://a.b.c:0/", 0},
                                             {"http://a.b.c:93967/", 93967},
                                             {"http://a.b.c:-1/", -1}}) {
    ScopedFakeInternet fake;
    FetchUrl(url);
    EXPECT_EQ(fake->connects.at(0).port, port) << url;
  }
}

TEST(FetchUrlTest, FlagsFollowCookiesAndRedirects) {
  struct Case {
    bool cookiesGiven;
    bool noRedirect;
    uint32_t flags;
  };
  // A cookie list adds 0x00080000 and noRedirect adds 0x00200000, each independently of the other.
  for (const Case& c : {Case{false, false, 0x80004010u}, Case{true, false, 0x80084010u},
                        Case{false, true, 0x80204010u}, Case{true, true, 0x80284010u}}) {
    ScopedFakeInternet fake;
    Text cookies;
    // Arguments as these tests use them: address, method, post text, cookie list, received
    // cookies, request headers, response headers, noRedirect, post data and proxy. A null pointer
    // means the caller gives no such variable.
    FetchUrl(kUrl, 0, {}, c.cookiesGiven ? &cookies : nullptr, nullptr, nullptr, nullptr,
             c.noRedirect);
    EXPECT_EQ(fake->openRequests.at(0).flags, c.flags) << c.cookiesGiven << c.noRedirect;
  }
}

// Only 1 and 2 choose another verb, and only those two send the post text as a body; every other
// value gives GET with no body.
TEST(FetchUrlTest, MethodChoosesVerbAndOutOfRangeMeansGet) {
  struct Case {
    int32_t method;
    const char* verb;
  };
  for (const Case& c :
       {Case{-1, "GET"}, Case{0, "GET"}, Case{1, "POST"}, Case{2, "HEAD"}, Case{3, "GET"}}) {
    ScopedFakeInternet fake;
    FetchUrl(kUrl, c.method, "a=1");
    EXPECT_EQ(fake->openRequests.at(0).verb, c.verb) << c.method;
    EXPECT_EQ(fake->sends.at(0).body.has_value(), c.method == 1 || c.method == 2) << c.method;
  }
}

TEST(FetchUrlTest, UserAgentComesFromTheRequestHeaders) {
  struct Case {
    Text headers;
    std::optional<std::string> agent;
  };
  const std::vector<Case> cases = {
      {"", kDefaultAgent},
      {"X-Other: 1", kDefaultAgent},
      {"User-Agent: Bar/2 \r\nX: 1", "Bar/2"},
      {"User-Agent: \xA1\xA1Wide\xA1\xA1\r\nX: 1", "Wide"},
      // Another letter case, or no CR LF behind the line: everything after the first colon.
      {"user-agent: Foo/1.0", "Foo/1.0"},
      {"Accept: text/html\r\nUser-Agent: Foo", "text/html\r\nUser-Agent: Foo"},
      {"User-Agent:   \r\nX: 1", "\r\nX: 1"},
      // An empty agent goes as a null pointer.
      {"User-Agent:", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedFakeInternet fake;
    Text headers = c.headers;
    FetchUrl(kUrl, 0, {}, nullptr, nullptr, &headers);
    EXPECT_EQ(fake->opens.at(0).agent, c.agent) << c.headers;
    // FetchUrl appends its lines to the caller's variable, so only the prefix of the original
    // length must match.
    EXPECT_EQ(headers.substr(0, c.headers.size()), c.headers) << "the caller's text stays first";
  }
}

// From the cases, a default line is added unless its name and colon appear somewhere in the block
// in that exact case, so "X-Accept:" suppresses Accept while "accept:" does not. A CR LF always
// separates the caller's text from the first added line, even when the text already ends in one. A
// non-empty cookie list adds a Cookie line last, even beside the caller's own.
TEST(FetchUrlTest, HeaderBlockAddsOnlyMissingLines) {
  struct Case {
    Text given;
    Text cookies;
    bool cookiesGiven;
    Text sent;
  };
  const Text tail = "\r\nReferer: " + kUrl +
                    "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";
  const std::vector<Case> cases = {
      {"user-agent: Foo/1.0", "", false, "user-agent: Foo/1.0\r\nAccept: */*" + tail},
      {"Accept: text/html\r\nUser-Agent: Foo", "", false,
       "Accept: text/html\r\nUser-Agent: Foo" + tail},
      {"X: 1\r\n", "", false, "X: 1\r\n\r\nAccept: */*" + tail},
      {"X-Accept: 1", "", false, "X-Accept: 1" + tail},
      {"accept: text/html", "", false, "accept: text/html\r\nAccept: */*" + tail},
      {"Referer: r\r\nAccept-Language: en\r\nContent-Type: t", "", false,
       "Referer: r\r\nAccept-Language: en\r\nContent-Type: t\r\nAccept: */*"},
      {"", "a=1; b=2", true, DefaultBlock(kUrl) + "\r\nCookie: a=1; b=2"},
      {"", "", true, DefaultBlock(kUrl)},
      {"Cookie: z=9", "a=1", true, "Cookie: z=9\r\nAccept: */*" + tail + "\r\nCookie: a=1"},
  };
  for (const Case& c : cases) {
    ScopedFakeInternet fake;
    Text headers = c.given;
    Text cookies = c.cookies;
    FetchUrl(kUrl, 0, {}, c.cookiesGiven ? &cookies : nullptr, nullptr, &headers);
    EXPECT_EQ(fake->sends.at(0).headers, c.sent) << c.given;
    // The caller's request-header variable ends up holding exactly the block that went out, not
    // only a prefix of it.
    EXPECT_EQ(headers, c.sent) << "the caller's variable holds the block sent";
  }
}

// For an address that is not https, a bare proxy gets an "http=" prefix. An https address passes
// the proxy text unchanged.
TEST(FetchUrlTest, ProxyIsLimitedToPlainHttpForAddressesThatAreNotSecure) {
  struct Case {
    Text url;
    Text proxy;
    Text passed;
  };
  for (const Case& c :
       {Case{kUrl, "p.q:8080", "http=p.q:8080"}, Case{"https://a.b.c/", "p.q:8080", "p.q:8080"},
        Case{"https://a.b.c/", "http=p:1 https=q:2", "http=p:1 https=q:2"}}) {
    ScopedFakeInternet fake;
    FetchUrl(c.url, 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr, c.proxy);
    const FakeInternet::OpenCall& open = fake->opens.at(0);
    EXPECT_EQ(open.accessType, platform::INTERNET_OPEN_TYPE_PROXY);
    EXPECT_EQ(open.proxy, c.passed);
    EXPECT_EQ(open.proxyBypass, "") << "an empty list, not a null pointer";
  }
}

// Each Set-Cookie line, in any letter case, gives the text before its first ";" with blanks
// removed, joined by "; " when no cookie list is given. In the second case, an empty item stands
// where the Set-Cookie2 line is.
TEST(FetchUrlTest, ReceivedCookiesAreTheNameValueParts) {
  struct Case {
    Text responseHeaders;
    Text received;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nset-cookie: b=2\r\n\r\n", "a=1; b=2"},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; p\r\nSet-Cookie2: c=3; Version=1\r\n"
       "SET-COOKIE: b=2 ; x\r\n\r\n",
       "a=1; ; b=2"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
      // A pair holding a control byte but tab is left out, as libcurl's jar and browsers
      // leave it out.
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\rX: 1\r\nSet-Cookie: b=\x01; p\r\n"
       "Set-Cookie: c=\x1F\r\nSet-Cookie: d\x7F=1; p\r\nSet-Cookie: e=1\nX: 1; p\r\n"
       "Set-Cookie: f=\t\xD6\xD0\x80\xFF; p\r\nSet-Cookie: g=1\r\n\r\n",
       "f=\t\xD6\xD0\x80\xFF; g=1"},
  };
  for (const Case& c : cases) {
    ScopedFakeInternet fake;
    fake->script.headers = c.responseHeaders;
    // Starts non-empty so that the third case shows the variable is emptied rather than left
    // alone.
    Text received = "stale";
    Text responseHeaders;
    FetchUrl(kUrl, 0, {}, nullptr, &received, nullptr, &responseHeaders);
    EXPECT_EQ(received, c.received) << c.responseHeaders;
    // The scripted headers carried these spellings, yet neither is left in the caller's copy.
    EXPECT_EQ(responseHeaders.find("set-cookie"), Text::npos);
    EXPECT_EQ(responseHeaders.find("SET-COOKIE"), Text::npos);
  }
}

// With a cookie list given, received joins its pairs with ";" and no space, unlike the "; " used
// without a list, and the list itself follows the MergeCookies rules.
TEST(FetchUrlTest, GivenCookiesAreMergedWithoutSpaces) {
  ScopedFakeInternet fake;
  fake->script.headers = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nset-cookie: b=2\r\n\r\n";
  Text cookies = "a=0; z=9";
  Text received;
  FetchUrl(kUrl, 0, {}, &cookies, &received);
  EXPECT_EQ(cookies, "a=1; b=2; z=9");
  EXPECT_EQ(received, "a=1;b=2");

  // An empty list simply takes the received pairs.
  Text empty;
  FetchUrl(kUrl, 0, {}, &empty, &received);
  EXPECT_EQ(empty, "a=1; b=2");
}

TEST(FetchUrlTest, ResponseHeadersThatDoNotFitGiveSpacesAndNoCookies) {
  const Text status = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n";
  // The status and cookie lines take 34 bytes, and the x padding plus a final CR LF fills the
  // block to 4999 or 5000 bytes. A 4999-byte block returns whole. A 5000-byte one becomes 5000
  // spaces and yields no received cookie. The body arrives either way.
  for (const size_t blockSize : {4999u, 5000u}) {
    ScopedFakeInternet fake;
    fake->script.body = "body";
    fake->script.headers = status + Text(blockSize - status.size() - 2, 'x') + "\r\n";
    Text responseHeaders;
    Text received;
    EXPECT_EQ(FetchUrl(kUrl, 0, {}, nullptr, &received, nullptr, &responseHeaders), "body");
    if (blockSize == 4999) {
      EXPECT_EQ(responseHeaders, *fake->script.headers);
      EXPECT_EQ(received, "a=1");
    } else {
      EXPECT_EQ(responseHeaders, Text(5000, ' '));
      EXPECT_EQ(received, "");
    }
  }
}

// Non-empty post data is sent instead of the post text, NUL bytes and full length included. Empty
// post data sends the text and is then written back with it.
TEST(FetchUrlTest, PostAndHeadSendPostDataOrElsePostText) {
  struct Case {
    int32_t method;
    ByteArray postData;
    std::optional<std::string> sent;
  };
  for (const Case& c :
       {Case{1, "", "a=1&b=2"}, Case{1, ByteArray("raw\0data", 8), std::string("raw\0data", 8)},
        Case{2, "", "a=1&b=2"}, Case{0, "", std::nullopt}}) {
    ScopedFakeInternet fake;
    ByteArray postData = c.postData;
    FetchUrl(kUrl, c.method, "a=1&b=2", nullptr, nullptr, nullptr, nullptr, false, &postData);
    EXPECT_EQ(fake->sends.at(0).body, c.sent) << c.method;
    EXPECT_EQ(fake->sends.at(0).bodyLength, c.sent ? c.sent->size() : 0u);
    // For GET the post data variable keeps what it held before the call.
    EXPECT_EQ(postData, c.sent.value_or(c.postData)) << "written back for POST and HEAD only";
  }
}

// POST with neither post text nor post data passes a null body of length zero.
TEST(FetchUrlTest, EmptyPostSendsNoBody) {
  ScopedFakeInternet fake;
  FetchUrl(kUrl, 1);
  EXPECT_EQ(fake->sends.at(0).body, std::nullopt);
  EXPECT_EQ(fake->sends.at(0).bodyLength, 0u);
}

// 3003 bytes in 1024-byte reads: 1024, 1024, 955 and then the zero read that ends the loop, four
// in all.
TEST(FetchUrlTest, BodyIsReadIn1024BytePiecesUntilZero) {
  ScopedFakeInternet fake;
  fake->script.body = std::string(3000, 'b') + "end";
  EXPECT_EQ(FetchUrl(kUrl), fake->script.body);
  EXPECT_EQ(fake->readSizes.size(), 4u);
  EXPECT_THAT(fake->readSizes, Each(1024u));
}

// The read fails after two full pieces; the 2048 bytes already gathered are still returned.
TEST(FetchUrlTest, ReadFailingMidwayKeepsTheBytesSoFar) {
  ScopedFakeInternet fake;
  fake->script.body = std::string(3000, 'b');
  fake->script.readFailsAfter = 2048;
  EXPECT_EQ(FetchUrl(kUrl), std::string(2048, 'b'));
}

// Whatever the request before it left, a call leaves the outcome of its own request.
TEST(FetchUrlTest, RequestErrorIsTheCallsOwn) {
  struct Case {
    const char* name;
    void (*script)(FakeInternet::Script&);
    Text url;
    uint32_t error;
  };
  const std::vector<Case> cases = {
      {"whole", [](FakeInternet::Script&) {}, kUrl, 0},
      {"cut", [](FakeInternet::Script& s) { s.transferError = 12031; }, kUrl, 12031},
      {"no server", [](FakeInternet::Script& s) { s.sendFails = true; }, kUrl,
       platform::ERROR_INTERNET_CANNOT_CONNECT},
      {"no connection handle", [](FakeInternet::Script& s) { s.connectFails = true; }, kUrl,
       platform::ERROR_INVALID_PARAMETER},
      {"line break", [](FakeInternet::Script&) {}, "http://a.b.c/\r\n",
       platform::ERROR_INTERNET_INVALID_URL},
  };
  // Each case runs after the error was set to 0 and to 99, so a call can neither keep a leftover
  // value nor skip writing its own; the scripted 12031 is expected back unchanged.
  for (const uint32_t before : {0u, 99u}) {
    for (const Case& c : cases) {
      ScopedFakeInternet fake;
      c.script(fake->script);
      platform::SetRequestError(before);
      FetchUrl(c.url);
      EXPECT_EQ(platform::RequestError(), c.error) << c.name << " after " << before;
    }
  }
}

// Caller variables preset to values no call produces, so Untouched can tell whether FetchUrl wrote
// any of them; cookies carries blanks so that a merge shows as their removal.
struct CallerVariables {
  Text cookies = "a = 1";
  Text received = "r";
  Text requestHeaders = "X: 1";
  Text responseHeaders = "old";
  ByteArray postData;

  // A POST with post text "p=1" and every variable passed, so each of them may be written.
  ByteArray Fetch(const Text& url = kUrl) {
    return FetchUrl(url, 1, "p=1", &cookies, &received, &requestHeaders, &responseHeaders, false,
                    &postData);
  }
  bool Untouched() const {
    return cookies == "a = 1" && received == "r" && requestHeaders == "X: 1" &&
           responseHeaders == "old" && postData.empty();
  }
};

// Whichever open call fails, the handles opened before it close in reverse order, no send is made,
// nothing is written and the body is empty.
TEST(FetchUrlTest, EarlyFailuresCloseWhatWasOpenedAndWriteNothing) {
  struct Case {
    void (*fail)(FakeInternet::Script&);
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {[](FakeInternet::Script& s) { s.openFails = true; }, {"open"}},
      {[](FakeInternet::Script& s) { s.connectFails = true; },
       {"open", "connect", "close internet"}},
      {[](FakeInternet::Script& s) { s.openRequestFails = true; },
       {"open", "connect", "open request", "close connection", "close internet"}},
  };
  for (const Case& c : cases) {
    ScopedFakeInternet fake;
    c.fail(fake->script);
    CallerVariables variables;
    EXPECT_EQ(variables.Fetch(), "");
    EXPECT_EQ(fake->calls, c.calls);
    EXPECT_TRUE(variables.Untouched());
    EXPECT_EQ(fake->OpenHandleCount(), 0u);
  }
}

// Once a request handle exists, a failed send still writes every variable. That means the sent
// block, 5000 spaces, an empty received list, the post text as post data and the merged cookie
// list.
TEST(FetchUrlTest, FailedSendStillWritesTheCallersVariables) {
  ScopedFakeInternet fake;
  fake->script.sendFails = true;
  fake->script.body = "never";
  CallerVariables variables;
  EXPECT_EQ(variables.Fetch(), "");
  // The Cookie line carries the list as the caller wrote it, blanks and all; only the caller's
  // variable becomes the merged "a=1".
  EXPECT_EQ(variables.requestHeaders, "X: 1\r\nAccept: */*\r\nReferer: " + kUrl +
                                          "\r\nAccept-Language: zh-cn\r\nContent-Type: "
                                          "application/x-www-form-urlencoded\r\nCookie: a = 1");
  EXPECT_EQ(variables.responseHeaders, Text(5000, ' '));
  EXPECT_EQ(variables.received, "");
  EXPECT_EQ(variables.postData, "p=1");
  EXPECT_EQ(variables.cookies, "a=1");
  EXPECT_EQ(fake->OpenHandleCount(), 0u);
}

// A cookie list that would break the Cookie line fails as a send does, but nothing is sent.
TEST(FetchUrlTest, CookieListWithLineBreakOrNulIsNotSent) {
  // Each pair is the list and what the merge makes of it with nothing received: blanks removed,
  // the line break or NUL kept.
  const std::vector<std::pair<Text, Text>> cases = {{"a = 1\r\nX: 2", "a=1\r\nX:2"},
                                                    {"a = 1\rX: 2", "a=1\rX:2"},
                                                    {"a = 1\nX: 2", "a=1\nX:2"},
                                                    {Text("a = 1\0X: 2", 10), Text("a=1\0X:2", 7)}};
  for (const auto& [list, merged] : cases) {
    ScopedFakeInternet fake;
    fake->script.body = "never";
    CallerVariables variables;
    variables.cookies = list;
    platform::SetRequestError(0);
    EXPECT_EQ(variables.Fetch(), "") << list;
    EXPECT_EQ(platform::RequestError(), platform::ERROR_HTTP_INVALID_HEADER) << list;
    // No send is made, yet the read, the header query and all three closes still happen, as after
    // a failed send.
    EXPECT_THAT(fake->calls, ElementsAre("open", "connect", "open request", "read", "query",
                                         "close request", "close connection", "close internet"));
    EXPECT_EQ(variables.requestHeaders, "X: 1\r\nAccept: */*\r\nReferer: " + kUrl +
                                            "\r\nAccept-Language: zh-cn\r\nContent-Type: "
                                            "application/x-www-form-urlencoded\r\nCookie: " +
                                            list);
    EXPECT_EQ(variables.responseHeaders, Text(5000, ' '));
    EXPECT_EQ(variables.received, "");
    EXPECT_EQ(variables.postData, "p=1");
    EXPECT_EQ(variables.cookies, merged) << "merged with nothing received";
  }
}

// A line break or NUL anywhere in the address, host included, stops FetchUrl before its first call
// to the layer.
TEST(FetchUrlTest, AddressWithLineBreakOrNulSendsNothing) {
  for (const Text& url : {Text("http://a.b.c/x\r\nX-Forged: 1"), Text("http://a.b.c/x\nY"),
                          Text("http://a\r.b/"), Text("http://a.b.c/x\0y", 16)}) {
    ScopedFakeInternet fake;
    CallerVariables variables;
    EXPECT_EQ(variables.Fetch(url), "");
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_TRUE(variables.Untouched());
  }
}

}  // namespace
}  // namespace web
