#pragma once
// Ways the simulated device can misbehave, for tests of the program's failure paths, and the
// shaping of one reply into timed bursts on the line.

#include <string>
#include <vector>

namespace cardsim {

struct Faults {
    int lateMs = 0;            // wait this long before a reply
    int splitGapMs = -1;       // >= 0: send a reply as two bursts, this far apart
    bool zeros = false;        // a 00 byte after every byte of a reply
    bool errorStatus = false;  // ESC '1' where the command would succeed
    bool silent = false;       // answer nothing (the command still takes effect)
    int hangUpAfter = 0;       // > 0: close the line once this many commands were handled
    std::string only;          // command letters the reply faults apply to; empty = all

    bool Touch(char command) const { return only.empty() || only.find(command) != std::string::npos; }
};

// Bytes to put on the line, delayMs after the previous burst (the first: after the command).
struct Burst {
    int delayMs = 0;
    std::string bytes;
};

// How the reply to `command` goes out under `faults` (status substitution is the caller's).
std::vector<Burst> ShapeReply(const std::string& reply, char command, const Faults& faults);

}  // namespace cardsim
