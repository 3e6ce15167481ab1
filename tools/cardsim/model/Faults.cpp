/*
 * Turns one reply into the bursts to send, applying silence, added zeros, delay and split in that
 * order.
 */
#include "Faults.h"

namespace cardsim {

namespace {

std::string WithZeros(const std::string& reply) {
    std::string out;
    for (char byte : reply) {
        out += byte;
        out += '\0';
    }
    return out;
}

}  // namespace

std::vector<Burst> ShapeReply(const std::string& reply, char command, const Faults& faults) {
    if (!faults.Touch(command)) return {Burst{0, reply}};
    if (faults.silent || reply.empty()) return {};
    const std::string bytes = faults.zeros ? WithZeros(reply) : reply;
    if (faults.splitGapMs < 0 || bytes.size() < 2) return {Burst{faults.lateMs, bytes}};
    // Halves are taken after zeros are added: ESC '0' becomes 4 bytes, split 2 and 2; 5 bytes
    // split 2 and 3.
    const size_t half = bytes.size() / 2;
    return {Burst{faults.lateMs, bytes.substr(0, half)}, Burst{faults.splitGapMs, bytes.substr(half)}};
}

}  // namespace cardsim
