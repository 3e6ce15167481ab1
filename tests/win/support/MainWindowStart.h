#pragma once
// Starting the main window in a test as the program entry does, against a
// scripted device: the device's side of a good start-up, and the wait for the
// start-up exchanges, which run as their answers come.
#include <string>
#include <vector>

#include "support/ScriptedDevice.h"

// ESC a, then each start-up exchange answered as a good device does, then the
// coercivity command given (none when empty) answered with success.
std::vector<ScriptedDevice::Step> GoodStartup(const std::string& coercivityCommand);

// Creates frmMain with the application's CreateForm and handles messages until
// its start-up is over; false when it is not within timeoutMs.
bool CreateMainWindow(unsigned long timeoutMs = 30000);
