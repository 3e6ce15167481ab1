#pragma once
// The reader/writer's bytes as the tests of the operator's work script them:
// the write and read commands' frames, a read's reply, and what the device hears
// when a card awaited is cancelled; and the settings key those tests' program
// runs with. Shared by the session's and the window's tests.
#include <string>
#include <vector>

#include "device/CardData.h"
#include "support/ScriptedDevice.h"

namespace cardline {

using Script = std::vector<ScriptedDevice::Step>;
using D = ScriptedDevice;

const std::string Esc = "\x1b";
const std::string Ok = Esc + "0";

// The card-length choices, short for the tables of cases.
const int L4 = CardLength4Digit, L6 = CardLength6Digit, LV = CardLengthVariable;

// The write command on the line for the card data.
std::string WriteFrame(const std::string& cardData);
// A read reply as the device sends it: card data on track 2, then the status.
std::string ReadReply(const std::string& cardData, char status = '0');
// What the device hears when the operator cancels a card it waits for: the
// abandon, and the communications check that settles whether an answer crossed it.
Script CancelSettled(Script crossing = {});

// The program's settings key (named after the test program), and one section of it.
std::string ProgramKey();
std::string Key(const char* section);

}  // namespace cardline
