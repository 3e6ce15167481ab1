#pragma once
// A reader/writer of the tests' own making, played on the scripted device's
// line: it answers each command it hears as the real one does, one at a time
// and in order. For cases whose bytes on the line hinge on a race that a test
// cannot steer (a Cancel against a swipe): a script would have to say in
// advance whether the link's ESC a came before the card or after it.
// Card commands carry their number (CardBytes), so the model answers each with
// what the test planned for it and records whether the swipe beat the ESC a.
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/ScriptedDevice.h"
#include "vcl/System.h"

namespace devicetest {

// The bytes after the ESC of a card command numbered number: a write frame
// around it (the answer's form is the command's, whatever its bytes).
AnsiString CardBytes(int number);

class DeviceModel {
public:
    // How a card command is answered: the card is swiped delayMs after the
    // command came, and the answer goes out in bursts, gapMs apart. midway, when
    // set, runs on the device's thread after the first burst (a test steps in).
    struct Swipe {
        DWORD delayMs = 0;
        std::vector<std::string> bursts;
        DWORD gapMs = 0;
        std::function<void()> midway;
    };
    // A card command that the model heard.
    struct Card {
        int number;
        bool swiped;  // answered, before an ESC a reached it
    };

    // Before the command goes out: how card command number is answered.
    void Plan(int number, Swipe swipe);
    // The step that plays the model until Stop.
    ScriptedDevice::Step Serve();
    // Ends the step once the command in hand is dealt with.
    void Stop() { stop_ = true; }
    std::vector<Card> Cards() const;
    // How many ESC a the model has heard since it was made.
    int Abandons() const { return abandons_.load(); }
    // Exchanges ("x", "y", "bK") are answered ESC "0", followed by their
    // ordinal (1, 2, ...) when tagged: then a misrouted answer shows.
    bool tagExchanges = false;

private:
    std::string Play(ScriptedDevice::Line& line);
    void Answer(ScriptedDevice::Line& line, const Swipe& swipe);

    mutable std::mutex mutex_;  // guards plans_ and cards_
    std::map<int, Swipe> plans_;
    std::vector<Card> cards_;
    std::atomic<bool> stop_{false};
    std::atomic<int> abandons_{0};
};

}  // namespace devicetest
