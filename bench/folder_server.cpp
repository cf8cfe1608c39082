// folder_server <folder>: serves the files below folder at "/", byte for byte, over HTTP/1.1
// with keep-alive on 127.0.0.1, at a port the system picks. Once it is bound it writes the
// port as one line to standard output and closes it; then it serves until it is terminated.
// The benchmarks run it as a server in a process of its own where nginx is not installed.
#include <httplib.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  httplib::Server server;
  if (!server.set_mount_point("/", argv[1])) {
    std::fprintf(stderr, "folder_server: %s is not a folder\n", argv[1]);
    return 1;
  }
  // A crawl makes thousands of requests over one connection.
  server.set_keep_alive_max_count(1000000);
  // Headers and body go out in separate writes; Nagle would hold the body for the ACK.
  server.set_tcp_nodelay(true);
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "folder_server: cannot listen on 127.0.0.1\n");
    return 1;
  }
  // Connections wait in the listening socket's queue until the loop below accepts them.
  std::printf("%d\n", port);
  std::fclose(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
