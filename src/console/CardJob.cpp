#include "console/CardJob.h"

#include <string>

TCardJob::TCardJob(TJobView& view, TCardSession& session, const TCardOutput& output, TJobPlan plan,
                   unsigned timeoutSeconds, AnsiString port, Host host)
    : FView(view),
      FSession(session),
      FOutput(output),
      FPlan(std::move(plan)),
      FTimeoutSeconds(timeoutSeconds),
      FPort(std::move(port)),
      FHost(host) {
    FStepTimer.SetEnabled(false);
    FStepTimer.SetInterval(1);
    FStepTimer.OnTimer = [this](TObject*) { Step(); };
    FCardTimer.SetEnabled(false);
    FCardTimer.SetInterval(timeoutSeconds * 1000);
    FCardTimer.OnTimer = [this](TObject*) { CardTimedOut(); };
    FView.OnReady = [this] { Ready(); };
    FView.OnIdle = [this] { StepSoon(); };
    FView.OnCardDone = [this](const TCardReport& report) { CardDone(report); };
    // As the window's coercivity choice: at once, inside the session's call.
    FView.OnCoercivity = [this](int choice) { FSession.SetCoercivity(choice); };
}

// The window's session may still run its start-up, or the operator's command:
// the first card is awaited from now.
void TCardJob::Start() {
    if (FHost == Host::Window) {
        AwaitCard();
        if (!FSession.Starting() && !FSession.Idle()) {
            FOutput.Note("Waiting for the operator's command in the Vesk window to end");
        }
        if (!FSession.Starting()) Ready();
        return;
    }
    if (FPort.empty()) return FSession.Start();
    FSession.Start(FPort);
}

// The start-up is over: a reader/writer that did not answer every exchange
// (no port, nothing on it, another device) takes no card.
void TCardJob::Ready() {
    if (!FSession.DeviceAnswered()) Stop(ExitUnreachable);
    StepSoon();
}

void TCardJob::Interrupt() {
    if (FOver) return;
    if (!FExitCode) Stop(ExitCancelled);
    StepSoon();
}

// The operator's own cards, before the job's first command, are not the job's.
void TCardJob::CardDone(const TCardReport& report) {
    if (FCommands == 0) return;
    FReports.push_back(report);
    StepSoon();
}

void TCardJob::StepSoon() { FStepTimer.SetEnabled(true); }

// Writes the cards that ended, with the window's texts of their ends, then
// moves the job on.
void TCardJob::Step() {
    FStepTimer.SetEnabled(false);
    while (!FReports.empty()) {
        const TCardReport report = std::move(FReports.front());
        FReports.pop_front();
        FOutput.Card(report, FView.TakeMessage());
        Judge(report);
    }
    Continue();
}

// A good card counts; any other end stops the job with its code. Once stopped,
// only a Result Unknown (a card that crossed the Cancel) changes the code: its
// card must be checked.
void TCardJob::Judge(const TCardReport& report) {
    if (FExitCode) {
        if (report.Outcome == CardOutcome::Unknown) FExitCode = ExitUnknown;
        return;
    }
    if (report.Outcome != CardOutcome::Ok) return Stop(ExitCodeOf(report.Outcome));
    if (++FDone == FPlan.Count) return Stop(ExitDone);
    AwaitCard();
}

void TCardJob::Continue() {
    if (FOver) return;
    if (FExitCode) {
        // A run or reading goes on by itself: Cancel ends it, and the close
        // follows once the link has settled that. The operator's own command
        // is none of the job's.
        if (FSession.Starting() || FSession.Idle()) return Finish();
        if (FHost == Host::Window && FCommands == 0) return Finish();
        if (!FCancelSent) {
            FCancelSent = true;
            FSession.Cancel();
        }
        return;
    }
    if (!FSession.Idle()) return;
    if (FCommands == 0 || (FPlan.Kind == JobKind::Batch && FCommands == FDone)) return StartCard();
    // The session ended a command for a reason its message told (the largest
    // number of a run), without a card's end.
    Stop(ExitRefused);
    Continue();
}

// The next card's command, as the operator's button.
// The job's card goes into the fields with its first command: until then they
// are the operator's (a window's run of cards takes its next number from them).
// Each of a batch's cards is its own.
void TCardJob::StartCard() {
    if (FPlan.Kind == JobKind::Batch) {
        FView.SetFields(FPlan.Cards[FDone]);
    } else if (FCommands == 0) {
        FView.SetFields(FPlan.Cards.front());
    }
    ++FCommands;
    switch (FPlan.Kind) {
    case JobKind::Batch:
        FOutput.Note("Swipe card " + std::to_string(FDone + 1) + " of " + std::to_string(FPlan.Count) + ": " +
                     FPlan.Cards[FDone].CardNo);
        // fall through
    case JobKind::Write:
        FSession.Write();
        break;
    case JobKind::Run:
        FSession.WriteRun();
        break;
    case JobKind::Read:
        FSession.Read();
        break;
    }
    AwaitCard();
}

// The next card is awaited from now, for the timeout at most.
void TCardJob::AwaitCard() { FCardTimer.SetEnabled(true); }

void TCardJob::CardTimedOut() {
    FCardTimer.SetEnabled(false);
    if (FExitCode) return;
    FOutput.Note("No card was swiped within the timeout (" + std::to_string(FTimeoutSeconds) + " s)");
    Stop(ExitCancelled);
    Continue();
}

void TCardJob::Stop(ExitCode code) {
    FExitCode = code;
    FCardTimer.SetEnabled(false);
}

void TCardJob::Finish() {
    FOver = true;
    FStepTimer.SetEnabled(false);
    FCardTimer.SetEnabled(false);
    if (FHost == Host::Console) FSession.Close();
    if (OnOver) OnOver();
}
