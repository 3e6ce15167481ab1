#include "device/Tvesk.h"

#include "device/Comm.h"

namespace {

// Pause after a read that failed with nothing collected: a port that fails every
// read at once (an unplugged USB adapter, no port at all) must not make the
// armed listener spin. The length of one silent read.
const DWORD FailedReadPauseMs = 50;

}  // namespace

enum class TVesk::ReadOutcome { Byte, Silence, Failed };

TVesk::TVesk(bool createSuspended, HANDLE port)
    : TThread(true), FPort(port), FWake(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    if (!createSuspended) Start();
}

TVesk::~TVesk() {
    TerminateAndWait();
    CloseHandle(FWake);
}

void TVesk::Execute() {
    while (!Terminated()) {
        if (!FArmed.load()) {
            WaitForSingleObject(FWake, INFINITE);
        } else if (!PollReply()) {
            WaitForSingleObject(FWake, FailedReadPauseMs);
        }
    }
}

void TVesk::TerminatedSet() { SetEvent(FWake); }

bool TVesk::PollReply() {
    for (;;) {
        ReadOutcome outcome = ReadIntoReply();
        if (outcome == ReadOutcome::Byte) continue;
        if (ReplyEmpty()) return outcome == ReadOutcome::Silence;
        // No lock is held here: the handler arms and sends again.
        Synchronize([this] { DeliverReply(); });
        return true;
    }
}

TVesk::ReadOutcome TVesk::ReadIntoReply() {
    std::lock_guard<FairLock> port(PortLock);
    char byte = 0;
    DWORD count = 0;
    if (FPort == INVALID_HANDLE_VALUE || !ReadFile(FPort, &byte, 1, &count, nullptr)) {
        return ReadOutcome::Failed;
    }
    if (count == 0) return ReadOutcome::Silence;
    if (byte != 0) {
        std::lock_guard<std::mutex> reply(FReplyLock);
        FReply += byte;
    }
    return ReadOutcome::Byte;
}

bool TVesk::ReplyEmpty() const {
    std::lock_guard<std::mutex> reply(FReplyLock);
    return FReply.empty();
}

AnsiString TVesk::Reply() const {
    std::lock_guard<std::mutex> reply(FReplyLock);
    return FReply;
}

void TVesk::DeliverReply() {
    AnsiString reply = Reply();
    // Emptied by an Arm after the reply ended: it answered the command that the
    // arming replaced, and the new command still waits for its own reply.
    if (reply.empty()) return;
    FArmed.store(false);
    if (!FOnReply) return;
    struct DeliveringScope {
        bool& flag;
        explicit DeliveringScope(bool& f) : flag(f) { flag = true; }
        ~DeliveringScope() { flag = false; }
    } delivering(FDelivering);
    FOnReply(reply);
}

void TVesk::Arm(TReplyHandler handler) {
    FArmed.store(false);
    FOnReply = handler;
    {
        std::lock_guard<std::mutex> reply(FReplyLock);
        FReply.clear();
    }
    FArmed.store(true);
    SetEvent(FWake);
}

void TVesk::Disarm() {
    FArmed.store(false);
    SetEvent(FWake);
}

void TVesk::ReleasePort() {
    std::lock_guard<FairLock> port(PortLock);
    FPort = INVALID_HANDLE_VALUE;
}
