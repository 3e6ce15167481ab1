#pragma once
// One VeskCard command as a job of the card session: it starts the session,
// gives it the cards one after the other as the operator would (Write for each
// card of a batch, Write Seq for a run, Read), writes each card's line as it
// ends, and stops at the first card that does not end well, after the last
// card, at Ctrl+C or when no card comes in time: Cancel, then the close.
// Everything runs on the GUI thread; the job acts on the session's reports
// only once the session's handler has returned (a one-tick timer).
// A job the window runs for the automation pipe shares the window's session:
// the session is started already and stays open; the job's first command waits
// until the operator's own has ended (for the timeout at most), and only the
// cards of its own commands are its.
#include <deque>
#include <functional>
#include <optional>

#include "console/CardOutput.h"
#include "console/JobView.h"
#include "console/ExitCode.h"
#include "console/JobPlan.h"
#include "session/CardSession.h"
#include "vcl/ExtCtrls.h"

class TCardJob {
public:
    enum class Host { Console, Window };
    // port: the reader/writer's port, or empty for the settings'; a window's is its own.
    TCardJob(TJobView& view, TCardSession& session, const TCardOutput& output, TJobPlan plan,
             unsigned timeoutSeconds, AnsiString port, Host host = Host::Console);
    TCardJob(const TCardJob&) = delete;
    TCardJob& operator=(const TCardJob&) = delete;

    void Start();
    // Ctrl+C, Ctrl+Break, the console's close, the window's Cancel: Cancel,
    // then the close (the console's session only).
    void Interrupt();

    // Set once the session is closed; the exit code is then final.
    bool Over() const { return FOver; }
    int Code() const { return FExitCode.value_or(ExitDone); }
    // The job is over: the console's session is closed; the window's is idle.
    std::function<void()> OnOver;

private:
    void Ready();
    void CardDone(const TCardReport& report);
    void StepSoon();
    void Step();
    void Judge(const TCardReport& report);
    void Continue();
    void StartCard();
    void AwaitCard();
    void CardTimedOut();
    void Stop(ExitCode code);
    void Finish();

    TJobView& FView;
    TCardSession& FSession;
    const TCardOutput& FOutput;
    const TJobPlan FPlan;
    const unsigned FTimeoutSeconds;
    const AnsiString FPort;
    const Host FHost;

    // Cards reported and not yet judged, in order.
    std::deque<TCardReport> FReports;
    // Cards done well so far; commands given to the session (write, batch: one
    // per card; run, read: the one that runs them all).
    int FDone = 0;
    int FCommands = 0;
    // Set once the job stops; the code it ends with.
    std::optional<int> FExitCode;
    bool FCancelSent = false;
    bool FOver = false;
    TTimer FStepTimer{nullptr};
    TTimer FCardTimer{nullptr};
};
