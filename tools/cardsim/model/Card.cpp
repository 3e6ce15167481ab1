/*
 * Builds the bytes of a read reply; empty tracks keep their tags, so a blank card's reply has the
 * same framing.
 */
#include "Card.h"

namespace cardsim {

std::string ComposeReadReply(const Card& card, char status) {
    std::string reply{ESC, 's'};
    reply += {ESC, '\x01'};
    reply += card.tracks[0];
    reply += {ESC, '\x02', ';'};
    reply += card.tracks[1];
    reply += '?';
    reply += {ESC, '\x03'};
    reply += card.tracks[2];
    reply += {'?', FS, ESC, status};
    return reply;
}

}  // namespace cardsim
