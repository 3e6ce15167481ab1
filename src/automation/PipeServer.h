#pragma once
// The window's end of the automation pipe: instances of the pipe, each with a
// thread that serves its clients one after the other, and another instance
// made whenever every one has a client (MaxClients at most). Each client sends
// one request line (bounded; anything malformed or too long is answered with
// an error and goes no further). A request is handed to the GUI thread by
// TThread::Queue, never waited for, in the order the requests came; the
// window's answers come back through the job's channel and are written until
// its exit line. What the client sends meanwhile, and its leaving, are a
// Cancel for the GUI thread.
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "automation/JobChannel.h"
#include "console/JobPlan.h"

class TPipeServer {
public:
    // Both run on the GUI thread. onJob: a request to run, answered through
    // channel; onCancel: the client of that channel cancels or left before its exit line.
    using JobArrived = std::function<void(std::shared_ptr<TJobChannel>, TJobRequest)>;
    using JobCancelled = std::function<void(std::shared_ptr<TJobChannel>)>;
    // Takes the pipe's name, unless another window (or program) has it: then
    // this serves nothing.
    TPipeServer(JobArrived onJob, JobCancelled onCancel);
    ~TPipeServer();
    TPipeServer(const TPipeServer&) = delete;
    TPipeServer& operator=(const TPipeServer&) = delete;

private:
    class TConnection;
    class TInstance;
    enum class Accept { Client, Gone, Stopped, Failed };
    Accept AcceptClient(HANDLE pipe, OVERLAPPED& connect) const;
    void AddInstance(bool first);
    void ListeningEnds();
    void ListeningAgain();
    void Serve(TConnection& connection) const;
    void RunJob(TConnection& connection, const TJobRequest& request) const;

    // Set once in the constructor; read by the instances' threads.
    const JobArrived FOnJob;
    const JobCancelled FOnCancel;
    const HANDLE FStop;  // manual-reset; set when the server goes

    std::mutex FLock;  // guards FInstances, FListening and FStopping
    std::vector<std::unique_ptr<TInstance>> FInstances;
    size_t FListening = 0;  // instances that await a client
    bool FStopping = false;
};
