#pragma once
// The reader/writer's side of the track frames, written out byte by byte on
// purpose: it must not share the program's frame code, or a fault in that code
// would be mirrored here and go unseen.
#include <optional>
#include <string>

namespace devicetrack {

// Card data that the reader/writer takes from a write command (after its ESC):
// "w", ESC "s", ESC 02, the card data, "?", FS. Nothing when the frame is malformed.
inline std::optional<std::string> CardDataOfWriteFrame(const std::string& frame)
{
    const std::string head("w\x1b" "s\x1b\x02", 5);
    const std::string tail("?\x1c", 2);
    if (frame.size() < head.size() + tail.size() || frame.compare(0, head.size(), head) != 0 ||
        frame.compare(frame.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    const std::string data = frame.substr(head.size(), frame.size() - head.size() - tail.size());
    if (data.find('?') != std::string::npos)
        return std::nullopt;
    return data;
}

// The reader/writer's answer to a read: the data block with the three tracks,
// track 2 opened by its ';' sentinel, then FS and ESC with the status byte.
inline std::string ReadReply(const std::string& track1, const std::string& cardData,
                             const std::string& track3, char status = '0')
{
    return std::string("\x1b" "s" "\x1b\x01", 4) + track1 + "?" +
           std::string("\x1b\x02;", 3) + cardData + "?" +
           std::string("\x1b\x03", 2) + track3 + "?" +
           std::string("\x1c\x1b", 2) + status;
}

} // namespace devicetrack
