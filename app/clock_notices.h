#pragma once

// What the operator is told about setting the clock, one line each: why a set was
// refused, that an NTP service will undo a set, and that the RFC 868 server could
// not start for want of privilege. The texts are Chinese, as the windows are.

#include <optional>
#include <string>

#include "platform/services.h"
#include "time/time_values.h"

class ClockNotices {
 public:
  // The line for one SetLocalClock, or nothing. A refusal the operator caused (a
  // click, a typed command) is told each time. A quiet (scheduled) refusal is told
  // once per refusal episode: when it is the first refusal since a set succeeded,
  // or its reason differs from the one told last; not again every ten minutes.
  std::optional<std::string> ForOutcome(const ClockSetOutcome& outcome);

  // The start-up line when an NTP service disciplines the clock: ntp as the
  // desktop's time service reports it; when it cannot say (kUnknown), running names
  // the NTP service found running ("" none).
  static std::optional<std::string> ForNtp(platform::NtpActivity ntp, const std::string& running);

  // The start-up line for an RFC 868 server whose bind on port was refused for want
  // of privilege; error is the bind's message (its line breaks become spaces).
  static std::string ForRefusedServePort(int port, const std::string& error);

  // The start-up line for an SNTP server that could not bind UDP port: code is the
  // Winsock code (10048 taken, by the machine's NTP service most likely; 10013 no
  // right), error the bind's message.
  static std::string ForRefusedNtpPort(int port, int code, const std::string& error);

 private:
  std::string told_refusal_;  // the refusal told last in this episode; "" after a set
};

// The text with each line break (CR LF, CR or LF) turned into one space: standard
// error gets one line per message.
std::string OneLine(const std::string& text);
