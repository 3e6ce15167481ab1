#pragma once
// The command line of cardsim.

#include <optional>
#include <string>
#include <vector>

#include "Card.h"
#include "Faults.h"

namespace cardsim {

struct Options {
    std::string link;            // where to put the link to the pty's slave
    std::string logFile;         // empty: no log file
    bool quiet = false;          // no byte log on stderr
    bool readStdin = false;      // take terminal commands from stdin even when it is no tty
    int autoSwipeMs = -1;        // >= 0: swipe this long after a write or read starts waiting
    std::vector<Card> cards;     // the cards on the desk; none: one blank card
    Faults faults;
};

extern const char* const kUsage;

// Parses argv; on a bad command line returns nothing and sets `error`.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);

}  // namespace cardsim
