#pragma once
// The event loop of cardsim: bytes from the pty go to the device model, its replies go back at
// their times, swipes come from the terminal or a timer.

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "ByteLog.h"
#include "Device.h"
#include "Options.h"
#include "Pty.h"
#include "StopSignals.h"

namespace cardsim {

class Simulator {
public:
    Simulator(const Options& options, Device& device, Pty& pty, ByteLog& log);
    // Runs until a stop signal, a hang-up or quit; returns the exit status.
    int Run();

private:
    using Clock = std::chrono::steady_clock;

    // Goes out no earlier than notBefore, and afterPrevious after the item ahead of it went out
    // (so a gap between bursts holds even when the first burst was late).
    struct Scheduled {
        Clock::time_point notBefore;
        std::chrono::milliseconds afterPrevious;
        std::string bytes;
        bool hangUp = false;
    };
    struct AutoSwipe {
        Clock::time_point due;
        unsigned waitSerial;
    };

    int PollTimeoutMs(Clock::time_point now) const;
    Clock::time_point Due(const Scheduled& item) const;
    bool ReadLine();
    void ReadTerminal();
    void RunTerminalLine(const std::string& line);
    void Swipe(const std::string& why);
    void Schedule(const Output& output);
    void PlanAutoSwipe();
    void SendDue();
    void SwipeIfDue();
    void Send(const std::string& bytes);
    void HangUp();

    const Options& options_;
    Device& device_;
    Pty& pty_;
    ByteLog& log_;
    StopSignals signals_;

    bool readTerminal_;
    std::string terminalInput_;
    std::deque<Scheduled> outgoing_;
    Clock::time_point lastSent_ = Clock::now();
    std::optional<AutoSwipe> autoSwipe_;
    std::optional<int> exitStatus_;
};

}  // namespace cardsim
