#pragma once

// The RFC 868 Time server: to every client that connects it sends the current universal
// time as the count of whole seconds since BaseDate, 4 bytes, most significant first,
// and closes the connection. It reads nothing from the client and sends no greeting.
//
// Threads: as TIdTCPServer; HandleConnection runs on each connection's peer thread and
// reads only the clock and time zone services, so clients are served in parallel.

#include "net/tcp_server.h"
#include "time/time_values.h"

class TIdTimeServer : public TIdTCPServer {
 public:
  static constexpr int kDefaultTimePort = 37;
  // 1900-01-01 00:00: the epoch of the Time protocol.
  static constexpr TDateTime kDefaultBaseDate = 2.0;

  // DefaultPort 37.
  TIdTimeServer();
  // Stops serving before this object's part is gone (see StopForDestruction).
  ~TIdTimeServer() override;

  // Seconds are counted from the whole days of this value. Set before activation.
  TDateTime BaseDate = kDefaultBaseDate;

  // Writes the time of service (read now, not at the accept), closes, returns true.
  bool HandleConnection(TIdPeerThread* thread) override;

  // The value sent for the universal time utc (a TDateTime): whole seconds since the
  // whole days of base_date, low 32 bits. The time is first taken to the nearest
  // millisecond, so that an exact second is never cut to the one before it by the
  // floating-point error of the day fraction.
  static uint32_t SecondsSinceBase(TDateTime utc, TDateTime base_date);
};
