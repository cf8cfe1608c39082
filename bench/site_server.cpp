#include "site_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "support/loopback_ports.h"

namespace bench {
namespace {

using test_support::FreeLoopbackPort;
using test_support::LoopbackAccepts;

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(10);

// Runs arguments[0] with arguments in a child process, its standard output on stdoutFd
// unless that is -1. The child gets SIGTERM when the calling thread ends, so that a server
// never outlives a benchmark that crashed. The child's pid, or -1.
pid_t SpawnChild(std::vector<std::string> arguments, int stdoutFd) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child of a threaded process: only async-signal-safe calls until exec. The signal
  // mask would outlive exec, and a blocked SIGTERM would leave Stop waiting.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
  if (stdoutFd >= 0 && dup2(stdoutFd, STDOUT_FILENO) < 0) _exit(127);
  execv(argv[0], argv.data());
  _exit(127);
}

// The first line that fd gives within the start time-out, without its line end; "" when
// the writer closed it first or the time ran out.
std::string ReadLine(int fd) {
  const auto deadline = Clock::now() + kStartTimeout;
  std::string line;
  char c = 0;
  while (Clock::now() < deadline) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 100) < 0) return "";
    if (readable.revents == 0) continue;
    if (read(fd, &c, 1) != 1) return "";
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

// "nginx/1.22.1", as `nginx -v` reports it, or "nginx" when it says nothing of the kind.
std::string NginxVersion(const std::string& binary) {
  const std::string command = "'" + binary + "' -v 2>&1";
  const std::unique_ptr<FILE, decltype(&pclose)> output(popen(command.c_str(), "r"), &pclose);
  char line[256] = {};
  if (!output || !std::fgets(line, sizeof line, output.get())) return "nginx";
  const std::string text = line;
  const size_t name = text.find("nginx/");
  if (name == std::string::npos) return "nginx";
  return text.substr(name, text.find_last_not_of("\r\n") + 1 - name);
}

// One process (no master and worker: it runs as the current user and ends with the
// benchmark), files from root as they are (no charset added or converted), no access log,
// and every request of a crawl on one kept-alive connection.
std::string NginxConfig(const std::filesystem::path& root, const std::filesystem::path& folder,
                        int port) {
  std::ostringstream config;
  config << "daemon off;\nmaster_process off;\nerror_log stderr warn;\n"
         << "pid " << folder / "nginx.pid"
         << ";\nevents { worker_connections 16; }\n"
         << "http {\n  access_log off;\n  types { text/html html; }\n"
         << "  default_type application/octet-stream;\n  charset off;\n  sendfile on;\n"
         << "  keepalive_requests 1000000;\n  keepalive_timeout 60s;\n";
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    config << "  " << temp << "_temp_path " << folder / temp << ";\n";
  }
  config << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root << ";\n  }\n}\n";
  return config.str();
}

}  // namespace

std::string SiteServer::NginxBinary() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(std::string(path ? path : "") + ":/usr/sbin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/nginx";
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

SiteServer::~SiteServer() { Stop(); }

bool SiteServer::Start(SiteServerKind kind, const std::filesystem::path& root) {
  if (pid_ > 0) return false;
  const bool started = kind == SiteServerKind::kNginx ? StartNginx(root) : StartOwn(root);
  if (!started) Stop();
  return started;
}

bool SiteServer::StartNginx(const std::filesystem::path& root) {
  const std::string binary = NginxBinary();
  port_ = FreeLoopbackPort();
  if (binary.empty() || folder_.path().empty() || port_ <= 0) return false;
  const std::filesystem::path config = folder_.path() / "nginx.conf";
  if (!(std::ofstream(config) << NginxConfig(root, folder_.path(), port_))) return false;
  pid_ = SpawnChild({binary, "-p", folder_.path().string(), "-e", "stderr", "-c", config.string()},
                    -1);
  description_ = NginxVersion(binary) + " (" + binary + ")";
  const auto deadline = Clock::now() + kStartTimeout;
  while (pid_ > 0 && Clock::now() < deadline) {
    if (LoopbackAccepts(port_)) return true;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool SiteServer::StartOwn(const std::filesystem::path& root) {
  int portPipe[2];
  if (pipe2(portPipe, O_CLOEXEC) != 0) return false;
  pid_ = SpawnChild({DC_FOLDER_SERVER, root.string()}, portPipe[1]);
  close(portPipe[1]);
  const std::string portLine = pid_ > 0 ? ReadLine(portPipe[0]) : "";
  close(portPipe[0]);
  port_ = std::atoi(portLine.c_str());
  description_ = std::string("folder_server, cpp-httplib (") + DC_FOLDER_SERVER + ")";
  return port_ > 0;
}

void SiteServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string SiteServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace bench
