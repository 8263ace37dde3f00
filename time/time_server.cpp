/*
 * Serves the Time protocol: HandleConnection reads local time plus UtcBias, converts it with
 * SecondsSinceBase to whole seconds since BaseDate's whole days, writes that one 4-byte word most
 * significant first, and closes.
 */
#include "time/time_server.h"

#include <cmath>
#include <cstdint>

TIdTimeServer::TIdTimeServer() { SetDefaultPort(kDefaultTimePort); }

TIdTimeServer::~TIdTimeServer() { StopForDestruction(); }

uint32_t TIdTimeServer::SecondsSinceBase(TDateTime utc, TDateTime base_date) {
  long double days = static_cast<long double>(utc) - std::trunc(static_cast<long double>(base_date));
  int64_t ms = std::llround(days * 86400000.0L);
  // An instant 1.5 s before the base gives -1500 ms, then -1 s, which is sent as 0xFFFFFFFF.
  int64_t seconds = ms / 1000;  // toward zero
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds));
}

bool TIdTimeServer::HandleConnection(TIdPeerThread* thread) {
  TDateTime utc = LocalNow() + UtcBias();
  TIdTCPServerConnection& connection = *thread->PeerConnection;
  connection.WriteUInt32(SecondsSinceBase(utc, BaseDate), true);
  connection.CloseConnection();
  return true;
}
