// A tinyproxy process for tests: its own config in a temporary folder, listening on
// 127.0.0.1 at a free port, stopped when the owner goes. One thread owns it.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_folder.h"

namespace test_support {

class TinyproxyRunner {
 public:
  // The tinyproxy binary's path, or "" when it is not installed.
  static std::string Binary();

  TinyproxyRunner() = default;
  ~TinyproxyRunner();
  TinyproxyRunner(const TinyproxyRunner&) = delete;
  TinyproxyRunner& operator=(const TinyproxyRunner&) = delete;

  // Starts the proxy and waits until it accepts connections; false when it did not.
  bool Start();
  void Stop();

  int Port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string Address() const;
  // What the proxy has logged so far: each connection and each request line it took.
  std::string Log() const;

 private:
  std::string LogPath() const;

  TempFolder folder_;
  pid_t pid_ = -1;
  int port_ = -1;
};

}  // namespace test_support
