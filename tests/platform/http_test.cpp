// The HTTP handles against a raw server on 127.0.0.1: the caller's text that would not go out
// as the caller wrote it sends nothing.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/misbehaving_server.h"

namespace platform {
namespace {

// Defaults that send a plain GET for /page; each case changes one or two fields.
struct Call {
  const char* agent = "Agent/1";
  const char* host = "127.0.0.1";
  const char* verb = "GET";
  const char* path = "/page";
  std::string headers;
};

// Opens the handles, sends and closes them again; whether a usable response came back.
bool Send(const Call& call, int port) {
  // Each handle is opened only if the one before it succeeded, so a failure at any step leaves the
  // later handles null.
  const InternetHandle internet =
      InternetOpen(call.agent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  const InternetHandle connection = internet ? InternetConnect(internet, call.host, port, nullptr,
                                                               nullptr, INTERNET_SERVICE_HTTP, 0, 0)
                                             : nullptr;
  const InternetHandle request = connection
                                     ? HttpOpenRequest(connection, call.verb, call.path, "HTTP/1.1",
                                                       nullptr, nullptr, INTERNET_FLAG_RELOAD, 0)
                                     : nullptr;
  const bool sent =
      request && HttpSendRequest(request, call.headers.data(),
                                 static_cast<uint32_t>(call.headers.size()), nullptr, 0);
  // Closes the handles in reverse order of opening and skips null ones.
  for (const InternetHandle handle : {request, connection, internet}) {
    if (handle) InternetCloseHandle(handle);
  }
  return sent;
}

// Each case must either reach the server as exactly one request with no X-Injected header, or fail
// with its error code and send nothing. RequestError gives 0 after a successful send.
TEST(HttpTest, CallersTextThatWouldBreakALineSendsNothing) {
  struct Case {
    const char* name;
    Call call;
    uint32_t error;  // 0: sent
  };
  // Builds a Call from the defaults with one change applied.
  const auto with = [](void (*change)(Call&)) {
    Call call;
    change(call);
    return call;
  };
  const std::vector<Case> cases = {
      {"as written", {}, 0},
      {"agent with CR LF", with([](Call& c) { c.agent = "a\r\nX-Injected: 1"; }),
       ERROR_HTTP_INVALID_HEADER},
      {"agent with a bare CR", with([](Call& c) { c.agent = "a\rX-Injected: 1"; }),
       ERROR_HTTP_INVALID_HEADER},
      {"agent with a LF", with([](Call& c) { c.agent = "a\nX-Injected: 1"; }),
       ERROR_HTTP_INVALID_HEADER},
      // libcurl sends no agent of its own beside the caller's line.
      {"agent beside the caller's agent line", with([](Call& c) {
         // With the caller's own User-Agent header given, the faulty agent must not stop the send,
         // and no X-Injected header may arrive.
         c.agent = "a\r\nX-Injected: 1";
         c.headers = "User-Agent: b";
       }),
       0},
      {"header line with a bare CR", with([](Call& c) { c.headers = "X-A: 1\rX-Injected: 1"; }),
       ERROR_HTTP_INVALID_HEADER},
      {"header line with a NUL",
       with([](Call& c) { c.headers = std::string("X-A: 1\0X-Injected: 1", 21); }),
       ERROR_HTTP_INVALID_HEADER},
      {"host with a line break", with([](Call& c) { c.host = "127.0.0.1\r\nX-Injected: 1"; }),
       ERROR_INVALID_PARAMETER},
      {"verb with a line break", with([](Call& c) { c.verb = "GET\r\nX-Injected: 1"; }),
       ERROR_INVALID_PARAMETER},
      {"path with a bare CR", with([](Call& c) { c.path = "/page\rX-Injected: 1"; }),
       ERROR_INVALID_PARAMETER},
  };
  // The server answers /page with 200 and records each request, so a case that sends nothing
  // leaves the list empty.
  test_support::MisbehavingServer server;
  server.SetAnswer("/page", {"200 OK", "", "page"});
  ASSERT_TRUE(server.Start());
  for (const Case& c : cases) {
    // Cleared for each case, so the count belongs to that case alone.
    server.ClearRequests();
    EXPECT_EQ(Send(c.call, server.Port()), c.error == 0) << c.name;
    EXPECT_EQ(RequestError(), c.error) << c.name;
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), c.error == 0 ? 1u : 0u) << c.name;
    if (!requests.empty()) {
      // An X-Injected value would mean the caller's text was split into an extra header line.
      EXPECT_TRUE(requests[0].Values("X-Injected").empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace platform
