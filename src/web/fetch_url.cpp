#include "web/fetch_url.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/http.h"
#include "platform/text.h"
#include "web/cookies.h"
#include "web/url_parts.h"

namespace web {
namespace {

using platform::InternetHandle;

const Text kDefaultUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
const Text kCrLf = "\r\n";
const std::array<const char*, 3> kVerbs = {"GET", "POST", "HEAD"};
constexpr int32_t kPost = 1;
constexpr int32_t kHead = 2;
constexpr uint32_t kReadBufferSize = 1024;
constexpr uint32_t kHeaderBufferSize = 5000;

bool IsSecure(const Text& url) {
  return url.size() >= 5 && platform::ToLowerAscii(url.substr(0, 5)) == "https";
}

Text ChooseAgent(const Text& requestHeaders) {
  if (platform::TextFind(requestHeaders, "User-Agent:", 1, true) == -1) return kDefaultUserAgent;
  const Text agent = platform::TrimSpaces(TextBetween(requestHeaders, "User-Agent:", kCrLf));
  // Covers a marker in another case, an agent line without CR LF, and a blank value.
  return agent.empty() ? TextAfterColon(requestHeaders) : agent;
}

InternetHandle OpenInternet(const Text& agent, const Text& proxy, bool secure) {
  const char* agentOrNull = agent.empty() ? nullptr : agent.c_str();
  if (proxy.empty()) {
    return platform::InternetOpen(agentOrNull, platform::INTERNET_OPEN_TYPE_DIRECT, nullptr,
                                  nullptr, 0);
  }
  // "http=" limits the proxy to plain HTTP; an empty bypass list lets no host go around it.
  const Text proxyText = secure ? proxy : "http=" + proxy;
  return platform::InternetOpen(agentOrNull, platform::INTERNET_OPEN_TYPE_PROXY, proxyText.c_str(),
                                "", 0);
}

uint32_t RequestFlags(bool cookiesGiven, bool noRedirect, bool secure) {
  uint32_t flags = platform::INTERNET_FLAG_RELOAD | platform::INTERNET_FLAG_NEED_FILE;
  if (cookiesGiven) flags |= platform::INTERNET_FLAG_NO_COOKIES;
  if (noRedirect) flags |= platform::INTERNET_FLAG_NO_AUTO_REDIRECT;
  flags |=
      secure ? platform::INTERNET_FLAG_SECURE : platform::INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
  return flags;
}

void AddLineUnlessPresent(Text& headers, const Text& marker, const Text& line) {
  if (platform::TextFind(headers, marker) == -1) headers += kCrLf + line;
}

void CompleteHeaderBlock(Text& headers, const Text& url, const Text& cookieList) {
  if (headers.empty()) {
    headers = "Accept: */*";
  } else {
    AddLineUnlessPresent(headers, "Accept:", "Accept: */*");
  }
  AddLineUnlessPresent(headers, "Referer:", "Referer: " + url);
  AddLineUnlessPresent(headers, "Accept-Language:", "Accept-Language: zh-cn");
  AddLineUnlessPresent(headers, "Content-Type:", "Content-Type: application/x-www-form-urlencoded");
  if (!cookieList.empty()) headers += kCrLf + "Cookie: " + cookieList;
}

// A line break in text that goes on one header line would forge lines of its own; a NUL would
// cut the text short.
bool BreaksLine(const Text& text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != Text::npos;
}

// libcurl's jar and browsers refuse a cookie that holds a control byte other than tab.
bool HoldsControlByte(const Text& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

// A cookie list that would break its Cookie line is not sent: the request then ends as one
// whose send failed.
void Send(InternetHandle request, int32_t method, const Text& headers, const Text& cookieList,
          const Text& postText, ByteArray& postData) {
  const bool posts = method == kPost || method == kHead;
  if (posts && postData.empty()) postData = postText;
  if (BreaksLine(cookieList)) {
    platform::SetRequestError(platform::ERROR_HTTP_INVALID_HEADER);
    return;
  }
  const bool withBody = posts && !postData.empty();
  platform::HttpSendRequest(request, headers.c_str(), static_cast<uint32_t>(headers.size()),
                            withBody ? postData.data() : nullptr,
                            withBody ? static_cast<uint32_t>(postData.size()) : 0);
}

ByteArray ReadBody(InternetHandle request) {
  ByteArray body;
  std::array<char, kReadBufferSize> buffer{};
  for (;;) {
    uint32_t count = 0;
    platform::InternetReadFile(request, buffer.data(), kReadBufferSize, &count);
    if (count == 0) return body;
    body.append(buffer.data(), std::min(count, kReadBufferSize));
  }
}

// The raw block of the final response; 5000 spaces when there is none or it does not fit.
Text ReadResponseHeaders(InternetHandle request) {
  Text headers(kHeaderBufferSize, ' ');
  uint32_t length = kHeaderBufferSize;
  platform::HttpQueryInfo(request, platform::HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length,
                          nullptr);
  headers.resize(std::min(headers.find('\0'), headers.size()));
  return platform::ReplaceSubtext(headers, "Set-Cookie", "Set-Cookie", true);
}

// The name=value parts of the Set-Cookie lines, attributes cut off, joined by "; "; a part
// that holds a control byte is left out, lest it reach a header line of a later request.
Text CollectReceivedCookies(const Text& responseHeaders) {
  Text received;
  for (const Text& line : platform::SplitText(responseHeaders, kCrLf)) {
    if (platform::TextFind(line, "Set-Cookie") == -1) continue;
    const Text part = platform::TextFind(line, ";") != -1
                          ? TextBetween(line, "Set-Cookie:", ";")
                          : platform::ReplaceSubtext(line, "Set-Cookie:", "", true);
    const Text pair = platform::TrimSpaces(part);
    if (!HoldsControlByte(pair)) received += pair + "; ";
  }
  return received.size() < 2 ? Text() : received.substr(0, received.size() - 2);
}

}  // namespace

ByteArray FetchUrl(const Text& url, int32_t method, const Text& postText, Text* cookies,
                   Text* receivedCookies, Text* requestHeaders, Text* responseHeaders,
                   bool noRedirect, ByteArray* postData, const Text& proxy) {
  // The address goes into the Referer line, the object path and the host.
  if (BreaksLine(url)) {
    platform::SetRequestError(platform::ERROR_INTERNET_INVALID_URL);
    return {};
  }
  if (method < 0 || method > kHead) method = 0;
  const bool secure = IsSecure(url);

  Text ownRequestHeaders;
  Text& headers = requestHeaders ? *requestHeaders : ownRequestHeaders;
  const InternetHandle internet = OpenInternet(ChooseAgent(headers), proxy, secure);
  if (!internet) return {};
  const InternetHandle connection =
      platform::InternetConnect(internet, UrlHost(url).c_str(), UrlPort(url), nullptr, nullptr,
                                platform::INTERNET_SERVICE_HTTP, 0, 0);
  if (!connection) {
    platform::InternetCloseHandle(internet);
    return {};
  }
  const InternetHandle request = platform::HttpOpenRequest(
      connection, kVerbs[method], UrlPath(url).c_str(), "HTTP/1.1", nullptr, nullptr,
      RequestFlags(cookies != nullptr, noRedirect, secure), 0);
  if (!request) {
    platform::InternetCloseHandle(connection);
    platform::InternetCloseHandle(internet);
    return {};
  }

  const Text noCookies;
  const Text& cookieList = cookies ? *cookies : noCookies;
  CompleteHeaderBlock(headers, url, cookieList);
  ByteArray ownPostData;
  Send(request, method, headers, cookieList, postText, postData ? *postData : ownPostData);
  ByteArray body = ReadBody(request);
  Text ownResponseHeaders;
  Text& response = responseHeaders ? *responseHeaders : ownResponseHeaders;
  response = ReadResponseHeaders(request);
  platform::InternetCloseHandle(request);
  platform::InternetCloseHandle(connection);
  platform::InternetCloseHandle(internet);

  Text ownReceivedCookies;
  Text& received = receivedCookies ? *receivedCookies : ownReceivedCookies;
  received = CollectReceivedCookies(response);
  if (cookies) MergeCookies(*cookies, received);
  return body;
}

}  // namespace web
