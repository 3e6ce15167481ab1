#pragma once
// The window's side of the automation pipe: it serves the pipe (TPipeServer)
// and runs each job that comes through it in the window, as a TCardJob on the
// window's session, one at a time: the job waits behind the operator's own
// command, the window shows its cards, and the window's Cancel ends it. GUI thread.
#include <memory>

#include "automation/JobChannel.h"
#include "automation/PipeServer.h"
#include "operator/Main.h"

class TSeatedJob;

class TWindowJobs {
public:
    explicit TWindowJobs(TfrmMain& window);
    ~TWindowJobs();
    TWindowJobs(const TWindowJobs&) = delete;
    TWindowJobs& operator=(const TWindowJobs&) = delete;

private:
    void Arrived(const std::shared_ptr<TJobChannel>& channel, const TJobRequest& request);
    void Cancelled(const std::shared_ptr<TJobChannel>& channel);
    void Over();

    TfrmMain& FWindow;
    // The job the window runs; the pipe serves one client at a time, so there
    // is never a second. GUI thread.
    std::unique_ptr<TSeatedJob> FSeated;
    // Set while this goes: a job still handed over is refused.
    bool FClosing = false;
    // Last: it stops first, while the rest is whole for the routines it queued.
    std::unique_ptr<TPipeServer> FServer;
};
