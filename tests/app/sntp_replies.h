#pragma once

// Replies of the fake SNTP server for the window tests.

#include "support/fake_sntp_server.h"
#include "time/time_values.h"

namespace form1_testing {

// A reply whose receive and transmit stamps are the local time given (in the fake
// time zone of the fixture).
inline testing_support::SntpDatagram ReplyAt(TDateTime local) {
  testing_support::SntpDatagram datagram;
  uint32_t seconds = 0;
  uint32_t fraction = 0;
  DateTimeToNtpStamp(local, seconds, fraction);
  datagram.reply.receive_seconds = datagram.reply.transmit_seconds = seconds;
  datagram.reply.receive_fraction = datagram.reply.transmit_fraction = fraction;
  return datagram;
}

}  // namespace form1_testing
