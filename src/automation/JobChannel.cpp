/*
 * Passes lines from one thread to another: a manual-reset event stays set while lines wait, since
 * event and queue change under one lock together.
 */
#include "automation/JobChannel.h"

TJobChannel::TJobChannel() : FWaiting(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

TJobChannel::~TJobChannel() { CloseHandle(FWaiting); }

void TJobChannel::Send(std::string line) {
    const std::lock_guard<std::mutex> hold(FLock);
    FLines.push_back(std::move(line));
    SetEvent(FWaiting);
}

std::deque<std::string> TJobChannel::Take() {
    const std::lock_guard<std::mutex> hold(FLock);
    ResetEvent(FWaiting);
    std::deque<std::string> lines;
    lines.swap(FLines);
    return lines;
}
