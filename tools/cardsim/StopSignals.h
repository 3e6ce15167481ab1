#pragma once
// SIGTERM, SIGINT and SIGHUP turned into a readable descriptor, so the event loop can stop
// cleanly (and remove its link) instead of dying inside poll.

namespace cardsim {

class StopSignals {
public:
    StopSignals();   // throws std::runtime_error
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int Fd() const { return pipe_[0]; }
    // The signal that arrived, read from the descriptor once it is readable.
    int Take() const;

private:
    int pipe_[2] = {-1, -1};
};

}  // namespace cardsim
