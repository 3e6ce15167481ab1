#pragma once
// The commands the operator of the simulator types at its terminal.

#include <string>

#include "Device.h"

namespace cardsim {

extern const char* const kConsoleHelp;

struct ConsoleAction {
    enum class Kind { None, Swipe, HangUp, Quit };
    Kind kind = Kind::None;
    std::string text;  // what to tell the operator
};

// Carries out one typed line on the device's desk of cards; a swipe, a hang-up or quitting is
// left to the caller.
ConsoleAction RunConsoleCommand(const std::string& line, Device& device);

}  // namespace cardsim
