/*
 * Runs an HTTP/1.1 server on raw sockets: Start opens the listener and an acceptor thread,
 * AcceptLoop gives each connection a Worker thread running Serve, and Serve reads requests,
 * records them, picks an answer with AnswerFor and writes it with Send, which may break the
 * framing on purpose. One mutex guards the answers, the record, the open sockets and the workers.
 * Stop shuts the open sockets and the listener to wake blocked recv and accept calls, wakes
 * stalled senders, then joins the acceptor and the remaining workers.
 */
#include "support/misbehaving_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace test_support {
namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  // Sizes are compared first because std::equal reads b only as far as a's length; bytes go
  // through unsigned char before tolower.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

void SendAll(int socket, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE; an error ends the write
    // quietly, leaving the answer partial.
    const ssize_t count = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return;
    sent += static_cast<size_t>(count);
  }
}

// Reads one request head (and a body that Content-Length announces) from socket, keeping
// what came beyond it in pending; false at the end of the connection.
bool ReadRequest(int socket, std::string& pending, std::string& head) {
  char buffer[8192];
  // Bytes left over from the previous request on this connection may already hold a whole head.
  size_t end = pending.find("\r\n\r\n");
  while (end == std::string::npos) {
    const ssize_t count = recv(socket, buffer, sizeof buffer, 0);
    if (count <= 0) return false;
    pending.append(buffer, static_cast<size_t>(count));
    end = pending.find("\r\n\r\n");
  }
  head = pending.substr(0, end);
  // Drops the head and its blank line (4 bytes), so pending starts at the body.
  pending.erase(0, end + 4);
  // Wrapping the head lets Values find Content-Length; the other fields are unused here.
  RawRequest parsed{"", head, 0};
  const std::vector<std::string> lengths = parsed.Values("Content-Length");
  const size_t bodyLength = lengths.empty() ? 0 : std::stoul(lengths[0]);
  while (pending.size() < bodyLength) {
    const ssize_t count = recv(socket, buffer, sizeof buffer, 0);
    if (count <= 0) return false;
    pending.append(buffer, static_cast<size_t>(count));
  }
  // The body is discarded; bytes beyond it stay in pending for the next request.
  pending.erase(0, bodyLength);
  return true;
}

std::string TargetOf(const std::string& head) {
  const size_t start = head.find(' ');
  if (start == std::string::npos) return {};
  const size_t end = head.find(' ', start + 1);
  // The target lies between the first two spaces; "GET /a?b HTTP/1.1" gives "/a?b". Without a
  // second space it runs to the end of the head.
  return head.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

std::string HexLength(size_t length) {
  char text[32];
  // Chunk sizes are hex: 300 becomes "12c".
  std::snprintf(text, sizeof text, "%zx", length);
  return text;
}

}  // namespace

std::vector<std::string> RawRequest::Values(const std::string& name) const {
  std::vector<std::string> values;
  std::istringstream lines(head);
  for (std::string line; std::getline(lines, line);) {
    // getline splits at LF only, so the CR of each line is removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos || !EqualIgnoringCase(line.substr(0, colon), name)) continue;
    // Leading spaces are skipped; nothing after the colon yields an empty value.
    const size_t value = line.find_first_not_of(' ', colon + 1);
    values.push_back(value == std::string::npos ? std::string() : line.substr(value));
  }
  return values;
}

MisbehavingServer::~MisbehavingServer() { Stop(); }

void MisbehavingServer::SetAnswer(const std::string& target, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[target] = std::move(answer);
}

void MisbehavingServer::ServeFolder(const std::string& prefix,
                                    const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  folderPrefix_ = prefix;
  folder_ = folder;
}

void MisbehavingServer::Misbehave(const std::string& target, Misbehaviour how) {
  std::lock_guard lock(mutex_);
  misbehaving_[target] = how;
}

void MisbehavingServer::SetOneRequestPerConnection(bool on) {
  std::lock_guard lock(mutex_);
  onePerConnection_ = on;
}

int ListenOnLoopback(int* port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  // Port 0 lets the system pick; getsockname reads it back. Any failing step closes the socket.
  if (bind(listener, raw, length) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, raw, &length) != 0) {
    close(listener);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return listener;
}

bool MisbehavingServer::Start() {
  listener_ = ListenOnLoopback(&port_);
  if (listener_ < 0) return false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void MisbehavingServer::Stop() {
  if (!acceptor_.joinable()) return;
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // shutdown rather than close wakes workers blocked in recv while each worker still closes its
    // own descriptor.
    for (const int socket : openSockets_) shutdown(socket, SHUT_RDWR);
  }
  // Wakes workers waiting in the kStall case; stopping_ is already true.
  stopped_.notify_all();
  // Makes the blocked accept fail, ending AcceptLoop.
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // The acceptor is joined first so no worker is added after the swap; joins happen outside the
    // lock because each worker takes mutex_ on its way out.
    workers.swap(workers_);
  }
  for (const auto& worker : workers) worker->thread.join();
  close(listener_);
}

std::string MisbehavingServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<RawRequest> MisbehavingServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void MisbehavingServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void MisbehavingServer::AcceptLoop() {
  for (int connection = 1;; ++connection) {
    const int socket = accept(listener_, nullptr, nullptr);
    if (socket < 0) return;
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ReapWorkers();
    std::lock_guard lock(mutex_);
    // Checked under the lock Stop holds while setting stopping_ and shutting sockets, so a
    // connection accepted during Stop is closed here.
    if (stopping_) {
      close(socket);
      return;
    }
    openSockets_.push_back(socket);
    auto worker = std::make_unique<Worker>();
    Worker* const raw = worker.get();
    worker->thread =
        std::thread([this, socket, connection, raw] { Serve(socket, connection, raw); });
    workers_.push_back(std::move(worker));
  }
}

// A connection may see thousands of requests, one connection each; finished threads are
// joined as new ones start.
void MisbehavingServer::ReapWorkers() {
  std::vector<std::unique_ptr<Worker>> finished;
  {
    std::lock_guard lock(mutex_);
    // Finished workers move to the tail, then are joined outside the lock so other workers are not
    // held up.
    const auto done = std::stable_partition(workers_.begin(), workers_.end(),
                                            [](const auto& worker) { return !worker->done; });
    std::move(done, workers_.end(), std::back_inserter(finished));
    workers_.erase(done, workers_.end());
  }
  for (const auto& worker : finished) worker->thread.join();
}

void MisbehavingServer::Serve(int socket, int connection, Worker* worker) {
  std::string pending;
  std::string head;
  // A false ReadRequest (peer closed, error, or shutdown from Stop) ends the connection.
  for (int served = 0; ReadRequest(socket, pending, head); ++served) {
    const std::string target = TargetOf(head);
    bool dropped = false;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({target, head, connection});
      // With one request per connection, the first request (served 0) is answered; the second
      // (served 1) is recorded, then the connection closes unanswered.
      dropped = onePerConnection_ && served > 0;
    }
    if (dropped) break;
    const Answer answer = AnswerFor(target);
    Send(socket, answer);
    // A misbehaving answer leaves the framing broken, so the connection closes.
    if (answer.misbehaviour != Misbehaviour::kNone) break;
  }
  std::lock_guard lock(mutex_);
  // The socket leaves the list before closing, so Stop never shuts a descriptor number the system
  // has reused.
  openSockets_.erase(std::find(openSockets_.begin(), openSockets_.end(), socket));
  close(socket);
  // Set last, under the lock, so ReapWorkers joins this thread only as it returns.
  worker->done = true;
}

Answer MisbehavingServer::AnswerFor(const std::string& target) const {
  std::lock_guard lock(mutex_);
  // An exact answer wins over the folder, misbehaviour included.
  if (const auto found = answers_.find(target); found != answers_.end()) return found->second;
  Answer answer;
  if (!folderPrefix_.empty() && target.starts_with(folderPrefix_)) {
    // relative_path drops the leading slash: prefix "/x" and target "/x/a/b.html" read
    // folder/a/b.html.
    const std::filesystem::path below(target.substr(folderPrefix_.size()));
    std::ifstream file(folder_ / below.relative_path(), std::ios::binary);
    if (file) {
      answer.body.assign(std::istreambuf_iterator<char>(file), {});
      // Misbehave applies only to folder files, keyed by full target.
      if (const auto how = misbehaving_.find(target); how != misbehaving_.end()) {
        answer.misbehaviour = how->second;
      }
      return answer;
    }
  }
  answer.status = "404 Not Found";
  answer.body = "<html><body>404 Not Found</body></html>";
  return answer;
}

void MisbehavingServer::Send(int socket, const Answer& answer) {
  const std::string& body = answer.body;
  // The framing header and blank line follow headerLines.
  std::string head = "HTTP/1.1 " + answer.status + "\r\n" + answer.headerLines;
  switch (answer.misbehaviour) {
    case Misbehaviour::kNone:
      SendAll(socket, head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
      return;
    case Misbehaviour::kCutShort:
      SendAll(socket, head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                          body.substr(0, body.size() * 6 / 10));
      return;
    case Misbehaviour::kReset: {
      SendAll(socket, head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                          body.substr(0, body.size() / 2));
      const linger abort{1, 0};  // closing then sends a reset instead of the end of the stream
      setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      return;
    }
    case Misbehaviour::kChunkedCut: {
      const std::string half = body.substr(0, body.size() / 2);
      // The terminating zero-length chunk is never sent.
      SendAll(socket, head + "Transfer-Encoding: chunked\r\n\r\n" + HexLength(half.size()) +
                          "\r\n" + half + "\r\n");
      return;
    }
    case Misbehaviour::kCloseDelimited:
      // Only the close Serve does next ends the body.
      SendAll(socket, head + "Connection: close\r\n\r\n" + body);
      return;
    case Misbehaviour::kCloseDelimitedCut:
      SendAll(socket, head + "Connection: close\r\n\r\n" + body.substr(0, body.size() * 6 / 10));
      return;
    case Misbehaviour::kStall: {
      SendAll(socket, head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                          body.substr(0, body.size() / 2));
      std::unique_lock lock(mutex_);
      // Holds this connection open until Stop; the wait releases mutex_ so other connections keep
      // working.
      stopped_.wait(lock, [this] { return stopping_; });
      return;
    }
  }
}

}  // namespace test_support
