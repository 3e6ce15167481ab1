#pragma once
// The window's end of the automation pipe, on a thread of its own: one client
// at a time, one request line each (bounded; anything malformed or too long is
// answered with an error and goes no further). A request is handed to the GUI
// thread by TThread::Queue, never waited for; the window's answers come back
// through the job's channel and are written until its exit line. What the
// client sends meanwhile, and its leaving, are a Cancel for the GUI thread.
#include <functional>
#include <memory>
#include <string>

#include "automation/JobChannel.h"
#include "console/JobPlan.h"
#include "vcl/Thread.h"

class TPipeServer : public TThread {
public:
    // Both run on the GUI thread. onJob: a request to run, answered through
    // channel; onCancel: the client of that channel cancels or left before its exit line.
    using JobArrived = std::function<void(std::shared_ptr<TJobChannel>, TJobRequest)>;
    using JobCancelled = std::function<void(std::shared_ptr<TJobChannel>)>;
    TPipeServer(JobArrived onJob, JobCancelled onCancel);
    ~TPipeServer() override;

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    class TConnection;
    void Serve(TConnection& connection);
    void RunJob(TConnection& connection, const TJobRequest& request);

    // Set once, before the thread starts; read by the pipe's thread.
    const JobArrived FOnJob;
    const JobCancelled FOnCancel;
    HANDLE FStop;  // manual-reset; set by TerminatedSet
};
