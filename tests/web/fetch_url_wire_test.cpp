// FetchUrl over the real HTTP handles against servers on 127.0.0.1 that this binary starts:
// what goes over the wire and what comes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "support/http_server.h"
#include "support/misbehaving_server.h"
#include "support/temp_folder.h"
#include "support/tinyproxy.h"
#include "support/tls_certificate.h"
#include "web/fetch_url.h"

namespace web {
namespace {

using test_support::LoopbackServer;
using test_support::MisbehavingServer;
using test_support::Misbehaviour;
using test_support::SeenRequest;
using ::testing::HasSubstr;

const Text kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
const Text kPage = "<html>page</html>";

// Lets a stalled response go when the test is over.
class Gate {
 public:
  // Returns once Open has been called or after limit, whichever comes first; the predicate also
  // covers an Open that happened before the wait and spurious wake-ups.
  void WaitUpTo(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    open_.wait_for(lock, limit, [this] { return isOpen_; });
  }
  // Setting the flag under the mutex keeps a waiter from checking it just before the wait and then
  // missing the notify.
  void Open() {
    std::lock_guard lock(mutex_);
    isOpen_ = true;
    open_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  bool isOpen_ = false;  // guarded by mutex_
};

// The gate is held by reference inside the /stall handler, so it must outlive the server; both
// live in the one Servers object.
void AddPlainRoutes(httplib::Server& routes, Gate& gate) {
  routes.Get("/page", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kPage, "text/html");
  });
  routes.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.body, "text/plain");
  });
  routes.Get("/set-cookies", [](const httplib::Request&, httplib::Response& response) {
    response.headers.emplace("Set-Cookie", "a=1; Path=/");
    response.headers.emplace("set-cookie", "b=2");
    response.set_content("cookies", "text/plain");
  });
  // The c parameter is the whole name=value pair, so tests encode its "=" as %3D in the query.
  routes.Get("/store/set", [](const httplib::Request& request, httplib::Response& response) {
    response.headers.emplace("Set-Cookie", request.get_param_value("c") + "; Path=/");
  });
  routes.Get("/store/show", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.get_header_value("Cookie"), "text/plain");
  });
  // Sets the cookie line given whole, attributes included.
  routes.Get("/store/raw", [](const httplib::Request& request, httplib::Response& response) {
    response.headers.emplace("Set-Cookie", request.get_param_value("c"));
  });
  // Shows the Cookie line at paths that cookie paths are matched against.
  routes.Get(R"(/(jar|ja|x).*)", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.get_header_value("Cookie"), "text/plain");
  });
  routes.Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", "/page");
    response.set_content("moved", "text/plain");
  });
  // Each hop counts down, so /hops/N takes N redirects before the page; the return leaves the
  // handler after the final answer.
  routes.Get(R"(/hops/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    const int left = std::stoi(request.matches[1]);
    if (left == 0) return response.set_content(kPage, "text/html");
    response.status = 302;
    response.set_header("Location", "/hops/" + std::to_string(left - 1));
  });
  // Answers with the status taken from the path and a Location of /method, whose echo of method
  // and body shows what the redirected request became.
  routes.Post(R"(/moved/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    response.set_header("Location", "/method");
  });
  const auto showMethod = [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.method + " " + request.body, "text/plain");
  };
  routes.Get("/method", showMethod);
  routes.Post("/method", showMethod);
  // Sets a cookie on a 302, so the next hop shows whether that cookie was stored and sent along
  // the redirect.
  routes.Get("/store/set-and-show",
             [](const httplib::Request& request, httplib::Response& response) {
               response.status = 302;
               response.headers.emplace("Set-Cookie", request.get_param_value("c") + "; Path=/");
               response.set_header("Location", "/store/show");
             });
  // The Location holds a dot segment and a space, both checked as they appear on the next hop.
  routes.Get("/odd-location", [](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", "/a/../odd page");
  });
  // 6000 bytes of header value push the block past the 5000-byte buffer.
  routes.Get("/big-headers", [](const httplib::Request&, httplib::Response& response) {
    response.headers.emplace("Set-Cookie", "big=1");
    response.set_header("X-Big", std::string(6000, 'x'));
    response.set_content("body", "text/plain");
  });
  routes.Get("/error", [](const httplib::Request&, httplib::Response& response) {
    response.status = 500;
    response.set_content("oops", "text/plain");
  });
  // Declares 10000 bytes but writes 3000 and returns false, which ends the response early.
  routes.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(10000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write(std::string(3000, 'c').data(), 3000);
      return false;  // drops the connection
    });
  });
  // Sends one byte, then holds the connection until the gate opens at teardown or ten seconds
  // pass, so the read timeout in FetchUrl fires first.
  routes.Get("/stall", [&gate](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(10000, "text/plain",
                                  [&gate](size_t, size_t, httplib::DataSink& sink) {
                                    sink.write("s", 1);
                                    gate.WaitUpTo(std::chrono::seconds(10));
                                    return false;
                                  });
  });
}

// One plain server and two HTTPS servers (a certificate for 127.0.0.1 and one for another
// name) for the whole binary.
class Servers : public ::testing::Environment {
 public:
  // Set in SetUp so that the fixture's static helpers can reach the servers.
  static inline Servers* instance = nullptr;

  // The /up routes read secure when a request arrives, not when they are added. They can be
  // registered before the HTTPS servers exist and fall back to /page if those never start.
  void SetUp() override {
    instance = this;
    AddPlainRoutes(plain.Routes(), gate);
    plain.Routes().Get("/up", [this](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_header("Location", secure ? secure->BaseUrl() + "/page" : "/page");
    });
    plain.Routes().Get("/up-down", [this](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_header("Location", secure ? secure->BaseUrl() + "/down" : "/page");
    });
    plain.Routes().Get("/up-show", [this](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_header("Location", secure ? secure->BaseUrl() + "/show" : "/page");
    });
    // A plain server that fails to start aborts SetUp; missing HTTPS servers only leave secure
    // empty, which the HTTPS tests turn into a skip.
    ASSERT_TRUE(plain.Start());
    StartSecureServers();
  }

  // The gate opens first, so a /stall handler still waiting lets go before its server stops.
  void TearDown() override {
    gate.Open();
    platform::SetTrustedCertificatesForTesting("");
    plain.Stop();
    if (secure) secure->Stop();
    if (wrongName) wrongName->Stop();
  }

  Gate gate;
  LoopbackServer plain;
  test_support::TempFolder folder;
  std::optional<test_support::TlsCertificate> certificate;
  std::string trustBundle;  // both certificates
  std::unique_ptr<LoopbackServer> secure;
  std::unique_ptr<LoopbackServer> wrongName;

 private:
  // Both certificates go into one trust bundle, so the misnamed server is refused for its name,
  // not for an issuer nobody trusts.
  void StartSecureServers() {
    certificate = test_support::MakeSelfSignedCertificate(folder.path(), "loopback",
                                                          "IP:127.0.0.1,DNS:localhost");
    const auto other =
        test_support::MakeSelfSignedCertificate(folder.path(), "other", "DNS:other.invalid");
    // Without either certificate, secure stays empty and every HTTPS test skips.
    if (!certificate || !other) return;
    trustBundle = (folder.path() / "bundle.pem").string();
    std::ofstream bundle(trustBundle);
    bundle << std::ifstream(certificate->certificate).rdbuf()
           << std::ifstream(other->certificate).rdbuf();
    // Closed before any server starts, so the bundle is complete on disk before a client reads it.
    bundle.close();
    secure = std::make_unique<LoopbackServer>(certificate->certificate, certificate->key);
    secure->Routes().Get("/page", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("secure page", "text/html");
    });
    secure->Routes().Get("/show", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.get_header_value("Cookie"), "text/plain");
    });
    secure->Routes().Get("/down", [this](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_header("Location", plain.BaseUrl() + "/page");
    });
    wrongName = std::make_unique<LoopbackServer>(other->certificate, other->key);
    wrongName->Routes().Get("/page", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("wrong name", "text/html");
    });
    // If either server fails to start, secure is dropped, which makes every HTTPS test skip, since
    // they use wrongName only after Secure() succeeds.
    if (!secure->Start() || !wrongName->Start()) secure.reset();
  }
};

// Registration runs during static initialization, before the tests start; the pointer is not used
// again.
const auto* const kServers = ::testing::AddGlobalTestEnvironment(new Servers);

class FetchUrlWireTest : public ::testing::Test {
 protected:
  // Each test starts with no recorded requests, an empty process-wide cookie store and no trusted
  // certificates.
  void SetUp() override {
    server().ClearRequests();
    platform::ClearCookiesForTesting();
    platform::SetTrustedCertificatesForTesting("");
  }
  void TearDown() override { platform::SetTrustedCertificatesForTesting(""); }

  static LoopbackServer& server() { return Servers::instance->plain; }
  static Text Url(const std::string& path) { return server().BaseUrl() + path; }
  // Expects exactly one request and returns the last one, or an empty SeenRequest when none came,
  // so later checks fail instead of crashing.
  static SeenRequest OnlyRequest() {
    const auto requests = server().Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? SeenRequest{} : requests.back();
  }
  // Trusts both certificates as a side effect, which TearDown undoes; null means the HTTPS servers
  // did not start.
  static LoopbackServer* Secure() {
    if (!Servers::instance->secure) return nullptr;
    platform::SetTrustedCertificatesForTesting(Servers::instance->trustBundle);
    return Servers::instance->secure.get();
  }
};

// Six header lines in all: Host, User-Agent and the four defaults, with nothing else added by the
// HTTP layer.
TEST_F(FetchUrlWireTest, PlainGetSendsExactlyTheDefaultLines) {
  const Text url = Url("/page?q=1");
  EXPECT_EQ(FetchUrl(url), kPage);

  const SeenRequest seen = OnlyRequest();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/page?q=1");
  EXPECT_EQ(seen.version, "HTTP/1.1");
  EXPECT_EQ(seen.Header("Host"), "127.0.0.1:" + std::to_string(server().Port()));
  EXPECT_EQ(seen.HeaderCount("User-Agent"), 1u);
  EXPECT_EQ(seen.Header("User-Agent"), kDefaultAgent);
  EXPECT_EQ(seen.Header("Accept"), "*/*");
  EXPECT_EQ(seen.HeaderCount("Accept"), 1u);
  EXPECT_EQ(seen.Header("Referer"), url);
  EXPECT_EQ(seen.Header("Accept-Language"), "zh-cn");
  EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.headers.size(), 6u) << "nothing but Host, the agent and the four lines";
}

// The caller's lower-case line takes the agent's place, and only one User-Agent line goes out.
TEST_F(FetchUrlWireTest, CallersAgentLineIsTheOnlyOne) {
  Text headers = "user-agent: Foo/1.0";
  FetchUrl(Url("/page"), 0, {}, nullptr, nullptr, &headers);
  const SeenRequest seen = OnlyRequest();
  EXPECT_EQ(seen.HeaderCount("User-Agent"), 1u);
  EXPECT_EQ(seen.Header("User-Agent"), "Foo/1.0");
}

// Takes one request on 127.0.0.1 and keeps its header bytes as they came (the test server
// drops lines with empty values), then answers with the bytes given and hangs up.
class RawRequestCatcher {
 public:
  // port_ is declared before listener_, so its zero initialization is already done when
  // ListenOnLoopback writes the port into it. The thread starts only if listening worked.
  explicit RawRequestCatcher(
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
      : answer_(std::move(answer)), listener_(test_support::ListenOnLoopback(&port_)) {
    if (listener_ >= 0) thread_ = std::thread([this] { Catch(); });
  }
  // shutdown wakes an accept that never got a connection, so the join cannot hang; the listener
  // closes only once the thread is gone.
  ~RawRequestCatcher() {
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  RawRequestCatcher(const RawRequestCatcher&) = delete;
  RawRequestCatcher& operator=(const RawRequestCatcher&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/raw"; }
  // What came before the empty line; waits for the catch to be over.
  std::string Head() {
    // Joining first also means head_ is read only after the catching thread has finished with it.
    if (thread_.joinable()) thread_.join();
    return head_;
  }

 private:
  // Reads until the blank line that ends the head or until the peer stops sending, then answers
  // once and closes; MSG_NOSIGNAL keeps a peer that already left from raising SIGPIPE.
  void Catch() {
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    while (head_.find("\r\n\r\n") == std::string::npos) {
      const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      head_.append(buffer, static_cast<size_t>(count));
    }
    send(connection, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    close(connection);
  }

  const std::string answer_;
  int port_ = 0;
  int listener_ = -1;
  std::thread thread_;
  std::string head_;
};

// Raw bytes are needed here because the test server drops lines with empty values; the caller's
// lines must arrive as written, ahead of the Referer line.
TEST_F(FetchUrlWireTest, CallersLinesWithEmptyValuesAreSent) {
  RawRequestCatcher catcher;
  Text headers = "X-Empty:\r\nAccept:";
  FetchUrl(catcher.Url(), 0, {}, nullptr, nullptr, &headers);
  const std::string head = catcher.Head();
  EXPECT_THAT(head, HasSubstr("\r\nX-Empty:\r\nAccept:\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nReferer: " + catcher.Url() + "\r\n"));
}

// A 100 Continue followed by a hang-up is no final response, so the body is empty and the headers
// are 5000 spaces.
TEST_F(FetchUrlWireTest, InterimResponseAloneIsNoResponse) {
  RawRequestCatcher catcher("HTTP/1.1 100 Continue\r\n\r\n");
  Text responseHeaders;
  EXPECT_EQ(FetchUrl(catcher.Url(), 0, {}, nullptr, nullptr, nullptr, &responseHeaders), "");
  EXPECT_EQ(responseHeaders, Text(5000, ' '));
}

// "X-Accept:" is taken as an Accept line, so no Accept line goes out at all.
TEST_F(FetchUrlWireTest, NoAcceptLineIsAddedBehindTheCallersBack) {
  Text headers = "X-Accept: 1";
  FetchUrl(Url("/page"), 0, {}, nullptr, nullptr, &headers);
  const SeenRequest seen = OnlyRequest();
  EXPECT_EQ(seen.HeaderCount("Accept"), 0u);
  EXPECT_EQ(seen.Header("X-Accept"), "1");
}

// A space, two bytes above 0x7F and a control byte are percent-encoded in upper-case hex; the
// slashes stay.
TEST_F(FetchUrlWireTest, PathBytesThatCannotStandInARequestLineAreEncoded) {
  FetchUrl(Url("/a b/\xD6\xD0\x01"));
  EXPECT_EQ(OnlyRequest().target, "/a%20b/%D6%D0%01");
}

// Dot segments are sent as written rather than resolved.
TEST_F(FetchUrlWireTest, PathKeepsItsDotSegments) {
  FetchUrl(Url("/a/../b/./page"));
  EXPECT_EQ(OnlyRequest().target, "/a/../b/./page");
}

// Post text goes when post data is empty and is written back into it; then 5000 bytes of post data
// go instead of the text, and no Expect line is sent even at that size.
TEST_F(FetchUrlWireTest, PostSendsPostTextOrPostData) {
  ByteArray postData;
  EXPECT_EQ(
      FetchUrl(Url("/echo"), 1, "a=1&b=2", nullptr, nullptr, nullptr, nullptr, false, &postData),
      "a=1&b=2");
  EXPECT_EQ(postData, "a=1&b=2");

  const ByteArray big(5000, '\x80');
  postData = big;
  EXPECT_TRUE(FetchUrl(Url("/echo"), 1, "ignored", nullptr, nullptr, nullptr, nullptr, false,
                       &postData) == big);
  const auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "a=1&b=2");
  EXPECT_EQ(requests[0].Header("Content-Length"), "7");
  EXPECT_EQ(requests[0].HeaderCount("Content-Type"), 1u);
  EXPECT_TRUE(requests[1].body == big);
  EXPECT_EQ(requests[1].HeaderCount("Expect"), 0u);
}

// A HEAD carries the post text with its length, yet no response body is read; the next GET shows
// nothing was left behind on the connection.
TEST_F(FetchUrlWireTest, HeadCarriesItsBodyAndReturnsNone) {
  EXPECT_EQ(FetchUrl(Url("/page"), 2, "a=1"), "");
  const SeenRequest seen = OnlyRequest();
  EXPECT_EQ(seen.method, "HEAD");
  EXPECT_EQ(seen.Header("Content-Length"), "3");
  // The connection stays usable: the body did not leak into the next request.
  EXPECT_EQ(FetchUrl(Url("/page")), kPage);
}

// The 13 bytes include a CR LF, a NUL and a 0xFF byte, so any change made to the body would show.
TEST_F(FetchUrlWireTest, FolderIsServedByteForByte) {
  test_support::TempFolder folder;
  const std::string gbk("\xD6\xD0\xB9\xFA\r\n\x00\xFF tail", 13);
  std::ofstream(folder.path() / "index.html", std::ios::binary) << gbk;
  LoopbackServer site;
  ASSERT_TRUE(site.ServeFolder("/site", folder.path()));
  ASSERT_TRUE(site.Start());
  EXPECT_EQ(FetchUrl(site.BaseUrl() + "/site/index.html"), gbk);
  ASSERT_EQ(site.Requests().size(), 1u);
  EXPECT_EQ(site.Requests()[0].target, "/site/index.html");
}

// The route adds the second cookie as set-cookie, yet the caller's headers hold "Set-Cookie: b=2".
// Once a cookie list is given, received drops its space.
TEST_F(FetchUrlWireTest, SetCookieLinesInAnyCaseAreCollected) {
  Text received;
  Text responseHeaders;
  EXPECT_EQ(FetchUrl(Url("/set-cookies"), 0, {}, nullptr, &received, nullptr, &responseHeaders),
            "cookies");
  EXPECT_EQ(received, "a=1; b=2");
  EXPECT_THAT(responseHeaders, HasSubstr("Set-Cookie: a=1; Path=/\r\n"));
  EXPECT_THAT(responseHeaders, HasSubstr("Set-Cookie: b=2\r\n"));
  EXPECT_THAT(responseHeaders, ::testing::StartsWith("HTTP/1.1 200"));
  EXPECT_THAT(responseHeaders, ::testing::EndsWith("\r\n"));

  Text cookies = "z=9";
  FetchUrl(Url("/set-cookies"), 0, {}, &cookies, &received);
  EXPECT_EQ(cookies, "a=1; b=2; z=9");
  EXPECT_EQ(received, "a=1;b=2");
}

// Cookies a response sets stay in a store that later calls of the process share until SetUp clears
// it.
TEST_F(FetchUrlWireTest, ProcessWideCookieStoreServesLaterCalls) {
  FetchUrl(Url("/store/set?c=kept%3Dyes"));
  EXPECT_THAT(FetchUrl(Url("/store/show")), HasSubstr("kept=yes"));

  // A caller's own cookie list keeps the store out of the request both ways.
  Text cookies = "mine=1";
  EXPECT_EQ(FetchUrl(Url("/store/show"), 0, {}, &cookies), "mine=1");
  FetchUrl(Url("/store/set?c=private%3D1"), 0, {}, &cookies);
  EXPECT_THAT(FetchUrl(Url("/store/show")), ::testing::Not(HasSubstr("private")));
}

// Followed, the headers are those of the final 200; with noRedirect, the 302 with its Location and
// its own body comes back.
TEST_F(FetchUrlWireTest, RedirectFollowedOrNot) {
  Text responseHeaders;
  EXPECT_EQ(FetchUrl(Url("/redirect"), 0, {}, nullptr, nullptr, nullptr, &responseHeaders), kPage);
  EXPECT_THAT(responseHeaders, ::testing::StartsWith("HTTP/1.1 200"));

  EXPECT_EQ(FetchUrl(Url("/redirect"), 0, {}, nullptr, nullptr, nullptr, &responseHeaders, true),
            "moved");
  EXPECT_THAT(responseHeaders, ::testing::StartsWith("HTTP/1.1 302"));
  EXPECT_THAT(responseHeaders, HasSubstr("Location: /page\r\n"));
}

// Both hops share one remote port, that is one client connection. The second hop still carries the
// caller's line, one agent and the first address as Referer.
TEST_F(FetchUrlWireTest, RedirectedRequestKeepsTheCallersLines) {
  const Text url = Url("/redirect");
  Text headers = "X-Mine: 1";
  EXPECT_EQ(FetchUrl(url, 0, {}, nullptr, nullptr, &headers), kPage);
  const auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/page");
  EXPECT_EQ(requests[1].Header("Referer"), url) << "the Referer line stays as written";
  EXPECT_EQ(requests[1].Header("X-Mine"), "1");
  EXPECT_EQ(requests[1].HeaderCount("User-Agent"), 1u);
  EXPECT_EQ(requests[1].remotePort, requests[0].remotePort) << "one connection for both hops";

  // Dot segments stay, a space is encoded.
  FetchUrl(Url("/odd-location"));
  ASSERT_EQ(server().Requests().size(), 4u);
  EXPECT_EQ(server().Requests()[3].target, "/a/../odd%20page");
}

// 301, 302 and 303 turn the POST into a GET without a body; 307 and 308 repeat it with its body.
TEST_F(FetchUrlWireTest, RedirectedPostGoesAgainAsGetOnlyAfter301To303) {
  const std::vector<std::pair<int, Text>> cases = {
      {301, "GET "}, {302, "GET "}, {303, "GET "}, {307, "POST a=1"}, {308, "POST a=1"}};
  for (const auto& [status, answer] : cases) {
    EXPECT_EQ(FetchUrl(Url("/moved/" + std::to_string(status)), 1, "a=1"), answer) << status;
  }
}

// /hops/10 needs ten redirects and succeeds; /hops/11 needs eleven, so the call gives an empty
// body and 5000 spaces.
TEST_F(FetchUrlWireTest, RedirectsAreFollowedUpToTenHops) {
  EXPECT_EQ(FetchUrl(Url("/hops/10")), kPage);
  Text responseHeaders;
  EXPECT_EQ(FetchUrl(Url("/hops/11"), 0, {}, nullptr, nullptr, nullptr, &responseHeaders), "");
  EXPECT_EQ(responseHeaders, Text(5000, ' '));
}

TEST_F(FetchUrlWireTest, CookiesTravelAlongARedirect) {
  // Set by the redirect itself, sent on the next hop and kept for later calls.
  EXPECT_THAT(FetchUrl(Url("/store/set-and-show?c=hop%3D1")), HasSubstr("hop=1"));
  EXPECT_THAT(FetchUrl(Url("/store/show")), HasSubstr("hop=1"));

  // A caller's own Cookie line goes to every hop on the same server.
  Text cookies = "mine=1";
  // The caller's list takes the store's place on both hops, so the cookie set on the way is not
  // sent even on the second.
  EXPECT_EQ(FetchUrl(Url("/store/set-and-show?c=other%3D2"), 0, {}, &cookies), "mine=1");
}

// Both as a cookie list (the store off) and as a header line (the store on).
TEST_F(FetchUrlWireTest, CallersCookieLineStaysOffAHopToAnotherScheme) {
  LoopbackServer* secure = Secure();
  if (!secure) GTEST_SKIP() << "no openssl tool to make a certificate";
  for (const bool asList : {true, false}) {
    secure->ClearRequests();
    Text cookies = "mine=1";
    Text headers = "Cookie: mine=1";
    // The empty answer is the HTTPS /show route echoing that no Cookie line arrived.
    EXPECT_EQ(FetchUrl(Url("/up-show"), 0, {}, asList ? &cookies : nullptr, nullptr,
                       asList ? nullptr : &headers),
              "")
        << asList;
    ASSERT_EQ(secure->Requests().size(), 1u);
    EXPECT_EQ(secure->Requests()[0].HeaderCount("Cookie"), 0u) << asList;
  }
}

// The 6000-byte header makes the block too big, giving spaces and no received cookie, but the body
// still arrives.
TEST_F(FetchUrlWireTest, HeadersBeyond5000BytesGiveSpacesButTheBody) {
  Text received;
  Text responseHeaders;
  EXPECT_EQ(FetchUrl(Url("/big-headers"), 0, {}, nullptr, &received, nullptr, &responseHeaders),
            "body");
  EXPECT_EQ(responseHeaders, Text(5000, ' '));
  EXPECT_EQ(received, "");
}

// A 500 status is no failure to FetchUrl: its body comes back.
TEST_F(FetchUrlWireTest, ErrorStatusBodyIsReturned) { EXPECT_EQ(FetchUrl(Url("/error")), "oops"); }

// Starting and then stopping a server leaves a port nothing listens on; the request headers are
// still written while the other variables are reset.
TEST_F(FetchUrlWireTest, ClosedPortGivesEmptyBodyAndSpaces) {
  LoopbackServer closed;
  ASSERT_TRUE(closed.Start());
  const Text url = closed.BaseUrl() + "/page";
  closed.Stop();
  Text requestHeaders;
  Text responseHeaders = "old";
  Text received = "old";
  EXPECT_EQ(FetchUrl(url, 0, {}, nullptr, &received, &requestHeaders, &responseHeaders), "");
  EXPECT_THAT(requestHeaders, ::testing::StartsWith("Accept: */*\r\nReferer: " + url));
  EXPECT_EQ(responseHeaders, Text(5000, ' '));
  EXPECT_EQ(received, "");
}

// The 3000 bytes that arrived before the drop come back, with a connection-reset error.
TEST_F(FetchUrlWireTest, ServerClosingMidBodyGivesTheBytesSoFar) {
  EXPECT_EQ(FetchUrl(Url("/cut")), std::string(3000, 'c'));
  EXPECT_EQ(platform::RequestError(), platform::ERROR_INTERNET_CONNECTION_RESET);
}

// A one-second limit against the stalled route returns the one byte already sent, with a timeout.
// The error is read before the limits go back to zero.
TEST_F(FetchUrlWireTest, StalledServerTimesOutWithTheBytesSoFar) {
  platform::SetTimeoutsForTesting(std::chrono::seconds(0), std::chrono::seconds(1));
  const ByteArray body = FetchUrl(Url("/stall"));
  const uint32_t error = platform::RequestError();
  platform::SetTimeoutsForTesting(std::chrono::seconds(0), std::chrono::seconds(0));
  EXPECT_EQ(body, "s");
  EXPECT_EQ(error, platform::ERROR_INTERNET_TIMEOUT);
}

// The same remote port for all three requests means one connection kept alive across separate
// calls.
TEST_F(FetchUrlWireTest, ConnectionIsKeptAliveAcrossCalls) {
  for (int i = 0; i < 3; ++i) FetchUrl(Url("/page"));
  const auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].remotePort, requests[0].remotePort);
  EXPECT_EQ(requests[2].remotePort, requests[0].remotePort);
}

// Each thread stores its own cookie, then looks for it between page fetches. It counts misses into
// its own slot, so no counter is shared, and the jthreads join as the block ends.
TEST_F(FetchUrlWireTest, CallsOnSeveralThreadsShareTheCookieStore) {
  constexpr int kThreads = 4;
  std::vector<int> mismatches(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t, &mismatches] {
        const std::string name = "thread" + std::to_string(t);
        const std::string cookie = name + "=on";
        FetchUrl(Url("/store/set?c=" + name + "%3Don"));
        for (int i = 0; i < 20; ++i) {
          if (FetchUrl(Url("/page")) != kPage) ++mismatches[t];
          if (FetchUrl(Url("/store/show")).find(cookie) == Text::npos) ++mismatches[t];
        }
      });
    }
  }
  EXPECT_THAT(mismatches, ::testing::Each(0));
}

// The forged line is refused before anything is opened, so the request headers stay empty and the
// server sees nothing.
TEST_F(FetchUrlWireTest, AddressWithLineBreakSendsNothing) {
  Text requestHeaders;
  EXPECT_EQ(FetchUrl(Url("/page\r\nX-Forged: 1"), 0, {}, nullptr, nullptr, &requestHeaders), "");
  EXPECT_EQ(requestHeaders, "");
  EXPECT_TRUE(server().Requests().empty());
}

// The proxy adds a Via line, which shows the request went through it; the defaults still go once.
TEST_F(FetchUrlWireTest, ProxyCarriesPlainHttp) {
  if (test_support::TinyproxyRunner::Binary().empty()) {
    GTEST_SKIP() << "tinyproxy is not installed";
  }
  test_support::TinyproxyRunner proxy;
  ASSERT_TRUE(proxy.Start());
  EXPECT_EQ(FetchUrl(Url("/page"), 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr,
                     proxy.Address()),
            kPage);
  const SeenRequest seen = OnlyRequest();
  EXPECT_THAT(seen.Header("Via"), HasSubstr("tinyproxy"));
  EXPECT_EQ(seen.Header("Referer"), Url("/page"));
  EXPECT_EQ(seen.HeaderCount("User-Agent"), 1u);
}

// "http=" names a proxy for plain http only: after a redirect up to https, that hop goes
// straight to the server, while a bare proxy carries https through a tunnel.
TEST_F(FetchUrlWireTest, ProxyCarriesOnlyThePlainHopOfARedirectToHttps) {
  if (test_support::TinyproxyRunner::Binary().empty()) {
    GTEST_SKIP() << "tinyproxy is not installed";
  }
  LoopbackServer* secure = Secure();
  if (!secure) GTEST_SKIP() << "no openssl tool to make a certificate";
  secure->ClearRequests();
  test_support::TinyproxyRunner proxy;
  ASSERT_TRUE(proxy.Start());
  EXPECT_EQ(FetchUrl(Url("/up"), 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr,
                     proxy.Address()),
            "secure page");
  EXPECT_THAT(OnlyRequest().Header("Via"), HasSubstr("tinyproxy"));
  ASSERT_EQ(secure->Requests().size(), 1u);
  EXPECT_EQ(secure->Requests()[0].HeaderCount("Via"), 0u);
  // The log marks its own lines "CONNECT" too; a request line follows "): ".
  EXPECT_THAT(proxy.Log(), HasSubstr("): GET " + Url("/up")));
  EXPECT_THAT(proxy.Log(), ::testing::Not(HasSubstr("): CONNECT ")));

  // The same proxy text with an https address goes through unchanged, so the log now shows a
  // tunnel to the HTTPS port.
  EXPECT_EQ(FetchUrl(secure->BaseUrl() + "/page", 0, {}, nullptr, nullptr, nullptr, nullptr, false,
                     nullptr, proxy.Address()),
            "secure page");
  EXPECT_THAT(proxy.Log(), HasSubstr("): CONNECT 127.0.0.1:" + std::to_string(secure->Port())));
}

TEST_F(FetchUrlWireTest, TrustedCertificateIsAccepted) {
  LoopbackServer* secure = Secure();
  if (!secure) GTEST_SKIP() << "no openssl tool to make a certificate";
  EXPECT_EQ(FetchUrl(secure->BaseUrl() + "/page"), "secure page");
}

TEST_F(FetchUrlWireTest, UntrustedOrMisnamedCertificateIsRefused) {
  LoopbackServer* secure = Secure();
  if (!secure) GTEST_SKIP() << "no openssl tool to make a certificate";
  Text responseHeaders;
  // wrongName's certificate is trusted but names another host, so it is refused; with nothing
  // trusted, the correctly named server fails too.
  EXPECT_EQ(FetchUrl(Servers::instance->wrongName->BaseUrl() + "/page", 0, {}, nullptr, nullptr,
                     nullptr, &responseHeaders),
            "");
  EXPECT_EQ(responseHeaders, Text(5000, ' '));

  platform::SetTrustedCertificatesForTesting("");
  EXPECT_EQ(FetchUrl(secure->BaseUrl() + "/page"), "");
}

TEST_F(FetchUrlWireTest, RedirectUpToHttpsIsFollowedButNotDownToHttp) {
  LoopbackServer* secure = Secure();
  if (!secure) GTEST_SKIP() << "no openssl tool to make a certificate";
  // A redirect from http up to https is followed; one from https down to http fails with an empty
  // body and 5000 spaces, also as the second hop.
  EXPECT_EQ(FetchUrl(Url("/up")), "secure page");

  Text responseHeaders;
  EXPECT_EQ(
      FetchUrl(secure->BaseUrl() + "/down", 0, {}, nullptr, nullptr, nullptr, &responseHeaders),
      "");
  EXPECT_EQ(responseHeaders, Text(5000, ' '));

  // Up to https and from there down again: the second hop is refused all the same.
  responseHeaders.clear();
  EXPECT_EQ(FetchUrl(Url("/up-down"), 0, {}, nullptr, nullptr, nullptr, &responseHeaders), "");
  EXPECT_EQ(responseHeaders, Text(5000, ' '));
}

// ---- Servers that misbehave --------------------------------------------------------------

std::string NumberedPage(size_t size) {
  // Lines "0\n1\n2..." cut to size, so a body that arrived in part can be compared with the page
  // prefix of its length.
  std::string page;
  for (size_t line = 0; page.size() < size; ++line) page += std::to_string(line) + "\n";
  return page.substr(0, size);
}

struct CutCase {
  const char* name;
  Misbehaviour how;
  bool bigHeaders;
  size_t bytes;  // the bytes that arrive, at most (a reset may lose some of them)
  uint32_t error;
};

// Each case gets its own path on one server. The body must be a prefix of the page with the listed
// size, or at most that size after a reset, which can lose bytes in flight. A header block over
// 5000 bytes still lets the body through.
TEST_F(FetchUrlWireTest, BodyThatDidNotArriveWholeGivesTheBytesSoFarAndItsError) {
  const std::string page = NumberedPage(10000);
  const std::vector<CutCase> cases = {
      {"whole", Misbehaviour::kNone, false, 10000, 0},
      {"whole with a header block over 5000 bytes", Misbehaviour::kNone, true, 10000, 0},
      {"short of its length", Misbehaviour::kCutShort, false, 6000,
       platform::ERROR_INTERNET_CONNECTION_RESET},
      {"short, with a header block over 5000 bytes", Misbehaviour::kCutShort, true, 6000,
       platform::ERROR_INTERNET_CONNECTION_RESET},
      {"reset", Misbehaviour::kReset, false, 5000, platform::ERROR_INTERNET_CONNECTION_RESET},
      {"chunked without its last chunk", Misbehaviour::kChunkedCut, false, 5000,
       platform::ERROR_INTERNET_CONNECTION_RESET},
      {"stalled", Misbehaviour::kStall, false, 5000, platform::ERROR_INTERNET_TIMEOUT},
  };
  MisbehavingServer server;
  for (size_t i = 0; i < cases.size(); ++i) {
    server.SetAnswer(
        "/" + std::to_string(i),
        {"200 OK", cases[i].bigHeaders ? "X-Big: " + std::string(6000, 'x') + "\r\n" : "", page,
         cases[i].how});
  }
  ASSERT_TRUE(server.Start());
  // The one-second limit makes the stalled case time out quickly; it goes back to zero after the
  // loop.
  platform::SetTimeoutsForTesting(std::chrono::seconds(0), std::chrono::seconds(1));
  for (size_t i = 0; i < cases.size(); ++i) {
    const CutCase& c = cases[i];
    Text responseHeaders;
    const ByteArray body = FetchUrl(server.BaseUrl() + "/" + std::to_string(i), 0, {}, nullptr,
                                    nullptr, nullptr, &responseHeaders);
    EXPECT_EQ(platform::RequestError(), c.error) << c.name;
    EXPECT_EQ(body, page.substr(0, body.size())) << c.name;
    if (c.how == Misbehaviour::kReset) {
      EXPECT_LE(body.size(), c.bytes) << c.name;
    } else {
      EXPECT_EQ(body.size(), c.bytes) << c.name;
    }
    if (c.bigHeaders) {
      EXPECT_EQ(responseHeaders, Text(5000, ' ')) << c.name;
    } else {
      EXPECT_THAT(responseHeaders, ::testing::StartsWith("HTTP/1.1 200 OK\r\n")) << c.name;
    }
  }
  platform::SetTimeoutsForTesting(std::chrono::seconds(0), std::chrono::seconds(0));
}

TEST_F(FetchUrlWireTest, RequestErrorIsTheLatestRequestsOwn) {
  MisbehavingServer server;
  server.SetAnswer("/cut", {"200 OK", "", NumberedPage(1000), Misbehaviour::kCutShort});
  server.SetAnswer("/page", {"200 OK", "", kPage});
  ASSERT_TRUE(server.Start());
  // A failed request followed by a good one leaves 0, and an address refused before any handle
  // opens still sets its own error.
  FetchUrl(server.BaseUrl() + "/cut");
  ASSERT_NE(platform::RequestError(), 0u);
  EXPECT_EQ(FetchUrl(server.BaseUrl() + "/page"), kPage);
  EXPECT_EQ(platform::RequestError(), 0u);

  // Refused before any handle is opened: no stale success either.
  FetchUrl(server.BaseUrl() + "/page\r\nX: 1");
  EXPECT_EQ(platform::RequestError(), platform::ERROR_INTERNET_INVALID_URL);
}

// A server that closes a kept-alive connection when the next request arrives on it: every
// request after the first meets a dead connection, far more often than libcurl retries one
// over an easy handle's life.
TEST_F(FetchUrlWireTest, DeadReusedConnectionIsRetriedOnAFreshOneEveryTime) {
  MisbehavingServer server;
  server.SetAnswer("/page", {"200 OK", "", kPage});
  server.SetOneRequestPerConnection(true);
  ASSERT_TRUE(server.Start());
  constexpr int kRequests = 20;
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(FetchUrl(server.BaseUrl() + "/page"), kPage) << i;
    EXPECT_EQ(platform::RequestError(), 0u) << i;
  }
  std::set<int> answeredOn;
  for (const auto& request : server.Requests()) answeredOn.insert(request.connection);
  // Twenty distinct connections: each request after the first was retried on a fresh connection
  // and still succeeded.
  EXPECT_EQ(answeredOn.size(), static_cast<size_t>(kRequests));
}

// The names of the cookies in the request's Cookie lines.
std::set<std::string> CookieNames(const test_support::RawRequest& request) {
  // Splits each Cookie value at "; " and keeps the text before "="; moving start two past the end
  // stops the loop.
  std::set<std::string> names;
  for (const std::string& line : request.Values("Cookie")) {
    for (size_t start = 0; start < line.size();) {
      const size_t end = std::min(line.find("; ", start), line.size());
      const std::string pair = line.substr(start, end - start);
      names.insert(pair.substr(0, pair.find('=')));
      start = end + 2;
    }
  }
  return names;
}

TEST_F(FetchUrlWireTest, ResponseWithSixtyCookiesKeepsTheStoreAndAddsItsFirstFifty) {
  MisbehavingServer server;
  std::string sixty;
  for (int i = 1; i <= 60; ++i) sixty += "Set-Cookie: c" + std::to_string(i) + "=v; Path=/\r\n";
  server.SetAnswer("/early", {"200 OK", "Set-Cookie: early=1; Path=/\r\n", "early"});
  server.SetAnswer("/sixty", {"200 OK", sixty, "sixty"});
  server.SetAnswer("/late", {"200 OK", "Set-Cookie: late=1; Path=/\r\n", "late"});
  server.SetAnswer("/show", {"200 OK", "", "show"});
  ASSERT_TRUE(server.Start());
  for (const char* path : {"/early", "/sixty", "/show", "/late", "/show"}) {
    FetchUrl(server.BaseUrl() + path);
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  std::set<std::string> expected = {"early"};
  for (int i = 1; i <= 50; ++i) expected.insert("c" + std::to_string(i));
  // The third request carries early and only c1 to c50 of the sixty, and late is still stored
  // afterwards, so the ten dropped cookies are the response's extras, not older ones.
  EXPECT_EQ(CookieNames(requests[2]), expected);
  expected.insert("late");
  EXPECT_EQ(CookieNames(requests[4]), expected);
}

TEST_F(FetchUrlWireTest, OnlyRedirectStatusesAreFollowed) {
  struct Case {
    int status;
    bool followed;
  };
  MisbehavingServer server;
  server.SetAnswer("/page", {"200 OK", "", kPage});
  // Only 301, 302, 303, 307 and 308 are followed; the other statuses come back as they are, with
  // their Location line and no error.
  const std::vector<Case> cases = {{300, false}, {301, true},  {302, true},
                                   {303, true},  {304, false}, {305, false},
                                   {306, false}, {307, true},  {308, true}};
  for (const Case& c : cases) {
    const std::string status = std::to_string(c.status);
    // A 304 has no body.
    server.SetAnswer("/" + status, {status + " Status", "Location: /page\r\n",
                                    c.status == 304 ? "" : "body of " + status});
  }
  ASSERT_TRUE(server.Start());
  for (const Case& c : cases) {
    const std::string status = std::to_string(c.status);
    server.ClearRequests();
    Text responseHeaders;
    const ByteArray body = FetchUrl(server.BaseUrl() + "/" + status, 0, {}, nullptr, nullptr,
                                    nullptr, &responseHeaders);
    EXPECT_EQ(server.Requests().size(), c.followed ? 2u : 1u) << status;
    if (c.followed) {
      EXPECT_EQ(body, kPage) << status;
    } else {
      EXPECT_EQ(body, c.status == 304 ? "" : "body of " + status) << status;
      EXPECT_THAT(responseHeaders, ::testing::StartsWith("HTTP/1.1 " + status + " Status\r\n"));
      EXPECT_THAT(responseHeaders, HasSubstr("\r\nLocation: /page\r\n")) << status;
      EXPECT_EQ(platform::RequestError(), 0u) << status;
    }
  }
}

TEST_F(FetchUrlWireTest, PortOutsideTheRangeSendsNothingAsForAServerThatIsNotThere) {
  // Ports 65536 above and below the server's would land on it if cut to 16 bits; instead, the call
  // fails as a connect to nowhere and the server sees nothing.
  for (const int port : {server().Port() + 65536, server().Port() - 65536}) {
    const Text url = "http://127.0.0.1:" + std::to_string(port) + "/page";
    Text requestHeaders;
    Text responseHeaders = "old";
    Text received = "old";
    EXPECT_EQ(FetchUrl(url, 0, {}, nullptr, &received, &requestHeaders, &responseHeaders), "")
        << port;
    EXPECT_THAT(requestHeaders, ::testing::StartsWith("Accept: */*\r\nReferer: " + url));
    EXPECT_EQ(responseHeaders, Text(5000, ' ')) << port;
    EXPECT_EQ(received, "") << port;
    EXPECT_NE(platform::RequestError(), 0u) << port;
  }
  EXPECT_TRUE(server().Requests().empty());
}

// libcurl puts the store's cookies first and the pairs of every Cookie line of the caller's
// behind them.
TEST_F(FetchUrlWireTest, CallersCookieLinesAndTheStoresGoAsOneLineStoresFirst) {
  FetchUrl(Url("/store/set?c=jar%3D1"));
  Text headers = "Cookie: mine=1\r\ncookie: more=2";
  FetchUrl(Url("/store/show"), 0, {}, nullptr, nullptr, &headers);
  ASSERT_EQ(server().Requests().size(), 2u);
  EXPECT_EQ(server().Requests()[1].HeaderCount("Cookie"), 1u);
  // One Cookie line: the stored jar=1 first, then mine=1 and more=2 from the two caller lines.
  EXPECT_EQ(server().Requests()[1].Header("Cookie"), "jar=1; mine=1; more=2");

  // Along a redirect on the same server: the cookie that the first hop set joins the line
  // (newer cookies first, as libcurl orders them), and the store keeps it.
  headers = "Cookie: mine=1";
  EXPECT_EQ(FetchUrl(Url("/store/set-and-show?c=hop%3D1"), 0, {}, nullptr, nullptr, &headers),
            "hop=1; jar=1; mine=1");
  EXPECT_EQ(FetchUrl(Url("/store/show")), "hop=1; jar=1");
  // The pairs stay with the request that carried them.
  EXPECT_EQ(FetchUrl(Url("/store/show")), "hop=1; jar=1");
}

// The store's cookies that go with a caller's Cookie line are the ones that libcurl itself
// sends without it, in its order: by path, secure ones over a secure context (127.0.0.1
// counts as one), none that has expired; newer before older; whatever the host's spelling.
TEST_F(FetchUrlWireTest, StoresCookiesBesideTheCallersLineAreThoseLibcurlWouldSend) {
  for (const char* cookie : {"root=0; Path=/", "jar=1; Path=/jar", "deep=2; Path=/jar/a/",
                             "ja=3; Path=/ja", "other=4; Path=/other", "safe=5; Path=/jar; Secure",
                             "gone=6; Path=/; Max-Age=0", "new=7; Path=/jar"}) {
    FetchUrl(Url("/store/raw?c=") + httplib::detail::encode_query_param(cookie));
  }
  // For /jar/a/b, deep=2 with the longest path comes first and root=0 with the shortest last;
  // ja=3, other=4 and the expired gone=6 are absent.
  EXPECT_EQ(FetchUrl(Url("/jar/a/b?q=1")), "deep=2; safe=5; new=7; jar=1; root=0");
  for (const char* host : {"127.0.0.1", "127.1", "2130706433"}) {
    for (const char* path : {"/jar/a/b?q=1", "/jar/a", "/jarx", "/jar", "/ja/b", "/x"}) {
      const Text url = "http://" + std::string(host) + ":" + std::to_string(server().Port()) + path;
      const Text alone = FetchUrl(url);
      Text headers = "Cookie: mine=1";
      // Each host spelling and path must give the same store cookies with and without a caller
      // line, with mine=1 joining last.
      EXPECT_EQ(FetchUrl(url, 0, {}, nullptr, nullptr, &headers),
                alone.empty() ? Text("mine=1") : alone + "; mine=1")
          << url;
    }
  }
}

// A response to a request with a Cookie line of the caller's deletes and sets in the store
// itself, as any other response does.
TEST_F(FetchUrlWireTest, ResponseBesideTheCallersLineDeletesAndSetsInTheStore) {
  MisbehavingServer server;
  server.SetAnswer("/set", {"200 OK", "Set-Cookie: gone=1; Path=/\r\n", "set"});
  server.SetAnswer("/swap", {"200 OK",
                             "Set-Cookie: gone=; Max-Age=0; Path=/\r\n"
                             "Set-Cookie: next=2; Path=/\r\n",
                             "swap"});
  server.SetAnswer("/show", {"200 OK", "", "show"});
  ASSERT_TRUE(server.Start());
  FetchUrl(server.BaseUrl() + "/set");
  Text headers = "Cookie: mine=1";
  FetchUrl(server.BaseUrl() + "/swap", 0, {}, nullptr, nullptr, &headers);
  FetchUrl(server.BaseUrl() + "/show");
  headers = "Cookie: mine=1";
  FetchUrl(server.BaseUrl() + "/show", 0, {}, nullptr, nullptr, &headers);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  // gone=1 is sent beside mine=1; the swap response then removes gone and adds next for later
  // calls both without the line and with it.
  EXPECT_THAT(requests[1].Values("Cookie"), ::testing::ElementsAre("gone=1; mine=1"));
  EXPECT_THAT(requests[2].Values("Cookie"), ::testing::ElementsAre("next=2"));
  EXPECT_THAT(requests[3].Values("Cookie"), ::testing::ElementsAre("next=2; mine=1"));
}

TEST_F(FetchUrlWireTest, CallersLinesGoWithoutLeadingBlanks) {
  RawRequestCatcher catcher;
  Text headers = " \tX-Indented: 1\r\n \t \r\nX-Next: 2";
  FetchUrl(catcher.Url(), 0, {}, nullptr, nullptr, &headers);
  // Leading spaces and tabs are dropped from each line, and a line of only blanks goes entirely.
  EXPECT_THAT(catcher.Head(), HasSubstr("\r\nX-Indented: 1\r\nX-Next: 2\r\n"));
}

// ---- What the caller's text puts on the wire ---------------------------------------------

// What a request refused before it went out leaves: nothing reached the server, and the
// caller's variables are written as for a send that failed.
void ExpectRefusedBeforeTheWire(const MisbehavingServer& server, const ByteArray& body,
                                const Text& responseHeaders, const std::string& name) {
  EXPECT_EQ(platform::RequestError(), platform::ERROR_HTTP_INVALID_HEADER) << name;
  EXPECT_EQ(body, "") << name;
  EXPECT_EQ(responseHeaders, Text(5000, ' ')) << name;
  EXPECT_TRUE(server.Requests().empty()) << name;
}

// A block breaks into lines at CR LF and at LF; text that would still break a line on the
// wire (a bare CR, a NUL, a line break in an agent that goes out) sends nothing.
TEST_F(FetchUrlWireTest, CallersLinesAreTheLinesItWrote) {
  struct Case {
    const char* name;
    Text headers;
    std::optional<std::string> sent;  // part of the head; none: refused
  };
  const std::vector<Case> cases = {
      {"CR LF", "X-A: 1\r\nX-B: 2", "\r\nX-A: 1\r\nX-B: 2\r\n"},
      {"LF", "X-A: 1\nX-B: 2", "\r\nX-A: 1\r\nX-B: 2\r\n"},
      {"bare CR", "X-A: 1\rX-Injected: 1", std::nullopt},
      {"bare CR before CR LF", "X-A: 1\r", std::nullopt},
      {"NUL", Text("X-A: 1\0X-Injected: 1", 21), std::nullopt},
      // The agent is everything after the first colon: "\r\nX-B: 2".
      {"agent with a line break", "X-User-Agent:\r\nX-B: 2", std::nullopt},
      // The same kind of agent stays off the wire: the caller's own line takes its place.
      {"agent behind the caller's agent line", "Accept: text/html\r\nUser-Agent: Foo",
       "\r\nAccept: text/html\r\nUser-Agent: Foo\r\n"},
  };
  MisbehavingServer server;
  server.SetAnswer("/page", {"200 OK", "", kPage});
  ASSERT_TRUE(server.Start());
  for (const Case& c : cases) {
    server.ClearRequests();
    Text headers = c.headers;
    Text responseHeaders;
    const ByteArray body =
        FetchUrl(server.BaseUrl() + "/page", 0, {}, nullptr, nullptr, &headers, &responseHeaders);
    if (!c.sent) {
      ExpectRefusedBeforeTheWire(server, body, responseHeaders, c.name);
      // On refusal, the caller's variable still begins with its own text.
      EXPECT_THAT(headers, ::testing::StartsWith(c.headers)) << c.name;
      continue;
    }
    EXPECT_EQ(body, kPage) << c.name;
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_THAT(requests[0].head, HasSubstr(*c.sent)) << c.name;
    // At most one User-Agent line goes out in any case.
    EXPECT_LE(requests[0].Values("User-Agent").size(), 1u) << c.name;
  }
}

TEST_F(FetchUrlWireTest, CookieListWithALineBreakOrNulSendsNothing) {
  MisbehavingServer server;
  server.SetAnswer("/page", {"200 OK", "", kPage});
  ASSERT_TRUE(server.Start());
  for (const Text& list : {Text("a=1\r\nX-Injected: 1"), Text("a=1\rX-Injected: 1"),
                           Text("a=1\nX-Injected: 1"), Text("a=1\0X-Injected: 1", 18)}) {
    Text cookies = list;
    Text received = "old";
    Text headers;
    Text responseHeaders;
    const ByteArray body = FetchUrl(server.BaseUrl() + "/page", 0, {}, &cookies, &received,
                                    &headers, &responseHeaders);
    ExpectRefusedBeforeTheWire(server, body, responseHeaders, list);
    // Received is emptied and the header block still ends with the Cookie line as the caller gave
    // it.
    EXPECT_EQ(received, "") << list;
    EXPECT_THAT(headers, ::testing::EndsWith("\r\nCookie: " + list)) << list;
  }
}

// A server's Set-Cookie value with a bare CR would otherwise reach the caller's list, and
// from there a request to any other server as a line of its own.
TEST_F(FetchUrlWireTest, ReceivedCookieWithAControlByteStaysOutOfTheList) {
  MisbehavingServer server;
  server.SetAnswer("/set", {"200 OK",
                            "Set-Cookie: evil=1\rX-Injected: 1\r\nSet-Cookie: bell=\a\r\n"
                            "Set-Cookie: good=1\r\n",
                            "set"});
  server.SetAnswer("/show", {"200 OK", "", "show"});
  ASSERT_TRUE(server.Start());
  Text cookies;
  Text received;
  FetchUrl(server.BaseUrl() + "/set", 0, {}, &cookies, &received);
  // The bare CR and the bell byte keep evil and bell out of both lists, so only good=1 is kept and
  // sent on.
  EXPECT_EQ(received, "good=1");
  EXPECT_EQ(cookies, "good=1");
  FetchUrl(server.BaseUrl() + "/show", 0, {}, &cookies);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1].Values("Cookie"), ::testing::ElementsAre("good=1"));
  EXPECT_TRUE(requests[1].Values("X-Injected").empty());
}

// libcurl keeps the host of a Host line on its handle for the cookies of later transfers; the
// cookies that a later request or a later hop sends and stores follow its own address.
TEST_F(FetchUrlWireTest, CallersHostLineTouchesItsOwnRequestOnly) {
  MisbehavingServer server;
  ASSERT_TRUE(server.Start());
  const std::string port = std::to_string(server.Port());
  const std::string numeric = "http://127.0.0.1:" + port;
  const std::string named = "http://localhost:" + port;
  server.SetAnswer("/page", {"200 OK", "", kPage});
  server.SetAnswer("/set", {"200 OK", "Set-Cookie: k=v; Path=/\r\n", "set"});
  server.SetAnswer("/show", {"200 OK", "", "show"});
  server.SetAnswer("/to-named-set", {"302 Found", "Location: " + named + "/set\r\n", ""});
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      // A request with the line, then one without it that sets a cookie.
      {"a later request", {numeric + "/page", named + "/set"}},
      // A request with the line whose redirect to another host sets a cookie.
      {"a later hop", {numeric + "/to-named-set"}},
  };
  for (const auto& [name, urls] : cases) {
    platform::ClearCookiesForTesting();
    Text headers = "Host: 127.0.0.1:" + port;
    FetchUrl(urls[0], 0, {}, nullptr, nullptr, &headers);
    if (urls.size() > 1) FetchUrl(urls[1]);
    server.ClearRequests();
    FetchUrl(named + "/show");
    FetchUrl(numeric + "/show");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u) << name;
    EXPECT_THAT(requests[0].Values("Cookie"), ::testing::ElementsAre("k=v")) << name;
    EXPECT_TRUE(requests[1].Values("Cookie").empty()) << name;
  }
}

// The handle that carried a Host line is dropped with its connection; the kept-alive one of
// the request before stays for the request after.
TEST_F(FetchUrlWireTest, CallersHostLineLeavesTheKeptAliveConnectionAlone) {
  MisbehavingServer server;
  server.SetAnswer("/page", {"200 OK", "", kPage});
  ASSERT_TRUE(server.Start());
  const std::string url = server.BaseUrl() + "/page";
  Text headers = "Host: 127.0.0.1:" + std::to_string(server.Port());
  FetchUrl(url);
  FetchUrl(url, 0, {}, nullptr, nullptr, &headers);
  FetchUrl(url);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].Values("Host"),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(server.Port())});
  // The request with the Host line gets a connection of its own, and the third request is back on
  // the first one.
  EXPECT_NE(requests[1].connection, requests[0].connection);
  EXPECT_EQ(requests[2].connection, requests[0].connection);
}

}  // namespace
}  // namespace web
