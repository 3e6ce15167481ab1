#include "automation/WindowJobs.h"

#include <algorithm>

#include "automation/JobMessage.h"
#include "console/CardJob.h"
#include "vcl/Thread.h"

// The card lines and the texts go to the client as the console would print them.
class TChannelOutput : public TCardOutput {
public:
    explicit TChannelOutput(std::shared_ptr<TJobChannel> channel) : TCardOutput(true), FChannel(std::move(channel)) {}
    void Card(const TCardReport& report, const AnsiString& message) const override {
        FChannel->Put(CardJson(report, message));
    }
    void Note(const AnsiString& text) const override { FChannel->Put(NoteJson(text)); }

private:
    std::shared_ptr<TJobChannel> FChannel;
};

// The window as the job's view: the fields are the window's; what the window
// shows the operator also goes to the client's stderr, and is each card's message.
class TSeatedJob : public TWindowJob, public TJobView {
public:
    TSeatedJob(TfrmMain& window, std::shared_ptr<TJobChannel> channel, TJobPlan plan, unsigned timeoutSeconds)
        : FWindow(window),
          FChannel(channel),
          FOutput(std::move(channel)),
          FJob(*this, window.Cards(), FOutput, std::move(plan), timeoutSeconds, "", TCardJob::Host::Window) {}

    void Start(std::function<void()> over) {
        FJob.OnOver = [this, over = std::move(over)] {
            FChannel->Put(ExitJson(FJob.Code()));
            over();
        };
        FJob.Start();
    }
    const std::shared_ptr<TJobChannel>& Channel() const { return FChannel; }
    void Interrupt() { FJob.Interrupt(); }

    void SetFields(const TCardFields& fields) override { FWindow.ShowFields(fields); }
    void Shown(const AnsiString& text) override {
        FOutput.Note(text);
        Collect(text);
    }
    void SessionReady() override { StartupOver(); }
    void SessionIdle() override { Idle(); }
    void CardReported(const TCardReport& report) override { CardEnded(report); }
    void CancelClicked() override { FJob.Interrupt(); }

private:
    TfrmMain& FWindow;
    const std::shared_ptr<TJobChannel> FChannel;
    const TChannelOutput FOutput;
    TCardJob FJob;
};

namespace {

// A job that never ran: no card is its. Both lines go at once, for one write to the client.
void EndUnrun(TJobChannel& channel, const std::string& why, int code) {
    channel.PutAll({ErrorJson(why), ExitJson(code)});
}

}  // namespace

TWindowJobs::TWindowJobs(TfrmMain& window) : FWindow(window) {
    FDeadlineTimer.SetEnabled(false);
    FDeadlineTimer.OnTimer = [this](TObject*) { WaitedTooLong(); };
    FServer = std::make_unique<TPipeServer>(
        [this](std::shared_ptr<TJobChannel> channel, TJobRequest request) { Arrived(channel, request); },
        [this](std::shared_ptr<TJobChannel> channel) { Cancelled(channel); });
}

TWindowJobs::~TWindowJobs() {
    FClosing = true;
    FServer.reset();
    // What the pipe's threads queued last (a job's end) runs while this is whole.
    CheckSynchronize();
    if (FSeated) FWindow.SeatJob(nullptr);
}

// The window's settings apply as they do to its operator, when the job comes:
// a request they refuse is told at once, not after its wait.
void TWindowJobs::Arrived(const std::shared_ptr<TJobChannel>& channel, const TJobRequest& request) {
    TJobPlan plan;
    std::string problem;
    if (FClosing) {
        return EndUnrun(*channel, "the Vesk window cannot take a job now (it is closing)", ExitUnreachable);
    }
    if (!MakeJobPlan(request, Fields(), plan, problem)) return EndUnrun(*channel, problem, ExitRefused);
    const unsigned timeoutSeconds = static_cast<unsigned>(request.Options.TimeoutSeconds);
    FWaiting.push_back({channel, std::move(plan), timeoutSeconds, GetTickCount64() + timeoutSeconds * 1000ULL});
    if (FSeated) channel->Put(NoteJson("Waiting for the job ahead of this one in the Vesk window"));
    SeatNext();
    AwaitDeadline();
}

// Read again only when the settings changed: reading them costs more than
// the rest of a job's hand-over, and a change still holds for the next job.
const TWindowFields& TWindowJobs::Fields() {
    if (FSettingsWatch.Changed()) FFields = ReadWindowFields();
    return FFields;
}

void TWindowJobs::SeatNext() {
    if (FClosing || FSeated || FWaiting.empty()) return;
    TWaitingJob next = std::move(FWaiting.front());
    FWaiting.pop_front();
    FSeated = std::make_unique<TSeatedJob>(FWindow, next.Channel, std::move(next.Plan), next.TimeoutSeconds);
    FWindow.SeatJob(FSeated.get());
    FSeated->Start([this] { Over(); });
}

void TWindowJobs::Cancelled(const std::shared_ptr<TJobChannel>& channel) {
    if (FSeated && FSeated->Channel() == channel) return FSeated->Interrupt();
    const auto waiting = std::find_if(FWaiting.begin(), FWaiting.end(),
                                      [&](const TWaitingJob& job) { return job.Channel == channel; });
    if (waiting == FWaiting.end()) return;
    EndWaiting(waiting, "");
    AwaitDeadline();
}

// A waiting job that never ran ends as cancelled; its client is told why,
// unless it asked for it.
void TWindowJobs::EndWaiting(std::deque<TWaitingJob>::iterator job, const std::string& why) {
    if (why.empty()) {
        job->Channel->Put(ExitJson(ExitCancelled));
    } else {
        EndUnrun(*job->Channel, why, ExitCancelled);
    }
    FWaiting.erase(job);
}

void TWindowJobs::WaitedTooLong() {
    const ULONGLONG now = GetTickCount64();
    for (;;) {
        const auto expired = std::find_if(FWaiting.begin(), FWaiting.end(),
                                          [now](const TWaitingJob& job) { return job.Deadline <= now; });
        if (expired == FWaiting.end()) break;
        EndWaiting(expired, WindowBusyText(expired->TimeoutSeconds));
    }
    AwaitDeadline();
}

// The timer runs until the earliest deadline of the jobs that wait.
void TWindowJobs::AwaitDeadline() {
    FDeadlineTimer.SetEnabled(false);
    if (FWaiting.empty()) return;
    const ULONGLONG now = GetTickCount64();
    ULONGLONG first = FWaiting.front().Deadline;
    for (const TWaitingJob& job : FWaiting) first = std::min(first, job.Deadline);
    FDeadlineTimer.SetInterval(first > now ? static_cast<unsigned>(std::min<ULONGLONG>(first - now, MAXDWORD)) : 1);
    FDeadlineTimer.SetEnabled(true);
}

// Inside the job's own call: it goes once that has returned, and the next one sits down.
void TWindowJobs::Over() {
    FWindow.SeatJob(nullptr);
    TThread::Queue([this] {
        FSeated.reset();
        SeatNext();
        AwaitDeadline();
    });
}
