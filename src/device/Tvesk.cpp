#include "device/Tvesk.h"

#include <algorithm>

namespace {

// After the ESC a of a close, an answer that crosses it and the check that
// settles it get this long to come and to end (a Cancel's check under way gets
// it from the close): far more than a real device needs, and a close that
// stays prompt.
const ULONGLONG CloseGraceMs = 1000;
// After a read that failed at once: a loop over such reads must not spin.
const DWORD FailedReadPauseMs = 50;

ULONGLONG Now() { return GetTickCount64(); }

}  // namespace

TVesk::TVesk(TPort& port, TLinkQueue& queue) : TThread(true), FPort(port), FQueue(queue) { Start(); }

TVesk::~TVesk() { TerminateAndWait(); }

void TVesk::Execute() {
    // An earlier run that ended without a close (a crash, a kill, a logoff) may
    // have left the device waiting for a card: the next card swiped would be
    // written with that run's data, and nobody would record it.
    if (FPort.IsOpen()) {
        FPort.Drain();
        FPort.Write(ESC + AbandonCommand);
    }
    TCommand command;
    while (FQueue.TakeNext(command)) Perform(command);
    FQueue.EndLeft();
}

void TVesk::Perform(const TCommand& command) {
    TAnswerCollector answer(command.Form);
    if (!FPort.IsOpen()) return Unsent(command, AnswerEnd::Unreachable, answer);
    if (FOwed) {
        // The device answers in order: whatever comes before the check's answer
        // is the late answer of the exchange that gave up, and nothing of it
        // comes afterwards.
        FOwed = false;
        if (!Check(nullptr) && command.WaitsForACard() && !FQueue.Closing()) {
            return Unsent(command, AnswerEnd::Unreachable, answer);
        }
    } else {
        // Nothing is owed: what waits is noise, or an answer nobody asked for.
        FPort.Drain();
    }
    // The close came meanwhile (it also cuts the check short): the command
    // does not go out, and a check cut short says nothing of the device.
    if (FQueue.Closing()) return Unsent(command, AnswerEnd::Closed, answer);
    // Cancel came while it was taken: it need not go out, and the device is
    // told to stop all the same, as a Cancel always tells it.
    if (command.WaitsForACard() && FQueue.CancelAsked()) {
        FPort.Write(ESC + AbandonCommand);
        return Unsent(command, AnswerEnd::Cancelled, answer);
    }
    if (!FPort.Write(ESC + command.Bytes)) return Unsent(command, AnswerEnd::Unreachable, answer);
    if (command.Form == AnswerForm::None) return End(command, AnswerEnd::Answered, answer);
    if (command.WaitsForACard()) {
        CollectCard(command, answer);
    } else {
        CollectExchange(command, answer);
    }
}

// Ends at the deadline once the answer is whole, or past it; an answer that
// awaits its status byte at the deadline still gets its StatusWaitMs.
void TVesk::CollectExchange(const TCommand& command, TAnswerCollector& answer) {
    const ULONGLONG deadline = Now() + command.WaitMs;
    while (!answer.Whole() && !answer.Full()) {
        if (Stopping(false) == Stop::Close) return End(command, AnswerEnd::Closed, answer);
        const ULONGLONG now = Now();
        if (answer.StatusOverdue(now) || (now >= deadline && !answer.AwaitsStatus())) break;
        if (!ReadInto(answer)) return End(command, AnswerEnd::Unreachable, answer);
    }
    if (!answer.Whole() && (!answer.Begun() || answer.AwaitsStatus()) && !FSilent) FOwed = true;
    End(command, AnswerEnd::Answered, answer);
}

void TVesk::CollectCard(const TCommand& command, TAnswerCollector& answer) {
    bool cancelled = false;
    while (!answer.Whole() && !answer.Full()) {
        const Stop stop = Stopping(true);
        if (stop == Stop::Close || (stop == Stop::Cancel && !answer.Begun())) {
            return Abandon(command, answer, stop);
        }
        // An answer that has begun is taken whole, Cancel or not.
        cancelled = cancelled || stop == Stop::Cancel;
        if (answer.StatusOverdue(Now())) {
            // Only the ESC of the status came: a check tells whether its status
            // byte is still on the way; without it a write's card may be written.
            // A line that went meanwhile ends the command as it would have here.
            if (!Check(&answer) && !answer.Whole() && FPort.Gone()) {
                return End(command, AnswerEnd::Unreachable, answer);
            }
            break;
        }
        if (!ReadInto(answer)) return End(command, AnswerEnd::Unreachable, answer);
    }
    // The answer is in, and the device waits for nothing now; but a Cancel
    // always tells it to stop (it answers that with nothing), one that came
    // once the answer was whole too.
    if (FQueue.End(command, {cancelled ? AnswerEnd::Cancelled : AnswerEnd::Answered, answer.Answer(), false})) {
        FPort.Write(ESC + AbandonCommand);
    }
}

void TVesk::Abandon(const TCommand& command, TAnswerCollector& answer, Stop stop) {
    if (!FPort.Write(ESC + AbandonCommand)) return End(command, AnswerEnd::Unreachable, answer);
    // The device answers in order, and answers the check only once it has
    // stopped waiting: its ESC y with nothing at all before it, since the
    // command went out, proves that no card was swiped. Anything else, or no
    // ESC y, and the card may be written.
    const bool answered = Check(&answer);
    // A read reply that the check's answer followed is whole.
    answer.Silence();
    const AnswerEnd end = stop == Stop::Cancel ? AnswerEnd::Cancelled : AnswerEnd::Closed;
    End(command, end, answer, answered && !answer.Heard());
}

bool TVesk::Check(TAnswerCollector* earlier) {
    if (!FPort.Write(ESC + CheckCommand)) return false;
    TAnswerCollector check(AnswerForm::Check);
    ULONGLONG deadline = Now() + ExchangeWaitMs;
    bool graceGiven = false;
    while (!check.Whole() && !check.Full() && Now() < deadline) {
        if (Stopping(false) == Stop::Close && !graceGiven) {
            // A check before a command settles nothing that the close needs;
            // one that settles a card's answer gets the close's grace.
            if (!earlier) break;
            deadline = std::min(deadline, Now() + CloseGraceMs);
            graceGiven = true;
        }
        if (!ReadInto(check)) break;
    }
    if (earlier) {
        for (char byte : check.Before()) earlier->Byte(byte, Now());
    }
    FSilent = !check.Whole();
    return check.Whole();
}

bool TVesk::ReadInto(TAnswerCollector& answer) {
    char byte = 0;
    switch (FPort.Read(byte)) {
    case PortRead::Byte:
        FSilent = false;
        answer.Byte(byte, Now());
        return true;
    case PortRead::Silence:
        answer.Silence();
        return !FPort.Gone();
    case PortRead::Failed:
        answer.Silence();
        if (FPort.Gone()) return false;
        WaitForSingleObject(FQueue.Wake(), FailedReadPauseMs);
        return true;
    }
    return true;
}

TVesk::Stop TVesk::Stopping(bool cancellable) {
    if (FQueue.Closing()) return Stop::Close;
    if (cancellable && FQueue.CancelAsked()) return Stop::Cancel;
    return Stop::None;
}

void TVesk::End(const TCommand& command, AnswerEnd end, const TAnswerCollector& answer, bool noCard) {
    FQueue.End(command, {end, answer.Answer(), noCard});
}

void TVesk::Unsent(const TCommand& command, AnswerEnd end, const TAnswerCollector& answer) {
    End(command, end, answer, true);
}
