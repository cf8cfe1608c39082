// A loopback HTTP or HTTPS server for tests and benchmarks: listens on 127.0.0.1 at a free
// port on its own threads, answers through handlers or from a folder of files, and records
// every request it saw, in order. The owning thread sets it up, starts and stops it; the
// record may be read from any thread.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// One request as the server received it.
struct SeenRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string version;
  httplib::Headers headers;  // names compared ignoring case
  std::string body;
  int remotePort = -1;  // tells the client's connections apart

  size_t HeaderCount(const std::string& name) const { return headers.count(name); }
  // The first value of a header, or "" when it is absent.
  std::string Header(const std::string& name) const;
};

class LoopbackServer {
 public:
  // Plain HTTP.
  LoopbackServer();
  // HTTPS with this certificate and key (PEM files).
  LoopbackServer(const std::filesystem::path& certificate, const std::filesystem::path& key);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Register handlers here before Start.
  httplib::Server& Routes() { return *server_; }
  // Serves the files below folder, byte for byte, under the path prefix mount ("/x").
  bool ServeFolder(const std::string& mount, const std::filesystem::path& folder);

  // Binds 127.0.0.1 at a free port and starts answering; false when that failed.
  bool Start();
  // Stops answering and closes every connection; Start may not be called again.
  void Stop();

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for a secure server), without a trailing slash.
  std::string BaseUrl() const;

  std::vector<SeenRequest> Requests() const;
  void ClearRequests();

 private:
  void Record(const httplib::Request& request);

  std::unique_ptr<httplib::Server> server_;
  bool secure_ = false;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;  // guarded by mutex_
};

}  // namespace test_support
