/*
 * Runs tinyproxy as a child process: Start picks a free loopback port, writes a config into the
 * runner's temporary folder, spawns the binary and polls until the port accepts connections or the
 * child exits. Stop sends SIGTERM and reaps the child; Log reads back the log file in the same
 * folder.
 */
#include "support/tinyproxy.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "support/loopback_ports.h"

extern char** environ;

namespace test_support {

std::string TinyproxyRunner::Binary() {
  for (const char* candidate : {"/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

TinyproxyRunner::~TinyproxyRunner() { Stop(); }

bool TinyproxyRunner::Start() {
  const std::string binary = Binary();
  port_ = FreeLoopbackPort();
  if (binary.empty() || folder_.path().empty() || port_ <= 0) return false;
  const std::string config = (folder_.path() / "tinyproxy.conf").string();
  std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\n"
                        << "MaxClients 8\nAllow 127.0.0.1\nLogLevel Connect\nLogFile \""
                        << LogPath() << "\"\n";
  // -d keeps tinyproxy in the foreground, so pid_ is the proxy's own process.
  std::vector<std::string> arguments = {binary, "-d", "-c", config};
  std::vector<char*> argv;
  // argv points into arguments, which must outlive the spawn call.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // environ passes this process's environment unchanged.
  if (posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (LoopbackAccepts(port_)) return true;
    // WNOHANG reaps a child that already exited, such as one that rejected its config, without
    // blocking; clearing pid_ keeps Stop from signalling a reused pid.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // On timeout the still-running child is terminated and reaped.
  Stop();
  return false;
}

void TinyproxyRunner::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string TinyproxyRunner::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::string TinyproxyRunner::LogPath() const { return (folder_.path() / "tinyproxy.log").string(); }

std::string TinyproxyRunner::Log() const {
  std::ifstream file(LogPath());
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace test_support
