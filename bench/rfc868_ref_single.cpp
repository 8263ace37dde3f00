// Reference RFC 868 server, one thread: accept, write 4 bytes, close. The fastest this
// job goes on the machine. Usage: rfc868_ref_single [--port N] [--max-seconds S] [--backlog B]
#include "rfc868_ref_common.h"

int main(int argc, char** argv) {
  rfc868_ref::Options o = rfc868_ref::ParseOptions(argc, argv);
  int listener = rfc868_ref::ListenLoopback(o.port, o.backlog);
  rfc868_ref::AcceptLoop(listener, o.max_seconds, rfc868_ref::Serve);
  return 0;
}
