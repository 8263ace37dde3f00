// Reference RFC 868 server, one new thread per connection: the accepting thread starts a
// thread that writes 4 bytes and closes. The cost of the thread-per-connection design.
// Usage: rfc868_ref_threads [--port N] [--max-seconds S] [--backlog B]
#include <thread>

#include "rfc868_ref_common.h"

int main(int argc, char** argv) {
  rfc868_ref::Options o = rfc868_ref::ParseOptions(argc, argv);
  int listener = rfc868_ref::ListenLoopback(o.port, o.backlog);
  rfc868_ref::AcceptLoop(listener, o.max_seconds, [](int client) {
    try {
      std::thread(rfc868_ref::Serve, client).detach();
    } catch (...) {
      close(client);  // no thread to be had: drop this client
    }
  });
  return 0;
}
