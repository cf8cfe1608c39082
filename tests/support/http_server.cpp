#include "support/http_server.h"

#include <chrono>

namespace test_support {

std::string SeenRequest::Header(const std::string& name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}

LoopbackServer::LoopbackServer(const std::filesystem::path& certificate,
                               const std::filesystem::path& key)
    : server_(std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str())),
      secure_(true) {}

LoopbackServer::~LoopbackServer() { Stop(); }

bool LoopbackServer::ServeFolder(const std::string& mount, const std::filesystem::path& folder) {
  return server_->set_mount_point(mount, folder.string());
}

bool LoopbackServer::Start() {
  if (!server_->is_valid()) return false;
  // After routing the body has been read.
  server_->set_post_routing_handler(
      [this](const httplib::Request& request, httplib::Response&) { Record(request); });
  // A crawl or a benchmark makes thousands of requests over one connection.
  server_->set_keep_alive_max_count(1000000);
  // Stop waits this long for a connection the client keeps idle.
  server_->set_keep_alive_timeout(1);
  // Headers and body go out in separate writes; Nagle would hold the body for the ACK.
  server_->set_tcp_nodelay(true);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is ignored until the accept loop runs, so wait for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  return server_->is_running();
}

void LoopbackServer::Stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

std::string LoopbackServer::BaseUrl() const {
  return (secure_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::vector<SeenRequest> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void LoopbackServer::Record(const httplib::Request& request) {
  SeenRequest seen{request.method,  request.target, request.version,
                   request.headers, request.body,   request.remote_port};
  // The server files its peer's addresses among the headers; they were never sent.
  for (const char* own : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
    seen.headers.erase(own);
  }
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(seen));
}

}  // namespace test_support
