// The HTTP handles over libcurl. Handles only hold settings; the send runs the whole exchange
// on a pooled easy handle (so its connections stay alive for the next request), or on one of
// its own for a caller's Host line, and keeps the final response for the reads and the header
// query. Cookies live in one process-wide libcurl jar that the easy handles share.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http.h"

namespace platform {
namespace {

constexpr long kMaxRedirects = 10;
constexpr std::chrono::seconds kConnectTimeout{60};
constexpr std::chrono::seconds kStallTimeout{30};
constexpr size_t kMaxIdleHandles = 16;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using CurlMulti = std::unique_ptr<CURLM, MultiDeleter>;

// An easy handle with the multi handle that runs its transfers and keeps its connections
// alive between them. The easy handle is attached only during a transfer.
struct Transfer {
  CurlEasy easy;
  CurlMulti multi;
  // libcurl 7.88 keeps the host of a caller's Host line on the easy handle as the host of the
  // cookies that every later transfer on it sends and stores: such a handle is made for the
  // line, serves no hop without it and goes back to no pool.
  bool carriedHostLine = false;
};

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, UrlDeleter>;

struct ShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using CurlShare = std::unique_ptr<CURLSH, ShareDeleter>;

std::atomic<int64_t> connectTimeoutSeconds{kConnectTimeout.count()};
std::atomic<int64_t> stallTimeoutSeconds{kStallTimeout.count()};

std::mutex trustMutex;
std::string trustedCertificatesPath;  // guarded by trustMutex; empty: the system's store

std::string TrustedCertificatesPath() {
  std::lock_guard lock(trustMutex);
  return trustedCertificatesPath;
}

bool HoldsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

std::string_view Trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == text.npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

std::string OrEmpty(const char* text) { return text ? text : ""; }

// Settings of the internet handle, copied into each connection and request so that the
// handles may be closed in any order.
struct Session : InternetObject {
  std::string agent;
  uint32_t accessType = INTERNET_OPEN_TYPE_DIRECT;
  std::string proxy;
  std::string proxyBypass;
};

struct Connection : InternetObject {
  Session session;
  std::string host;
  int32_t port = 0;
};

// What arrived for one send: the header block of the latest response and its body, and how
// the transfer ended.
struct Response {
  bool followRedirects = false;
  bool stopAfterHeaders = false;
  bool usable = false;
  uint32_t error = 0;
  std::string headers;
  bool headersComplete = false;
  bool redirectPending = false;
  bool hasLocation = false;
  std::string location;
  long status = 0;
  std::string body;
  size_t readPosition = 0;

  void AddHeaderLine(std::string_view line);
  // Forgets the last hop's response, so that what arrives next is this hop's alone.
  void StartHop();
  bool NothingArrived() const { return headers.empty() && body.empty(); }
  // A final response whose header block arrived, and that is not to be followed.
  bool Final() const { return headersComplete && status >= 200 && !redirectPending; }
};

struct Request : InternetObject {
  Connection connection;
  std::string verb;
  std::string path;
  std::string version;
  uint32_t flags = 0;
  Response response;
};

// The statuses that send the request on to the Location; any other answer stands as it is.
bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void Response::StartHop() {
  headers.clear();
  body.clear();
  headersComplete = redirectPending = hasLocation = false;
  location.clear();
  status = 0;
}

void Response::AddHeaderLine(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    // A new response (after an interim one) replaces what came before.
    StartHop();
    const size_t space = line.find(' ');
    status = space == line.npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
  } else if (headersComplete) {
    return;  // trailers of a chunked body
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    headersComplete = true;
    redirectPending = followRedirects && hasLocation && IsRedirect(status);
  } else if (!hasLocation && StartsWithIgnoringCase(line, "Location:")) {
    // As libcurl reads it: the first Location line with a value names the next hop.
    location = Trimmed(line.substr(std::strlen("Location:")));
    hasLocation = !location.empty();
  }
  headers.append(line).append("\r\n");
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<Response*>(user);
  response->AddHeaderLine(std::string_view(data, size * count));
  // libcurl would wait for the body that the length announces; a short count ends the
  // transfer.
  if (response->stopAfterHeaders && response->headersComplete && response->status >= 200) {
    return 0;
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* response) {
  static_cast<Response*>(response)->body.append(data, size * count);
  return size * count;
}

// How long a transfer checks its socket without sleeping before it waits for the kernel to
// wake it. An answer from a nearby server often comes within this time, and a thread woken
// from sleep starts only after the scheduler has got to it, which on a virtual machine can
// take longer than the answer itself. A far server's answer takes milliseconds, so the checks
// cost it a small share of one core.
constexpr std::chrono::microseconds kBusyWait{200};
constexpr int kSleepingWaitMs = 1000;

// Runs the transfer to its end, as curl_easy_perform would.
CURLcode Run(Transfer& transfer) {
  CURLM* multi = transfer.multi.get();
  if (curl_multi_add_handle(multi, transfer.easy.get()) != CURLM_OK) return CURLE_FAILED_INIT;
  const auto busyUntil = std::chrono::steady_clock::now() + kBusyWait;
  CURLMcode status = CURLM_OK;
  for (int running = 1; status == CURLM_OK;) {
    status = curl_multi_perform(multi, &running);
    if (status != CURLM_OK || running == 0) break;
    const bool busy = std::chrono::steady_clock::now() < busyUntil;
    status = curl_multi_poll(multi, nullptr, 0, busy ? 0 : kSleepingWaitMs, nullptr);
  }
  CURLcode result = status == CURLM_OK ? CURLE_OK : CURLE_RECV_ERROR;
  int left = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  curl_multi_remove_handle(multi, transfer.easy.get());
  return result;
}

// The process-wide cookie jar: one libcurl share that the easy handles of requests with
// cookies join, each reading and adding to it under the share's lock while it runs. A handle
// of the jar's own empties it.
class CookieJar {
 public:
  CookieJar() : share_(curl_share_init()) {
    if (!share_) return;
    curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &CookieJar::Lock);
    curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &CookieJar::Unlock);
    curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    keeper_.reset(curl_easy_init());
    if (keeper_) curl_easy_setopt(keeper_.get(), CURLOPT_SHARE, share_.get());
  }

  // The easy handle keeps its cookies in the jar from its next transfer on: it sends those
  // that match and stores those it receives.
  void Join(CURL* easy) const {
    curl_easy_setopt(easy, CURLOPT_SHARE, share_.get());
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the engine, no file
  }

  void Clear() {
    std::lock_guard lock(keeperMutex_);
    if (keeper_) curl_easy_setopt(keeper_.get(), CURLOPT_COOKIELIST, "ALL");
  }

 private:
  static void Lock(CURL* /*easy*/, curl_lock_data data, curl_lock_access /*access*/, void* jar) {
    static_cast<CookieJar*>(jar)->locks_.at(data).lock();
  }
  static void Unlock(CURL* /*easy*/, curl_lock_data data, void* jar) {
    static_cast<CookieJar*>(jar)->locks_.at(data).unlock();
  }

  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;  // one per kind of data that libcurl locks
  CurlShare share_;
  std::mutex keeperMutex_;
  CurlEasy keeper_;  // guarded by keeperMutex_
};

// Transfers waiting for the next request; each keeps its live connections. They are never
// reset (libcurl 7.88 loses the cookie engine's file list on a reset), so every request sets
// each option that varies.
class EasyPool {
 public:
  // The handles join the jar, when there is one.
  explicit EasyPool(const CookieJar* jar) : jar_(jar) {}

  std::optional<Transfer> Take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Transfer transfer = std::move(idle_.back());
        idle_.pop_back();
        return transfer;
      }
    }
    return Fresh();
  }

  // A new handle set up as the pool's are, with no connection yet.
  std::optional<Transfer> Fresh() const {
    Transfer transfer{CurlEasy(curl_easy_init()), CurlMulti(curl_multi_init())};
    if (!transfer.easy || !transfer.multi) return std::nullopt;
    CURL* curl = transfer.easy.get();
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The object path goes out as the caller wrote it, dot segments included.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Requests run on several threads at once: no signals (SIGPIPE handling, alarm-based
    // name look-up time-outs), which are process-wide.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed hop by hop in RunHops, each hop with its own proxy.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    if (jar_) jar_->Join(curl);
    return transfer;
  }

  void Give(Transfer transfer) {
    if (transfer.carriedHostLine) return;  // dropped, with its connections
    // The header list and the response die with the request.
    curl_easy_setopt(transfer.easy.get(), CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(transfer.easy.get(), CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(transfer.easy.get(), CURLOPT_WRITEDATA, nullptr);
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleHandles) idle_.push_back(std::move(transfer));
  }

 private:
  const CookieJar* const jar_;
  std::mutex mutex_;
  std::vector<Transfer> idle_;  // guarded by mutex_
};

// The system's trust store as libcurl was built to find it, unless a test chose its own.
void ConfigureTrust(CURL* curl) {
  const std::string trusted = TrustedCertificatesPath();
  if (!trusted.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, trusted.c_str());
    return;
  }
  // Asking libcurl builds its whole version report (every library's version) each time.
  static const curl_version_info_data* const version = curl_version_info(CURLVERSION_NOW);
  curl_easy_setopt(curl, CURLOPT_CAINFO, version->cainfo);
  curl_easy_setopt(curl, CURLOPT_CAPATH, version->capath);
}

// Bytes that cannot stand in a request line, percent-encoded as WinINet does by default.
std::string EncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

bool IsHostName(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

std::vector<std::string_view> ListEntries(std::string_view list) {
  std::vector<std::string_view> entries;
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = std::min(list.find_first_of("; \t", start), list.size());
    if (end > start) entries.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// The proxy that WinINet's list form names for this scheme: a "scheme=server" entry first,
// else a bare server; none means a direct connection.
std::optional<std::string> ProxyFor(std::string_view list, bool secure) {
  const std::string_view scheme = secure ? "https" : "http";
  std::optional<std::string_view> specific;
  std::optional<std::string_view> bare;
  for (const std::string_view entry : ListEntries(list)) {
    const size_t equals = entry.find('=');
    if (equals == entry.npos) {
      if (!bare) bare = entry;
    } else if (!specific && StartsWithIgnoringCase(entry, scheme) && equals == scheme.size()) {
      specific = entry.substr(equals + 1);
    }
  }
  const std::optional<std::string_view> server = specific ? specific : bare;
  if (!server || server->empty()) return std::nullopt;
  return server->find("://") == server->npos ? "http://" + std::string(*server)
                                             : std::string(*server);
}

std::string NoProxyList(std::string_view bypass) {
  std::string hosts;
  for (const std::string_view entry : ListEntries(bypass)) {
    if (entry == "<local>") continue;  // libcurl has no such pattern
    if (!hosts.empty()) hosts += ',';
    hosts += entry;
  }
  return hosts;
}

// libcurl reads "Name:" with a blank value as an order to drop its own line of that name and
// sends nothing; "Name;" is how it is told to send the line with its empty value.
std::string AsSent(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == 0 || colon == line.npos || line.find_first_not_of(" \t", colon + 1) != line.npos) {
    return std::string(line);
  }
  return std::string(line.substr(0, colon)) + ';';
}

using Lines = std::vector<std::string_view>;

// The caller's header lines as they go out; none when a line would not go out as the caller
// wrote it. A block breaks at CR LF and at LF, never at a bare CR, which some servers take for
// the end of a line and others do not, so a line may hold no CR (nor a NUL, which would cut it
// short). Lines go without leading blanks, which would make a line read as the continuation of
// the one before it; empty ones are dropped.
std::optional<Lines> CallerLines(std::string_view block) {
  Lines lines;
  size_t start = 0;
  while (start < block.size()) {
    const size_t end = std::min(block.find('\n', start), block.size());
    std::string_view line = block.substr(start, end - start);
    if (end < block.size() && line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_of(std::string_view("\r\0", 2)) != line.npos) return std::nullopt;
    const size_t text = line.find_first_not_of(" \t");
    if (text != line.npos) lines.push_back(line.substr(text));
    start = end + 1;
  }
  return lines;
}

// One request of a redirect chain: where it goes and what it sends.
struct Hop {
  std::string url;
  bool secure = false;
  std::string host;
  long port = 0;
  std::string verb;
  std::string_view body;
};

// The line's name as libcurl reads it: before the colon, or before the semicolon that
// stands for an empty value.
bool IsHeaderNamed(std::string_view line, std::string_view name) {
  return line.size() > name.size() && StartsWithIgnoringCase(line, name) &&
         (line[name.size()] == ':' || line[name.size()] == ';');
}

bool HoldsLineNamed(const Lines& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(),
                     [name](std::string_view line) { return IsHeaderNamed(line, name); });
}

// libcurl sends the agent only when no line of the caller's names one; then it must stay one
// line.
bool AgentBreaksLine(std::string_view agent, const Lines& lines) {
  return HoldsLineBreak(agent) && !HoldsLineNamed(lines, "User-Agent");
}

// libcurl's rule for the caller's lines on a redirect: its Host line goes to the first host
// only; its Cookie and Authorization lines to the first host, port and scheme only.
bool SentOnHop(std::string_view line, const Hop& first, const Hop& hop) {
  const bool sameHost = EqualIgnoringCase(hop.host, first.host);
  if (IsHeaderNamed(line, "Host")) return sameHost;
  if (IsHeaderNamed(line, "Cookie") || IsHeaderNamed(line, "Authorization")) {
    return sameHost && hop.port == first.port && hop.secure == first.secure;
  }
  return true;
}

bool SendsHostLine(const Lines& lines, const Hop& first, const Hop& hop) {
  return std::any_of(lines.begin(), lines.end(), [&](std::string_view line) {
    return IsHeaderNamed(line, "Host") && SentOnHop(line, first, hop);
  });
}

// The caller's lines for this hop, then empty entries that keep libcurl from adding its own.
// With cookiePairs, the pairs of the caller's Cookie lines go there instead, joined by "; ":
// libcurl puts them behind the jar's cookies on one line, where a Cookie line in the list
// would have it send the jar's on a line of their own.
CurlList HeaderList(const Lines& lines, const Hop& first, const Hop& hop,
                    std::string* cookiePairs) {
  curl_slist* list = nullptr;
  auto append = [&list](const std::string& line) {
    if (curl_slist* longer = curl_slist_append(list, line.c_str())) list = longer;
  };
  for (const std::string_view line : lines) {
    if (!SentOnHop(line, first, hop)) continue;
    if (cookiePairs && IsHeaderNamed(line, "Cookie")) {
      const std::string_view pairs = Trimmed(line.substr(std::strlen("Cookie:")));
      if (pairs.empty()) continue;
      if (!cookiePairs->empty()) *cookiePairs += "; ";
      *cookiePairs += pairs;
    } else {
      append(AsSent(line));
    }
  }
  for (const char* own : {"Accept:", "Expect:", "Content-Type:", "Proxy-Connection:"}) {
    append(own);
  }
  return CurlList(list);
}

std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

// Where a redirect leads, resolved against the hop that answered it as libcurl's own
// following resolves it; nothing when the address does not parse.
std::optional<Hop> RedirectTarget(const Hop& hop, const std::string& location) {
  const CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, hop.url.c_str(), CURLU_PATH_AS_IS) ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS)) {
    return std::nullopt;
  }
  const auto address = UrlPart(url.get(), CURLUPART_URL);
  const auto scheme = UrlPart(url.get(), CURLUPART_SCHEME);
  const auto host = UrlPart(url.get(), CURLUPART_HOST);
  const auto port = UrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!address || !scheme || !host || !port) return std::nullopt;
  const bool secure = EqualIgnoringCase(*scheme, "https");
  if (!secure && !EqualIgnoringCase(*scheme, "http")) return std::nullopt;
  return Hop{*address, secure, *host, std::atol(port->c_str()), hop.verb, hop.body};
}

// The hop a redirect leads to, or nothing when it may not be followed: never from https down
// to http, from http up to https only when asked.
std::optional<Hop> NextHop(const Hop& hop, const Response& response, uint32_t flags) {
  std::optional<Hop> next = RedirectTarget(hop, response.location);
  if (!next) return std::nullopt;
  const bool upAllowed =
      (flags & (INTERNET_FLAG_SECURE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS)) != 0;
  if (next->secure ? !upAllowed : hop.secure) return std::nullopt;
  // As libcurl does by default: after 301, 302 and 303 a request with a body goes again
  // without it, a POST as a GET; any other verb stays.
  const long status = response.status;
  if ((status == 301 || status == 302 || status == 303) &&
      (next->verb == "POST" || !next->body.empty())) {
    if (next->verb == "POST") next->verb = "GET";
    next->body = {};
  }
  return next;
}

// How a transfer that libcurl ended in result failed, as WinINet tells it.
uint32_t ErrorOf(CURLcode result) {
  switch (result) {
    case CURLE_OK:
      return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    default:  // the connection broke off: a body cut short, a reset, nothing at all
      return ERROR_INTERNET_CONNECTION_RESET;
  }
}

// A transfer that died this way on a reused connection may have met one that the server had
// already closed.
bool ConnectionDied(CURLcode result) {
  return result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING;
}

bool ConnectedAfresh(CURL* curl) {
  long connects = 0;
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
  return connects > 0;
}

// The error of a request whose last hop ended in result.
uint32_t Outcome(CURLcode result, const Response& response) {
  if (!response.Final())
    return result == CURLE_OK ? ERROR_HTTP_INVALID_SERVER_RESPONSE : ErrorOf(result);
  // A HEAD with a body ends its own transfer once the headers are in.
  return response.stopAfterHeaders ? 0 : ErrorOf(result);
}

// A handle refused for what the caller passed.
InternetHandle Refused() {
  SetRequestError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

// Runs before the pools and the jar are made.
struct GlobalInit {
  GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

class CurlImplementation final : public Internet {
 public:
  InternetHandle Open(const char* agent, uint32_t accessType, const char* proxy,
                      const char* proxyBypass, uint32_t /*flags*/) override {
    if (accessType != INTERNET_OPEN_TYPE_DIRECT && accessType != INTERNET_OPEN_TYPE_PROXY) {
      return Refused();
    }
    if (accessType == INTERNET_OPEN_TYPE_PROXY && OrEmpty(proxy).empty()) return Refused();
    auto session = std::make_unique<Session>();
    session->agent = OrEmpty(agent);
    session->accessType = accessType;
    if (accessType == INTERNET_OPEN_TYPE_PROXY) {
      session->proxy = OrEmpty(proxy);
      session->proxyBypass = OrEmpty(proxyBypass);
    }
    return session.release();
  }

  InternetHandle Connect(InternetHandle internet, const char* serverName, int32_t port,
                         const char* /*userName*/, const char* /*password*/, uint32_t service,
                         uint32_t /*flags*/, uintptr_t /*context*/) override {
    const auto* session = dynamic_cast<const Session*>(internet);
    if (!session || !serverName || service != INTERNET_SERVICE_HTTP) return Refused();
    if (HoldsLineBreak(serverName)) return Refused();
    auto connection = std::make_unique<Connection>();
    connection->session = *session;
    connection->host = serverName;
    connection->port = port;
    return connection.release();
  }

  InternetHandle OpenRequest(InternetHandle connection, const char* verb, const char* objectName,
                             const char* version, const char* /*referrer*/,
                             const char* const* /*acceptTypes*/, uint32_t flags,
                             uintptr_t /*context*/) override {
    const auto* target = dynamic_cast<const Connection*>(connection);
    if (!target) return Refused();
    auto request = std::make_unique<Request>();
    request->connection = *target;
    request->verb = verb && *verb ? verb : "GET";
    request->path = objectName && *objectName ? objectName : "/";
    request->version = version && *version ? version : "HTTP/1.1";
    request->flags = flags;
    if (HoldsLineBreak(request->path) ||
        request->verb.find_first_of("\r\n \t") != std::string::npos) {
      return Refused();
    }
    return request.release();
  }

  bool SendRequest(InternetHandle handle, const char* headers, uint32_t headersLength,
                   const void* body, uint32_t bodyLength) override {
    auto* request = dynamic_cast<Request*>(handle);
    if (!request) {
      SetRequestError(ERROR_INVALID_PARAMETER);
      return false;
    }
    std::string_view block;
    if (headers) {
      block = headersLength == UINT32_MAX ? std::string_view(headers)
                                          : std::string_view(headers, headersLength);
    }
    const std::string_view bodyBytes =
        body ? std::string_view(static_cast<const char*>(body), bodyLength) : std::string_view();
    Response& response = request->response;
    response = Response{};
    const std::optional<Lines> lines = CallerLines(block);
    if (!lines || AgentBreaksLine(request->connection.session.agent, *lines)) {
      SetRequestError(ERROR_HTTP_INVALID_HEADER);
      return false;
    }
    const uint32_t error = Perform(*request, *lines, bodyBytes);
    // A final response whose body broke off is kept: its headers and the bytes that came.
    const bool usable = response.Final();
    if (!usable) response = Response{};
    response.usable = usable;
    response.error = error;
    SetRequestError(error);
    return usable;
  }

  // As WinINet's does, the read that finds the end of a body that broke off fails.
  bool ReadFile(InternetHandle handle, void* buffer, uint32_t bytesToRead,
                uint32_t* bytesRead) override {
    if (!bytesRead) return false;
    *bytesRead = 0;
    auto* request = dynamic_cast<Request*>(handle);
    if (!request || !request->response.usable || !buffer) return false;
    Response& response = request->response;
    const size_t count =
        std::min<size_t>(bytesToRead, response.body.size() - response.readPosition);
    std::memcpy(buffer, response.body.data() + response.readPosition, count);
    response.readPosition += count;
    *bytesRead = static_cast<uint32_t>(count);
    return count > 0 || response.error == 0;
  }

  bool QueryInfo(InternetHandle handle, uint32_t infoLevel, void* buffer, uint32_t* bufferLength,
                 uint32_t* /*index*/) override {
    const auto* request = dynamic_cast<const Request*>(handle);
    if (!request || !bufferLength || infoLevel != HTTP_QUERY_RAW_HEADERS_CRLF) return false;
    const Response& response = request->response;
    if (!response.usable || !response.headersComplete) return false;
    const size_t needed = response.headers.size() + 1;
    if (!buffer || *bufferLength < needed) {
      *bufferLength = static_cast<uint32_t>(needed);
      return false;
    }
    std::memcpy(buffer, response.headers.c_str(), needed);
    *bufferLength = static_cast<uint32_t>(response.headers.size());
    return true;
  }

  bool CloseHandle(InternetHandle handle) override {
    if (!handle) return false;
    delete handle;
    return true;
  }

  void ClearCookies() { jar_.Clear(); }

 private:
  // Runs the whole exchange; the request's error, 0 when its final response arrived whole.
  uint32_t Perform(Request& request, const Lines& lines, std::string_view body) {
    const Connection& target = request.connection;
    if (!IsHostName(target.host)) return ERROR_INTERNET_NAME_NOT_RESOLVED;
    if (target.port < 0 || target.port > 65535) return ERROR_INTERNET_INVALID_URL;
    const bool secure = (request.flags & INTERNET_FLAG_SECURE) != 0;
    const bool cookies = (request.flags & INTERNET_FLAG_NO_COOKIES) == 0;
    EasyPool& pool = cookies ? jarPool_ : plainPool_;
    Response& response = request.response;
    // libcurl sends no body with its own HEAD, so a HEAD with a body goes as a custom verb
    // that ends at the headers; without a way to read the hops, it follows no redirect.
    response.stopAfterHeaders = request.verb == "HEAD" && !body.empty();
    const uint32_t flags =
        request.flags | (response.stopAfterHeaders ? INTERNET_FLAG_NO_AUTO_REDIRECT : 0);
    response.followRedirects = (flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
    const int32_t port = target.port ? target.port : (secure ? 443 : 80);
    const Hop first{std::string(secure ? "https://" : "http://") + target.host + ":" +
                        std::to_string(port) + EncodePath(request.path),
                    secure,
                    target.host,
                    port,
                    request.verb,
                    body};
    CurlList headerList;  // the current hop's, in use until the transfer is given back
    std::optional<Transfer> transfer;
    const uint32_t error =
        RunHops(pool, transfer, request, lines, first, flags, cookies, headerList);
    if (transfer) pool.Give(std::move(*transfer));
    return error;
  }

  // A handle set up with what stays the same along the request's hops: one from the pool, or a
  // new one for a hop with the caller's Host line, which would cost the pool's handle its
  // kept-alive connections.
  static std::optional<Transfer> TakeFor(EasyPool& pool, Request& request, bool sendsHost) {
    std::optional<Transfer> transfer = sendsHost ? pool.Fresh() : pool.Take();
    if (!transfer) return transfer;
    transfer->carriedHostLine = sendsHost;
    CURL* curl = transfer->easy.get();
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                     request.version == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    const std::string& agent = request.connection.session.agent;
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.empty() ? nullptr : agent.c_str());
    ConfigureTrust(curl);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &request.response);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request.response);
    return transfer;
  }

  // libcurl's own following would keep the first hop's proxy for the whole chain; here each
  // hop goes through the proxy that the list names for its own scheme. The hops share one
  // easy handle and its connections while they all carry the caller's Host line or none
  // does; where that changes, the handle is given back (the pool drops one that carried it).
  static uint32_t RunHops(EasyPool& pool, std::optional<Transfer>& transfer, Request& request,
                          const Lines& lines, const Hop& first, uint32_t flags, bool cookies,
                          CurlList& headerList) {
    Response& response = request.response;
    Hop hop = first;
    for (long followed = 0;; ++followed) {
      const bool sendsHost = SendsHostLine(lines, first, hop);
      if (transfer && transfer->carriedHostLine != sendsHost) {
        pool.Give(std::move(*transfer));
        transfer.reset();
      }
      if (!transfer) transfer = TakeFor(pool, request, sendsHost);
      if (!transfer) return ERROR_INTERNET_INTERNAL_ERROR;
      CURL* curl = transfer->easy.get();
      std::string cookiePairs;
      CurlList hopHeaders = HeaderList(lines, first, hop, cookies ? &cookiePairs : nullptr);
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, hopHeaders.get());
      // Set on every hop: a pooled handle still holds the pairs of its last request.
      curl_easy_setopt(curl, CURLOPT_COOKIE, cookiePairs.empty() ? nullptr : cookiePairs.c_str());
      headerList = std::move(hopHeaders);
      curl_easy_setopt(curl, CURLOPT_URL, hop.url.c_str());
      ConfigureMethod(curl, hop.verb, hop.body);
      ConfigureProxy(curl, request.connection.session, hop.secure);
      const CURLcode result = RunOnLiveConnection(*transfer, response);
      if (!response.redirectPending) return Outcome(result, response);
      if (result != CURLE_OK) return ErrorOf(result);
      if (followed == kMaxRedirects) return ERROR_HTTP_REDIRECT_FAILED;
      std::optional<Hop> next = NextHop(hop, response, flags);
      if (!next) return ERROR_HTTP_REDIRECT_FAILED;
      hop = std::move(*next);
    }
  }

  // libcurl takes a request again on a fresh connection when the reused one it went out on
  // gives nothing back, but only five times over an easy handle's life: 7.88 counts the
  // retries on the handle and starts again only after giving up once. A pooled handle lives
  // for the whole process, so a request that died that way gets its fresh connection here.
  static CURLcode RunOnLiveConnection(Transfer& transfer, Response& response) {
    response.StartHop();
    CURLcode result = Run(transfer);
    CURL* curl = transfer.easy.get();
    if (!ConnectionDied(result) || !response.NothingArrived() || ConnectedAfresh(curl)) {
      return result;
    }
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    result = Run(transfer);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 0L);
    return result;
  }

  // The body goes out with any verb.
  static void ConfigureMethod(CURL* curl, const std::string& verb, std::string_view body) {
    // Back to a plain GET first: the handle still holds the last request's method.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    if (!body.empty() || verb == "POST") {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
      if (verb != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else if (verb == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (verb != "GET") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
  }

  static void ConfigureProxy(CURL* curl, const Session& session, bool secure) {
    // An empty proxy also keeps libcurl from reading one from the environment.
    const std::optional<std::string> proxy = ProxyFor(session.proxy, secure);
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy ? NoProxyList(session.proxyBypass).c_str() : "");
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  }

  GlobalInit globalInit_;
  CookieJar jar_;
  EasyPool jarPool_{&jar_};
  EasyPool plainPool_{nullptr};
};

}  // namespace

Internet& CurlInternet() {
  // Never destroyed: a worker thread may still be inside a request while the process exits.
  static CurlImplementation* const instance = new CurlImplementation;
  return *instance;
}

void ClearCookiesForTesting() { static_cast<CurlImplementation&>(CurlInternet()).ClearCookies(); }

void SetTrustedCertificatesForTesting(const std::string& pemPath) {
  std::lock_guard lock(trustMutex);
  trustedCertificatesPath = pemPath;
}

void SetTimeoutsForTesting(std::chrono::seconds connect, std::chrono::seconds withoutData) {
  connectTimeoutSeconds = connect.count() > 0 ? connect.count() : kConnectTimeout.count();
  stallTimeoutSeconds = withoutData.count() > 0 ? withoutData.count() : kStallTimeout.count();
}

}  // namespace platform
