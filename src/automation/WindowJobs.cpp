#include "automation/WindowJobs.h"

#include "automation/JobMessage.h"
#include "console/CardJob.h"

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

TWindowJobs::TWindowJobs(TfrmMain& window) : FWindow(window) {
    FServer = std::make_unique<TPipeServer>(
        [this](std::shared_ptr<TJobChannel> channel, TJobRequest request) { Arrived(channel, request); },
        [this](std::shared_ptr<TJobChannel> channel) { Cancelled(channel); });
}

TWindowJobs::~TWindowJobs() {
    FClosing = true;
    FServer.reset();
    // What the pipe's thread queued last (a job's end) runs while this is whole.
    CheckSynchronize();
    if (FSeated) FWindow.SeatJob(nullptr);
}

// The window's settings apply as they do to its operator.
void TWindowJobs::Arrived(const std::shared_ptr<TJobChannel>& channel, const TJobRequest& request) {
    TJobPlan plan;
    std::string problem;
    if (FClosing || FSeated) {
        channel->Put(ErrorJson("the Vesk window cannot take a job now (it is closing)"));
        channel->Put(ExitJson(ExitUnreachable));
        return;
    }
    if (!MakeJobPlan(request, plan, problem)) {
        channel->Put(ErrorJson(problem));
        channel->Put(ExitJson(ExitRefused));
        return;
    }
    FSeated = std::make_unique<TSeatedJob>(FWindow, channel, std::move(plan),
                                           static_cast<unsigned>(request.Options.TimeoutSeconds));
    FWindow.SeatJob(FSeated.get());
    FSeated->Start([this] { Over(); });
}

void TWindowJobs::Cancelled(const std::shared_ptr<TJobChannel>& channel) {
    if (FSeated && FSeated->Channel() == channel) FSeated->Interrupt();
}

// Inside the job's own call: it goes once that has returned.
void TWindowJobs::Over() {
    FWindow.SeatJob(nullptr);
    TThread::Queue([this] { FSeated.reset(); });
}
