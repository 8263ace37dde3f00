#pragma once

// Text that arrives from the network, made fit for the logs: bytes are decoded at
// the edge (valid UTF-8 as UTF-8, otherwise GB18030, which Chinese Windows machines
// send, otherwise Latin-1, so nothing received is dropped), and control characters
// other than tab are shown as visible escapes (\r, \n, \xNN, \u0085) instead of
// reaching a list box raw. Any thread.

#include <string>

// The bytes as UTF-8 text, with control characters escaped.
std::string DecodeNetworkText(const std::string& bytes);
// The same for bytes that are the start of a longer text: a character cut in two at the
// end (up to 3 bytes of it) is left out, so that the cut does not make the decoder take
// the whole for another encoding.
std::string DecodeNetworkTextStart(const std::string& bytes);
