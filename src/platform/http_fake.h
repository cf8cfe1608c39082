// A recording stand-in for the HTTP handles: a unit test installs it with
// SetInternetForTesting, scripts the answer and reads back every call with its arguments.
// It owns the handles it gives out until they are closed. One test thread uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"

namespace platform {

class FakeInternet final : public Internet {
 public:
  // What the fake answers.
  struct Script {
    bool openFails = false;
    bool connectFails = false;
    bool openRequestFails = false;
    bool sendFails = false;  // then reads give 0 bytes and the header query fails
    // What the send leaves in RequestError when it does not fail (a failing one leaves
    // ERROR_INTERNET_CANNOT_CONNECT); with a code, the read at the end of the body fails.
    uint32_t transferError = 0;
    std::string body;
    std::optional<size_t> readFailsAfter;  // bytes delivered before a read fails
    std::optional<std::string> headers;    // the raw block; none: the header query fails
  };

  struct OpenCall {
    std::optional<std::string> agent;  // none: a null pointer
    uint32_t accessType = 0;
    std::optional<std::string> proxy;
    std::optional<std::string> proxyBypass;
    uint32_t flags = 0;
  };
  struct ConnectCall {
    std::string serverName;
    int32_t port = 0;
    bool userNameGiven = false;
    bool passwordGiven = false;
    uint32_t service = 0;
    uint32_t flags = 0;
    uintptr_t context = 0;
  };
  struct OpenRequestCall {
    std::string verb;
    std::string objectName;
    std::string version;
    bool referrerGiven = false;
    bool acceptTypesGiven = false;
    uint32_t flags = 0;
    uintptr_t context = 0;
  };
  struct SendCall {
    std::string headers;
    uint32_t headersLength = 0;
    std::optional<std::string> body;  // none: a null pointer
    uint32_t bodyLength = 0;
  };
  struct QueryCall {
    uint32_t infoLevel = 0;
    uint32_t bufferLength = 0;
    bool indexGiven = false;
  };

  Script script;

  // Every call by name, in order: "open", "connect", "open request", "send", "read",
  // "query", "close internet", "close connection", "close request".
  std::vector<std::string> calls;
  std::vector<OpenCall> opens;
  std::vector<ConnectCall> connects;
  std::vector<OpenRequestCall> openRequests;
  std::vector<SendCall> sends;
  std::vector<uint32_t> readSizes;
  std::vector<QueryCall> queries;

  ~FakeInternet() override;

  InternetHandle Open(const char* agent, uint32_t accessType, const char* proxy,
                      const char* proxyBypass, uint32_t flags) override;
  InternetHandle Connect(InternetHandle internet, const char* serverName, int32_t port,
                         const char* userName, const char* password, uint32_t service,
                         uint32_t flags, uintptr_t context) override;
  InternetHandle OpenRequest(InternetHandle connection, const char* verb, const char* objectName,
                             const char* version, const char* referrer,
                             const char* const* acceptTypes, uint32_t flags,
                             uintptr_t context) override;
  bool SendRequest(InternetHandle request, const char* headers, uint32_t headersLength,
                   const void* body, uint32_t bodyLength) override;
  bool ReadFile(InternetHandle request, void* buffer, uint32_t bytesToRead,
                uint32_t* bytesRead) override;
  bool QueryInfo(InternetHandle request, uint32_t infoLevel, void* buffer, uint32_t* bufferLength,
                 uint32_t* index) override;
  bool CloseHandle(InternetHandle handle) override;

  // Handles given out and not yet closed.
  size_t OpenHandleCount() const { return live_.size(); }

 private:
  InternetHandle Make(const std::string& kind);
  InternetHandle Refuse();

  std::vector<InternetHandle> live_;
  bool sent_ = false;
  size_t readPosition_ = 0;
};

// Installs a fake for one scope and restores the real implementation afterwards.
class ScopedFakeInternet {
 public:
  ScopedFakeInternet() { SetInternetForTesting(&fake_); }
  ~ScopedFakeInternet() { SetInternetForTesting(nullptr); }
  ScopedFakeInternet(const ScopedFakeInternet&) = delete;
  ScopedFakeInternet& operator=(const ScopedFakeInternet&) = delete;

  FakeInternet& operator*() { return fake_; }
  FakeInternet* operator->() { return &fake_; }

 private:
  FakeInternet fake_;
};

}  // namespace platform
