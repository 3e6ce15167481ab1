/*
 * Runs one loop over three inputs: stop signals, the pty and the terminal. Bytes from the program
 * go through the device, whose replies are queued in outgoing_ with their timing and written once
 * due. Swipes, typed or timed, take the same way through the device and the queue. It all runs on
 * one thread, and poll sleeps until input arrives or the nearest due time. Setting exitStatus_
 * ends the loop, and the steps that follow in the same round check it before they touch the pty
 * again.
 */
#include "Simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Console.h"

namespace cardsim {

namespace {

constexpr int kTerminalFd = 0;
// How long a hang-up waits for the program to take the last reply off the line.
constexpr int kHangUpPatienceMs = 1000;

}  // namespace

Simulator::Simulator(const Options& options, Device& device, Pty& pty, ByteLog& log)
    : options_(options), device_(device), pty_(pty), log_(log),
      readTerminal_(options.readStdin || isatty(kTerminalFd)) {}

int Simulator::Run() {
    log_.Note("line " + pty_.SlaveName() + " linked at " + options_.link);
    if (isatty(kTerminalFd)) std::fputs("cardsim: Enter swipes the card in hand; help lists commands\n", stdout);
    // This tests whether a status was set, not its value, so an exit status of 0 ends the loop
    // too.
    while (!exitStatus_) {
        pollfd fds[3] = {{signals_.Fd(), POLLIN, 0}, {pty_.Master(), POLLIN, 0}, {kTerminalFd, POLLIN, 0}};
        // Without terminal input the third entry is left out; a stdin at its end stays readable
        // and would wake poll without pause.
        const nfds_t count = readTerminal_ ? 3 : 2;
        // An interrupted poll leaves revents at zero, so that round handles no input and goes on
        // to what is due.
        if (poll(fds, count, PollTimeoutMs(Clock::now())) < 0 && errno != EINTR) {
            log_.Note(std::string("poll failed: ") + std::strerror(errno));
            return 1;
        }
        if (fds[0].revents) {
            log_.Note("stopped by signal " + std::to_string(signals_.Take()));
            return 0;
        }
        if (fds[1].revents && !ReadLine()) return 1;
        if (readTerminal_ && fds[2].revents) ReadTerminal();
        SendDue();
        SwipeIfDue();
    }
    return *exitStatus_;
}

int Simulator::PollTimeoutMs(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    if (!outgoing_.empty()) next = Due(outgoing_.front());
    if (autoSwipe_) next = next ? std::min(*next, autoSwipe_->due) : autoSwipe_->due;
    if (!next) return -1;
    if (*next <= now) return 0;
    // Round up, so a wake-up never comes before the due time.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count());
}

Simulator::Clock::time_point Simulator::Due(const Scheduled& item) const {
    // With bursts 50 ms apart, a first burst sent at 130 ms instead of 100 puts the second at 180,
    // not 150.
    return std::max(item.notBefore, lastSent_ + item.afterPrevious);
}

bool Simulator::ReadLine() {
    char buffer[4096];
    const ssize_t length = read(pty_.Master(), buffer, sizeof buffer);
    if (length > 0) {
        const std::string bytes(buffer, static_cast<size_t>(length));
        log_.FromProgram(bytes);
        Schedule(device_.Receive(bytes));
        PlanAutoSwipe();
        return true;
    }
    // The master is non-blocking, so a wake-up with nothing to read is no failure.
    if (length < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    log_.Note(std::string("line read failed: ") + (length == 0 ? "end of file" : std::strerror(errno)));
    return false;
}

void Simulator::ReadTerminal() {
    char buffer[1024];
    const ssize_t length = read(kTerminalFd, buffer, sizeof buffer);
    if (length <= 0) {
        if (length < 0 && errno == EINTR) return;
        // Ctrl-D at a terminal means stop; the end of a script or /dev/null just ends the input.
        if (isatty(kTerminalFd)) exitStatus_ = 0;
        readTerminal_ = false;
        return;
    }
    terminalInput_.append(buffer, static_cast<size_t>(length));
    // One read may bring half a line or several; a rest without a newline waits in terminalInput_,
    // and lines after a quit or hang-up are not run.
    for (size_t end; !exitStatus_ && (end = terminalInput_.find('\n')) != std::string::npos;) {
        std::string line = terminalInput_.substr(0, end);
        terminalInput_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        RunTerminalLine(line);
    }
}

void Simulator::RunTerminalLine(const std::string& line) {
    const ConsoleAction action = RunConsoleCommand(line, device_);
    std::fputs(action.text.c_str(), stdout);
    std::fflush(stdout);
    switch (action.kind) {
    case ConsoleAction::Kind::None:
        break;
    case ConsoleAction::Kind::Swipe:
        Swipe("swipe card " + std::to_string(device_.InHand()));
        break;
    case ConsoleAction::Kind::HangUp:
        HangUp();
        break;
    case ConsoleAction::Kind::Quit:
        log_.Note("quit");
        exitStatus_ = 0;
        break;
    }
}

void Simulator::Swipe(const std::string& why) {
    if (!device_.Waiting()) {
        log_.Note(why + ": nothing waits for a card");
        return;
    }
    log_.Note(why);
    Schedule(device_.Swipe());
    PlanAutoSwipe();
}

// A reply's first burst counts its delay from now, the others from the burst before them.
void Simulator::Schedule(const Output& output) {
    const Clock::time_point now = Clock::now();
    bool first = true;
    for (const Burst& burst : output.bursts) {
        const std::chrono::milliseconds delay(burst.delayMs);
        outgoing_.push_back(first ? Scheduled{now + delay, {}, burst.bytes} : Scheduled{now, delay, burst.bytes});
        first = false;
    }
    // The hang-up is queued behind the bursts; items leave only from the front, so it cannot
    // overtake them.
    if (output.hangUp) outgoing_.push_back({now, {}, "", true});
}

void Simulator::PlanAutoSwipe() {
    if (options_.autoSwipeMs < 0 || !device_.Waiting()) return;
    // The same wait keeps its timer: with 500 ms set, a command arriving 300 ms into the wait
    // leaves 200 ms to go.
    if (autoSwipe_ && autoSwipe_->waitSerial == device_.WaitSerial()) return;
    autoSwipe_ = AutoSwipe{Clock::now() + std::chrono::milliseconds(options_.autoSwipeMs), device_.WaitSerial()};
}

void Simulator::SendDue() {
    while (!exitStatus_ && !outgoing_.empty() && Due(outgoing_.front()) <= Clock::now()) {
        const Scheduled next = std::move(outgoing_.front());
        outgoing_.pop_front();
        if (next.hangUp) {
            HangUp();
        } else {
            Send(next.bytes);
        }
    }
}

void Simulator::SwipeIfDue() {
    if (exitStatus_ || !autoSwipe_ || autoSwipe_->due > Clock::now()) return;
    const unsigned serial = autoSwipe_->waitSerial;
    // Cleared even if no swipe follows; a timer left in the past would make the next poll return
    // at once, over and over.
    autoSwipe_.reset();
    // A wait that was abandoned or replaced meanwhile gets no swipe from this timer.
    if (device_.Waiting() && device_.WaitSerial() == serial) Swipe("auto swipe card " + std::to_string(device_.InHand()));
}

void Simulator::Send(const std::string& bytes) {
    const ssize_t written = write(pty_.Master(), bytes.data(), bytes.size());
    lastSent_ = Clock::now();
    if (written == static_cast<ssize_t>(bytes.size())) {
        log_.ToProgram(bytes);
        return;
    }
    if (written > 0) log_.ToProgram(bytes.substr(0, static_cast<size_t>(written)));
    // A failed write returns -1 and counts as 0 here: of 100 bytes, 60 written means 40 dropped,
    // and a failure means 100.
    log_.Note("line full: " + std::to_string(bytes.size() - std::max<ssize_t>(written, 0)) + " bytes dropped");
}

void Simulator::HangUp() {
    // The wait happens inside this call, so signals and typed commands are not handled until it
    // returns.
    pty_.HangUp(kHangUpPatienceMs);
    log_.Note("hung up");
    exitStatus_ = 0;
}

}  // namespace cardsim
