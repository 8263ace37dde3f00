#pragma once

// Text that arrives from the network, made fit for the logs: bytes are decoded at
// the edge (valid UTF-8 as UTF-8, otherwise GB18030, which Chinese Windows machines
// send, otherwise Latin-1, so nothing received is dropped), and control characters
// other than tab are shown as visible escapes (\r, \n, \xNN, \u0085) instead of
// reaching a list box raw. Any thread.

#include <string>

// The bytes as UTF-8 text, with control characters escaped.
std::string DecodeNetworkText(const std::string& bytes);
