#pragma once
// Takes apart the data block of a write command byte by byte, as it arrives:
//   ESC 's' (ESC tag data)+ '?' FS      tag = 01, 02 or 03 (track number)
// Track data runs up to the next ESC or the '?'. A track named twice keeps its last data.

#include <array>
#include <optional>
#include <string>

namespace cardsim {

class WriteFrame {
public:
    enum class Step { More, Complete, Malformed };

    // Feeds the next byte; after Complete or Malformed, Reset before the next frame.
    Step Feed(char byte);
    void Reset();

    // The tracks the frame named (a named track may be empty: it is erased when written).
    const std::array<std::optional<std::string>, 3>& Tracks() const { return tracks_; }

private:
    enum class Expect { LeadEsc, BlockStart, TrackEsc, TrackTag, TrackData, BlockEnd };

    Step StartTrack(char tag);
    Step TrackByte(char byte);

    Expect expect_ = Expect::LeadEsc;
    std::array<std::optional<std::string>, 3> tracks_;
    std::string* current_ = nullptr;
};

}  // namespace cardsim
