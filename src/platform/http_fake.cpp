/*
 * Implements the recording fake. Each override first appends its name to calls and its arguments
 * to its own vector, then answers from script. Open, Connect and OpenRequest either refuse or hand
 * out a new FakeHandle, which stays in live_ until CloseHandle or the destructor deletes it.
 * SendRequest sets sent_ and rewinds readPosition_. ReadFile and QueryInfo fail until a send has
 * succeeded, and reads walk through script.body from that point.
 */
#include "platform/http_fake.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// The kind string lets CloseHandle log "close internet", "close connection" or "close request".
struct FakeHandle : InternetObject {
  explicit FakeHandle(std::string handleKind) : kind(std::move(handleKind)) {}
  std::string kind;
};

// A null pointer becomes nullopt, so a test can tell a null argument from an empty string.
std::optional<std::string> Optional(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

FakeInternet::~FakeInternet() {
  // Frees handles the code under test never closed.
  for (InternetHandle handle : live_) delete handle;
}

// This is the failure path shared by the three handle-making calls: the request error becomes
// ERROR_INVALID_PARAMETER and the handle is null.
InternetHandle FakeInternet::Refuse() {
  SetRequestError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

InternetHandle FakeInternet::Make(const std::string& kind) {
  live_.push_back(new FakeHandle(kind));
  return live_.back();
}

InternetHandle FakeInternet::Open(const char* agent, uint32_t accessType, const char* proxy,
                                  const char* proxyBypass, uint32_t flags) {
  calls.push_back("open");
  opens.push_back({Optional(agent), accessType, Optional(proxy), Optional(proxyBypass), flags});
  return script.openFails ? Refuse() : Make("internet");
}

InternetHandle FakeInternet::Connect(InternetHandle /*internet*/, const char* serverName,
                                     int32_t port, const char* userName, const char* password,
                                     uint32_t service, uint32_t flags, uintptr_t context) {
  calls.push_back("connect");
  connects.push_back({serverName ? serverName : "", port, userName != nullptr, password != nullptr,
                      service, flags, context});
  return script.connectFails ? Refuse() : Make("connection");
}

InternetHandle FakeInternet::OpenRequest(InternetHandle /*connection*/, const char* verb,
                                         const char* objectName, const char* version,
                                         const char* referrer, const char* const* acceptTypes,
                                         uint32_t flags, uintptr_t context) {
  calls.push_back("open request");
  openRequests.push_back({verb ? verb : "", objectName ? objectName : "", version ? version : "",
                          referrer != nullptr, acceptTypes != nullptr, flags, context});
  return script.openRequestFails ? Refuse() : Make("request");
}

bool FakeInternet::SendRequest(InternetHandle /*request*/, const char* headers,
                               uint32_t headersLength, const void* body, uint32_t bodyLength) {
  calls.push_back("send");
  // Exactly headersLength bytes are copied. A null pointer records an empty string but keeps the
  // given length.
  SendCall call{std::string(headers ? headers : "", headers ? headersLength : 0), headersLength,
                std::nullopt, bodyLength};
  if (body) call.body = std::string(static_cast<const char*>(body), bodyLength);
  sends.push_back(std::move(call));
  // Every send restarts the body at offset 0, and a failed send leaves reads and queries failing.
  sent_ = !script.sendFails;
  readPosition_ = 0;
  SetRequestError(sent_ ? script.transferError : ERROR_INTERNET_CANNOT_CONNECT);
  return sent_;
}

bool FakeInternet::ReadFile(InternetHandle /*request*/, void* buffer, uint32_t bytesToRead,
                            uint32_t* bytesRead) {
  calls.push_back("read");
  readSizes.push_back(bytesToRead);
  *bytesRead = 0;
  if (!sent_) return false;
  size_t end = script.body.size();
  if (script.readFailsAfter) end = std::min(end, *script.readFailsAfter);
  // For example, with body "abcdef" and readFailsAfter 4, the first read delivers 4 bytes and the
  // next returns false, since 4 < 6. At the true end of the body, a read succeeds with 0 bytes
  // unless transferError is set.
  if (readPosition_ >= end) return readPosition_ >= script.body.size() && !script.transferError;
  const size_t count = std::min<size_t>(bytesToRead, end - readPosition_);
  std::memcpy(buffer, script.body.data() + readPosition_, count);
  readPosition_ += count;
  *bytesRead = static_cast<uint32_t>(count);
  return true;
}

bool FakeInternet::QueryInfo(InternetHandle /*request*/, uint32_t infoLevel, void* buffer,
                             uint32_t* bufferLength, uint32_t* index) {
  calls.push_back("query");
  queries.push_back({infoLevel, *bufferLength, index != nullptr});
  if (!sent_ || !script.headers) return false;
  // The count includes the terminating NUL. For headers "abc", needed is 4: a 2-byte buffer gets 4
  // back with false, while success reports 3.
  const size_t needed = script.headers->size() + 1;
  if (*bufferLength < needed) {
    *bufferLength = static_cast<uint32_t>(needed);
    return false;
  }
  std::memcpy(buffer, script.headers->c_str(), needed);
  *bufferLength = static_cast<uint32_t>(script.headers->size());
  return true;
}

bool FakeInternet::CloseHandle(InternetHandle handle) {
  // An unknown or already-closed handle is logged and refused, so a double close is recorded
  // without a double delete.
  const auto found = std::find(live_.begin(), live_.end(), handle);
  if (found == live_.end()) {
    calls.push_back("close unknown");
    return false;
  }
  calls.push_back("close " + static_cast<FakeHandle*>(handle)->kind);
  delete handle;
  live_.erase(found);
  return true;
}

}  // namespace platform
