// WinINet-shaped HTTP handles: an internet handle (agent and proxy), a connection (server and
// port), a request (verb, path, flags) that is sent, read and queried, then closed. The caller
// owns every handle it opens until it passes it to InternetCloseHandle. Any thread may call;
// one handle is used by one thread at a time. Connections and the cookie store are kept per
// process and shared safely between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace platform {

// The object behind a handle; each implementation derives its own kinds from it.
struct InternetObject {
  virtual ~InternetObject() = default;
};
using InternetHandle = InternetObject*;

inline constexpr uint32_t INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr uint32_t INTERNET_OPEN_TYPE_PROXY = 3;
inline constexpr uint32_t INTERNET_SERVICE_HTTP = 3;

inline constexpr uint32_t INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr uint32_t INTERNET_FLAG_NEED_FILE = 0x00000010;
inline constexpr uint32_t INTERNET_FLAG_NO_COOKIES = 0x00080000;
inline constexpr uint32_t INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
inline constexpr uint32_t INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr uint32_t INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS = 0x00004000;

inline constexpr uint32_t HTTP_QUERY_RAW_HEADERS_CRLF = 22;

// The codes of RequestError, as WinINet numbers them.
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr uint32_t ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr uint32_t ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr uint32_t ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr uint32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr uint32_t ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr uint32_t ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr uint32_t ERROR_HTTP_INVALID_HEADER = 12153;
inline constexpr uint32_t ERROR_HTTP_REDIRECT_FAILED = 12156;
inline constexpr uint32_t ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;

// One implementation of the seven calls. Text arguments are zero-terminated 8-bit bytes;
// a null pointer is an absent text, which differs from an empty one where WinINet says so.
class Internet {
 public:
  virtual ~Internet() = default;

  // The internet handle, or null. A proxy text in WinINet's list form ("http=host:port"
  // for plain HTTP only, a bare "host:port" for every scheme); the bypass list names hosts
  // that go direct.
  virtual InternetHandle Open(const char* agent, uint32_t accessType, const char* proxy,
                              const char* proxyBypass, uint32_t flags) = 0;
  // The connection handle, or null. Contacts nobody: network errors surface at the send. Port
  // 0 is the scheme's default; one outside 0 to 65535 makes the send fail as for a server that
  // cannot be found.
  virtual InternetHandle Connect(InternetHandle internet, const char* serverName, int32_t port,
                                 const char* userName, const char* password, uint32_t service,
                                 uint32_t flags, uintptr_t context) = 0;
  // The request handle, or null (a path holding CR or LF is refused).
  virtual InternetHandle OpenRequest(InternetHandle connection, const char* verb,
                                     const char* objectName, const char* version,
                                     const char* referrer, const char* const* acceptTypes,
                                     uint32_t flags, uintptr_t context) = 0;
  // Sends the request with the header block (lines separated by CR LF or LF; each line goes
  // without its leading blanks, an empty one not at all) and the body, and waits for the
  // response. False when no usable response arrived; a response whose body broke off is usable.
  // Sends nothing and fails with ERROR_HTTP_INVALID_HEADER when a line still holds a CR or a
  // NUL, or when the agent holds a line break and no line of the block takes its place.
  virtual bool SendRequest(InternetHandle request, const char* headers, uint32_t headersLength,
                           const void* body, uint32_t bodyLength) = 0;
  // Copies at most bytesToRead body bytes; *bytesRead is 0 at the end of the body and after
  // a failure. Fails at the end of a body that broke off.
  virtual bool ReadFile(InternetHandle request, void* buffer, uint32_t bytesToRead,
                        uint32_t* bytesRead) = 0;
  // HTTP_QUERY_RAW_HEADERS_CRLF: the status line and header lines of the final response,
  // each ending in CR LF, and a zero byte. Fails, leaving the buffer alone, when there is
  // no response or the block with its zero byte exceeds *bufferLength (then set to the
  // length needed).
  virtual bool QueryInfo(InternetHandle request, uint32_t infoLevel, void* buffer,
                         uint32_t* bufferLength, uint32_t* index) = 0;
  virtual bool CloseHandle(InternetHandle handle) = 0;
};

// The seven calls, carried out by the current implementation.
InternetHandle InternetOpen(const char* agent, uint32_t accessType, const char* proxy,
                            const char* proxyBypass, uint32_t flags);
InternetHandle InternetConnect(InternetHandle internet, const char* serverName, int32_t port,
                               const char* userName, const char* password, uint32_t service,
                               uint32_t flags, uintptr_t context);
InternetHandle HttpOpenRequest(InternetHandle connection, const char* verb, const char* objectName,
                               const char* version, const char* referrer,
                               const char* const* acceptTypes, uint32_t flags, uintptr_t context);
bool HttpSendRequest(InternetHandle request, const char* headers, uint32_t headersLength,
                     const void* body, uint32_t bodyLength);
bool InternetReadFile(InternetHandle request, void* buffer, uint32_t bytesToRead,
                      uint32_t* bytesRead);
bool HttpQueryInfo(InternetHandle request, uint32_t infoLevel, void* buffer, uint32_t* bufferLength,
                   uint32_t* index);
bool InternetCloseHandle(InternetHandle handle);

// How the calling thread's latest request ended: 0 when its whole response arrived, else the
// code of what failed (a handle refused, no server, a body cut short, reset or stalled, a
// redirect that may not be followed). InternetOpen and HttpSendRequest start it at 0; each of
// them, InternetConnect and HttpOpenRequest sets it when it fails, and the send when the
// transfer does. Reads and header queries leave it, so a header block too big for the
// caller's buffer neither hides a cut body nor counts as one.
uint32_t RequestError();
// Sets the calling thread's RequestError: for implementations of Internet, and for a caller
// that refuses a request before it opens any handle.
void SetRequestError(uint32_t code);

// The process-wide implementation over libcurl.
Internet& CurlInternet();

// Replaces the implementation that the seven calls use; null restores libcurl. Not for use
// while a request is in flight.
void SetInternetForTesting(Internet* internet);

// Makes the libcurl implementation trust the certificates in this PEM file instead of the
// system's; an empty path restores the system's trust store.
void SetTrustedCertificatesForTesting(const std::string& pemPath);

// Empties the libcurl implementation's process-wide cookie store, so that one test's cookies
// do not travel into the next.
void ClearCookiesForTesting();

// Shortens the libcurl implementation's time-outs (connect, and without data); zero
// restores the defaults of 60 s and 30 s.
void SetTimeoutsForTesting(std::chrono::seconds connect, std::chrono::seconds withoutData);

}  // namespace platform
