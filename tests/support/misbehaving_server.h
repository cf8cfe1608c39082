// A loopback HTTP/1.1 server of raw sockets that misbehaves on request, the way real servers
// and networks do: bodies cut short, reset or stalled, kept-alive connections dropped. It
// listens on 127.0.0.1 at a free port, serves one thread per connection and records every
// request it read. The owning thread sets it up, starts and stops it; the record and the
// answers may be read and changed from any thread.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// How the body of an answer goes out.
enum class Misbehaviour {
  kNone,
  kCutShort,    // the whole length announced, 60% of the body sent, then the connection closed
  kReset,       // half the body, then a TCP reset
  kChunkedCut,  // chunked: the first half as one chunk, then closed before the last chunk
  kStall,       // half the body, then nothing until the server stops
  // Neither a length nor chunks, as an HTTP/1.0 server answers: the closing of the connection
  // ends the body, so a cut cannot be told from the end at the HTTP level.
  kCloseDelimited,     // the whole body, then closed
  kCloseDelimitedCut,  // 60% of the body, then closed
};

struct Answer {
  std::string status = "200 OK";
  std::string headerLines;  // each ending in CR LF; the body's framing is added
  std::string body;
  Misbehaviour misbehaviour = Misbehaviour::kNone;
};

// One request as it came: the request line and header lines, up to the empty line.
struct RawRequest {
  std::string target;
  std::string head;
  int connection = 0;  // counts the server's connections from 1

  // The values of the header lines with this name (compared ignoring case), in order.
  std::vector<std::string> Values(const std::string& name) const;
};

// A TCP socket listening on 127.0.0.1 at a free port, which goes to *port; -1 when that
// failed. The caller closes it.
int ListenOnLoopback(int* port);

class MisbehavingServer {
 public:
  MisbehavingServer() = default;
  ~MisbehavingServer();
  MisbehavingServer(const MisbehavingServer&) = delete;
  MisbehavingServer& operator=(const MisbehavingServer&) = delete;

  // The answer to this exact target (path and query).
  void SetAnswer(const std::string& target, Answer answer);
  // Targets below prefix answer with the bytes of the file at the rest of the target below
  // folder; a missing file gives 404.
  void ServeFolder(const std::string& prefix, const std::filesystem::path& folder);
  // Makes a folder file's answer misbehave.
  void Misbehave(const std::string& target, Misbehaviour how);
  // Answers only the first request of each connection; when a second one arrives, closes the
  // connection without an answer, as a server does that has just dropped an idle connection.
  void SetOneRequestPerConnection(bool on);

  // Binds 127.0.0.1 at a free port and starts answering; false when that failed.
  bool Start();
  // Ends every connection, stalled ones too, and stops answering.
  void Stop();

  std::string BaseUrl() const;
  int Port() const { return port_; }
  std::vector<RawRequest> Requests() const;
  void ClearRequests();

 private:
  struct Worker {
    std::thread thread;
    bool done = false;  // guarded by mutex_
  };

  void AcceptLoop();
  void Serve(int socket, int connection, Worker* worker);
  Answer AnswerFor(const std::string& target) const;
  void Send(int socket, const Answer& answer);
  void ReapWorkers();

  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;                  // with mutex_
  bool stopping_ = false;                            // guarded by mutex_
  bool onePerConnection_ = false;                    // guarded by mutex_
  std::map<std::string, Answer> answers_;            // guarded by mutex_
  std::map<std::string, Misbehaviour> misbehaving_;  // guarded by mutex_
  std::string folderPrefix_;                         // guarded by mutex_
  std::filesystem::path folder_;                     // guarded by mutex_
  std::vector<RawRequest> requests_;                 // guarded by mutex_
  std::vector<int> openSockets_;                     // guarded by mutex_
  std::vector<std::unique_ptr<Worker>> workers_;     // guarded by mutex_
};

}  // namespace test_support
