#pragma once
// The window's side of the automation pipe: it serves the pipe (TPipeServer)
// and runs each job that comes through it in the window, as a TCardJob on the
// window's session, one at a time in the order they came; the others wait
// their turn (each for its timeout at most). A job waits behind the
// operator's own command, the window shows its cards, and the window's
// Cancel ends it. GUI thread.
#include <deque>
#include <memory>

#include "automation/JobChannel.h"
#include "automation/PipeServer.h"
#include "console/JobPlan.h"
#include "operator/Main.h"
#include "settings/SettingsWatch.h"
#include "vcl/ExtCtrls.h"

class TSeatedJob;

class TWindowJobs {
public:
    explicit TWindowJobs(TfrmMain& window);
    ~TWindowJobs();
    TWindowJobs(const TWindowJobs&) = delete;
    TWindowJobs& operator=(const TWindowJobs&) = delete;

private:
    // A job that came while another one ran, and when it stops waiting.
    struct TWaitingJob {
        std::shared_ptr<TJobChannel> Channel;
        TJobPlan Plan;
        unsigned TimeoutSeconds;
        ULONGLONG Deadline;  // GetTickCount64
    };

    void Arrived(const std::shared_ptr<TJobChannel>& channel, const TJobRequest& request);
    void Cancelled(const std::shared_ptr<TJobChannel>& channel);
    void Over();
    void SeatNext();
    void EndWaiting(std::deque<TWaitingJob>::iterator job, const std::string& why);
    void WaitedTooLong();
    void AwaitDeadline();
    const TWindowFields& Fields();

    TfrmMain& FWindow;
    // The settings' fields as the last job found them, and what tells that they changed since.
    TSettingsWatch FSettingsWatch;
    TWindowFields FFields;
    // The job the window runs, and those that wait their turn, first come first.
    std::unique_ptr<TSeatedJob> FSeated;
    std::deque<TWaitingJob> FWaiting;
    // Ends the waiting job whose timeout runs out first.
    TTimer FDeadlineTimer{nullptr};
    // Set while this goes: a job still handed over is refused.
    bool FClosing = false;
    // Last: it stops first, while the rest is whole for the routines it queued.
    std::unique_ptr<TPipeServer> FServer;
};
