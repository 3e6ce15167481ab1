#pragma once
// Small helpers to write the device's byte strings in tests.

#include <string>

#include "Device.h"

namespace cardsim::test {

inline std::string Esc(const std::string& command) { return std::string(1, ESC) + command; }

// Everything the output puts on the line, bursts joined.
inline std::string Flat(const Output& out) {
    std::string bytes;
    for (const Burst& burst : out.bursts) bytes += burst.bytes;
    return bytes;
}

// The write command as the program sends it for track-2 card data.
inline std::string WriteCommand(const std::string& data) {
    return Esc("w") + Esc("s") + Esc("\x02") + data + "?\x1C";
}

// The read reply for a card with only track-2 data.
inline std::string ReadReply(const std::string& data, char status) {
    return Esc("s") + Esc("\x01") + Esc("\x02;") + data + "?" + Esc("\x03") + "?\x1C" + Esc(std::string(1, status));
}

}  // namespace cardsim::test
