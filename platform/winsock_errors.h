#pragma once

// The one place where system failures become Winsock codes (the 10000 and 11000
// ranges that the socket service reports through LastError()).

namespace platform {

// An errno value as a Winsock code; 0 stays 0, a value without a counterpart gives
// 10107 (system call failure).
int WinsockErrorFromErrno(int error);

// A getaddrinfo / getnameinfo result (EAI_*) as a Winsock code: host not found 11001,
// try again 11002, no recovery 11003, no data 11004. EAI_SYSTEM reads errno.
int WinsockErrorFromResolver(int result);

}  // namespace platform
