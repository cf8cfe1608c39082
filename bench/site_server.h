// A static web server in a process of its own, serving one folder's files byte for byte on
// 127.0.0.1, so that its CPU time and memory are not counted as the benchmark's: nginx when
// it is installed, else folder_server, built beside the benchmarks. The server ends when its
// owner stops it or goes, and by itself when the thread that started it ends (a crash
// included). One thread owns it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace bench {

enum class SiteServerKind { kNginx, kOwn };

class SiteServer {
 public:
  // The nginx binary on PATH or in /usr/sbin, or "" when it is not installed.
  static std::string NginxBinary();

  SiteServer() = default;
  ~SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  // Serves the files below root at "/" and waits until the server accepts connections;
  // false when it did not start (the server's own messages go to standard error).
  bool Start(SiteServerKind kind, const std::filesystem::path& root);
  void Stop();

  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string BaseUrl() const;
  // Which server runs, for the benchmark's output: its name, version and binary.
  const std::string& Description() const { return description_; }

 private:
  bool StartNginx(const std::filesystem::path& root);
  bool StartOwn(const std::filesystem::path& root);

  test_support::TempFolder folder_;  // nginx's configuration, pid file and temporary files
  pid_t pid_ = -1;
  int port_ = -1;
  std::string description_;
};

}  // namespace bench
