#pragma once
// A virtual magnetic card: three tracks of raw bytes, as the head would read them.

#include <array>
#include <string>

namespace cardsim {

constexpr char ESC = '\x1B';
constexpr char FS = '\x1C';

struct Card {
    std::array<std::string, 3> tracks;  // tracks 1, 2 and 3; track 2 holds the card data

    bool Blank() const { return tracks[0].empty() && tracks[1].empty() && tracks[2].empty(); }
};

// A card holding the given card data on track 2.
inline Card CardWithData(std::string data) {
    Card card;
    card.tracks[1] = std::move(data);
    return card;
}

// The device's answer to a read: every track block in order, track 2 with its ';' sentinel and
// '?' end mark, then the block end and the status ('0' read, '1' read error).
std::string ComposeReadReply(const Card& card, char status);

}  // namespace cardsim
