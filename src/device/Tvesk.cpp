#include "device/Tvesk.h"

#include "device/Comm.h"
#include "vcl/Application.h"

namespace {

// A reply still arriving when the link closes gets this long to end: far more
// than any real reply needs, and a close that stays prompt on a line that
// never falls silent.
const ULONGLONG CloseGraceMs = 250;

}  // namespace

enum class TVesk::PassOutcome { Nothing, Failed, Reply, LineGone };

TVesk::TVesk(bool createSuspended, HANDLE port)
    : TThread(true), FPort(port), FWake(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    // Without its event the listener could neither idle nor be woken.
    if (!FWake) throw Exception("Cannot create the listener's event: " + std::to_string(GetLastError()));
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
    PassOutcome outcome = CollectReply();
    // No lock is held here: the handler arms and sends again.
    if (outcome == PassOutcome::Reply) Synchronize([this] { DeliverReply(); });
    if (outcome == PassOutcome::LineGone) Synchronize([this] { DeliverLineLost(); });
    return outcome != PassOutcome::Failed;
}

TVesk::PassOutcome TVesk::CollectReply() {
    // Held for the whole pass: once a reply has begun, a send or an exchange
    // that waits for the port never takes the rest of it.
    std::lock_guard<FairLock> port(PortLock);
    // Tested under the lock: a Cancel disarms and then sends "a" under this
    // lock, and a pass begun after it would take the answer to "a" as its reply.
    if (!FArmed.load()) return PassOutcome::Nothing;
    if (FPort == INVALID_HANDLE_VALUE) return PassOutcome::Failed;
    // A line that never falls silent ends the pass at the cap, or soon after a close.
    ULONGLONG closingSince = 0;
    ULONGLONG lastByteAt = 0;
    for (size_t count = 0; count < MaxReplyBytes && !ClosedTooLongAgo(closingSince); ++count) {
        PortRead read = ReadIntoReply();
        if (read == PortRead::Byte) {
            lastByteAt = GetTickCount64();
            continue;
        }
        const AnsiString reply = Reply();
        if (ReplyComplete(reply, lastByteAt)) return PassOutcome::Reply;
        // A gone line may still answer every read with silence (a hung-up pty
        // under Wine, which spins meanwhile): asked after each silent read.
        if (LineGone(FPort)) return reply.empty() ? PassOutcome::LineGone : PassOutcome::Reply;
        if (reply.empty()) return read == PortRead::Failed ? PassOutcome::Failed : PassOutcome::Nothing;
        // The reply awaits its status byte.
        if (read == PortRead::Failed) Sleep(FailedReadPauseMs);
    }
    return ReplyEmpty() ? PassOutcome::Nothing : PassOutcome::Reply;
}

bool TVesk::ClosedTooLongAgo(ULONGLONG& closingSince) const {
    if (!Terminated()) return false;
    ULONGLONG now = GetTickCount64();
    if (closingSince == 0) closingSince = now;
    return now - closingSince >= CloseGraceMs;
}

// Caller holds PortLock.
PortRead TVesk::ReadIntoReply() {
    char byte = 0;
    PortRead read = ReadReplyByte(FPort, byte);
    if (read == PortRead::Byte && byte != 0) {
        std::lock_guard<std::mutex> reply(FReplyLock);
        FReply += byte;
    }
    return read;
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
    // Disarmed (cancelled) since the command went out: its answer is nobody's.
    if (!FOnReply) return;
    struct DeliveringScope {
        bool& flag;
        explicit DeliveringScope(bool& f) : flag(f) { flag = true; }
        ~DeliveringScope() { flag = false; }
    } delivering(FDelivering);
    // Guarded like every event handler: an exception that left here would end
    // the listener thread, and every later command would wait on a dead one.
    Application->CallGuarded([&] { FOnReply(reply); });
}

void TVesk::DeliverLineLost() {
    // Cancelled meanwhile, nothing waits any more; or the link is closing.
    if (!FOnReply || Terminated()) return;
    FArmed.store(false);
    FOnReply = nullptr;
    if (OnLineLost) Application->CallGuarded([] { OnLineLost(); });
}

void TVesk::TakeDrained(const AnsiString& bytes) {
    std::lock_guard<std::mutex> reply(FReplyLock);
    FReply += bytes;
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
    FOnReply = nullptr;
    SetEvent(FWake);
}

void TVesk::ReleasePort() {
    std::lock_guard<FairLock> port(PortLock);
    FPort = INVALID_HANDLE_VALUE;
}
