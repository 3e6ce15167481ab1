/*
 * Catches the stop signals in a handler that writes the signal's number to a pipe, for Take to
 * read back.
 */
#include "StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

namespace cardsim {

namespace {

int signalPipe = -1;

void OnSignal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = write(signalPipe, &byte, 1);
}

}  // namespace

StopSignals::StopSignals() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
    // Set before the handlers go in, since a signal may arrive right after that.
    signalPipe = pipe_[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() {
    // The handlers go first; one running later would write to a closed descriptor.
    for (int number : {SIGTERM, SIGINT, SIGHUP}) signal(number, SIG_DFL);
    signalPipe = -1;
    close(pipe_[0]);
    close(pipe_[1]);
}

int StopSignals::Take() const {
    unsigned char byte = 0;
    return read(pipe_[0], &byte, 1) == 1 ? byte : 0;
}

}  // namespace cardsim
