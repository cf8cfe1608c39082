/*
 * Routes the seven WinINet-shaped calls to the current Internet: the test replacement when one is
 * set, otherwise the process-wide libcurl implementation. Each call loads the replacement once, so
 * the whole call goes to a single implementation. RequestError is kept per thread, so requests on
 * different threads never see each other's codes.
 */
#include "platform/http.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<Internet*> replacement{nullptr};
thread_local uint32_t requestError = 0;

Internet& Current() {
  // The acquire load pairs with the release store in SetInternetForTesting, so a newly set
  // implementation is seen fully built.
  Internet* internet = replacement.load(std::memory_order_acquire);
  return internet ? *internet : CurlInternet();
}

}  // namespace

InternetHandle InternetOpen(const char* agent, uint32_t accessType, const char* proxy,
                            const char* proxyBypass, uint32_t flags) {
  // Clears the thread's code before the implementation may set a failure; Connect and OpenRequest
  // clear nothing, so the last failure stays until the next open or send.
  SetRequestError(0);
  return Current().Open(agent, accessType, proxy, proxyBypass, flags);
}

InternetHandle InternetConnect(InternetHandle internet, const char* serverName, int32_t port,
                               const char* userName, const char* password, uint32_t service,
                               uint32_t flags, uintptr_t context) {
  return Current().Connect(internet, serverName, port, userName, password, service, flags, context);
}

InternetHandle HttpOpenRequest(InternetHandle connection, const char* verb, const char* objectName,
                               const char* version, const char* referrer,
                               const char* const* acceptTypes, uint32_t flags, uintptr_t context) {
  return Current().OpenRequest(connection, verb, objectName, version, referrer, acceptTypes, flags,
                               context);
}

bool HttpSendRequest(InternetHandle request, const char* headers, uint32_t headersLength,
                     const void* body, uint32_t bodyLength) {
  SetRequestError(0);
  return Current().SendRequest(request, headers, headersLength, body, bodyLength);
}

bool InternetReadFile(InternetHandle request, void* buffer, uint32_t bytesToRead,
                      uint32_t* bytesRead) {
  return Current().ReadFile(request, buffer, bytesToRead, bytesRead);
}

bool HttpQueryInfo(InternetHandle request, uint32_t infoLevel, void* buffer, uint32_t* bufferLength,
                   uint32_t* index) {
  return Current().QueryInfo(request, infoLevel, buffer, bufferLength, index);
}

bool InternetCloseHandle(InternetHandle handle) { return Current().CloseHandle(handle); }

uint32_t RequestError() { return requestError; }

void SetRequestError(uint32_t code) { requestError = code; }

void SetInternetForTesting(Internet* internet) {
  replacement.store(internet, std::memory_order_release);
}

}  // namespace platform
