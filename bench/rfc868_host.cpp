// A small host for the RFC 868 time server (TIdTimeServer) of the library, for the load
// benchmark while the program itself is not measured: it listens on 127.0.0.1, prints
// "port N" and serves until the time limit passes or standard input closes.
// Usage: rfc868_host [--port N] [--max-seconds S] [--backlog B]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "time/time_server.h"

int main(int argc, char** argv) {
  int port = 0;
  int max_seconds = 600;
  int backlog = -1;  // -1: the server's own ListenQueue
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--port") port = std::atoi(argv[i + 1]);
    if (a == "--max-seconds") max_seconds = std::atoi(argv[i + 1]);
    if (a == "--backlog") backlog = std::atoi(argv[i + 1]);
  }
  try {
    TIdTimeServer server;
    TIdSocketHandle* binding = server.Bindings().Add();
    binding->IP = "127.0.0.1";
    binding->Port = port;
    if (backlog > 0) server.ListenQueue = backlog;
    server.SetActive(true);
    std::printf("port %d\n", binding->Port);
    std::fflush(stdout);
    // Standard input closing (or the time limit) ends the run.
    std::atomic<bool> input_closed{false};
    std::thread([&input_closed] {
      while (std::fgetc(stdin) != EOF) {
      }
      input_closed = true;
    }).detach();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds);
    while (!input_closed && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.SetActive(false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
