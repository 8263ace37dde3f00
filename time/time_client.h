#pragma once

// The RFC 868 Time protocol client: connects to Host:Port (37), reads the 4 bytes the
// server sends unasked (seconds since BaseDate in UTC, most significant first), closes,
// and converts the value to local time. Sends nothing; sets no clock.
//
// Each read of ServerSeconds or ServerDateTime is one complete exchange on a fresh
// connection: OnStatus hsResolving (host names only; transport as sender),
// hsConnecting (transport as sender), hsConnected, OnConnected, then at the close
// hsDisconnecting, OnDisconnected, hsDisconnected. A server that closes before the 4
// bytes are complete is seen by the closed-peer rule first (hsDisconnected,
// OnDisconnected), so OnDisconnected fires twice then. No work brackets are opened.
// Failures after the open are raised after the connection has been closed.
// Threads: the thread that calls it (the user-interface thread); one exchange at a time.

#include <cstdint>

#include "net/tcp_client.h"
#include "time/time_values.h"

class TIdTime : public TIdTCPClient {
 public:
  static constexpr int kDefaultPort = 37;

  TIdTime();

  // The moment the server's count starts from; only its whole days are used.
  TDateTime BaseDate = 2.0;
  // The longest wait for each piece of the reply, in ms (not for the connect).
  int Timeout = 2500;
  // The limit of the connect, in ms: TimeoutDefault (the default) is a plain connect
  // with no limit of its own; any other value is passed to OpenConnection, whose
  // time-limited connect raises "Connect timed out." when the host stays silent.
  int ConnectTimeout = TimeoutDefault;

  // Half the duration of the last successful exchange, from just after the connection
  // opened until the value was read, in ms (tick difference modulo 2^32, halved).
  uint32_t OneWayDelay() const { return one_way_delay_; }

  // One exchange: the server's count of seconds, or 0 when the server closed before
  // 4 bytes arrived. Raises the connect, "Read Timeout", "Connection Closed
  // Gracefully." and socket errors.
  uint32_t ServerSeconds();
  // One exchange, converted to local time; 0 when ServerSeconds gave 0.
  TDateTime ServerDateTime() { return GetServerDateTime(); }

  // seconds + whole seconds of delay_ms (modulo 2^32) after the whole days of
  // base_date, as local time at bias_days (UtcBias); the era as ServerCountSeconds
  // reads it.
  static TDateTime SecondsToDateTime(uint32_t seconds, uint32_t delay_ms, TDateTime base_date,
                                     double bias_days);

 protected:
  TDateTime GetServerDateTime();

 private:
  uint32_t one_way_delay_ = 0;
};
