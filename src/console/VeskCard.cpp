// VeskCard: writes and reads access cards from a command line or a script, as
// the Vesk window does: the same card session, settings, journal and card
// database. With the Vesk window running, the window does the job (it owns the
// reader/writer). Usage and exit codes: VeskCard --help.
#include <cstdio>
#include <exception>

#include "automation/PipeClient.h"
#include "console/CardJob.h"
#include "console/ConsoleControl.h"
#include "console/ConsoleOptions.h"
#include "console/ConsoleView.h"
#include "settings/Settings.h"
#include "vcl/Application.h"

namespace {

int Refuse(const std::string& text) {
    std::fprintf(stderr, "VeskCard: %s\n", text.c_str());
    return ExitRefused;
}

// The job on the GUI thread until its session is closed.
int RunJob(const TConsoleOptions& options, const TJobPlan& plan) {
    TConsoleView view;
    TCardSession session(view);
    const TCardOutput output(options.Json);
    TCardJob job(view, session, output, plan, static_cast<unsigned>(options.TimeoutSeconds), options.Port);
    job.OnOver = [] { PostQuitMessage(0); };
    HandleConsoleControl([&job] { job.Interrupt(); });
    job.Start();
    Application->Run();
    ConsoleSessionClosed();
    return job.Code();
}

}  // namespace

int main(int argc, char** argv) {
    TConsoleOptions options;
    std::string text;
    switch (ParseConsoleOptions(argc, argv, options, text)) {
    case ParseEnd::Help:
        std::fputs(text.c_str(), stdout);
        return ExitDone;
    case ParseEnd::Usage:
        return Refuse(text + "\nRun VeskCard --help for the commands and options.");
    case ParseEnd::Run:
        break;
    }
    try {
        UseProgramName(options.Program);
        SetRegistryErrorHandler([](const char* failed) { std::fprintf(stderr, "VeskCard: Registry Error: %s\n", failed); });
        Application->Initialize();
        // A box would hold a script up until someone clicks it away.
        Application->OnException = [](const std::exception& e) {
            std::fprintf(stderr, "VeskCard: %s\n", e.what());
        };
        TJobRequest request;
        if (!ReadJobRequest(options, request, text)) return Refuse(text);
        if (options.Kind == JobKind::Batch && request.Rows.empty()) {
            std::fprintf(stderr, "VeskCard: no cards in %s\n", options.BatchFile.c_str());
            return ExitDone;
        }
        if (const std::optional<int> code = RunInWindow(request)) return *code;
        TJobPlan plan;
        if (!MakeJobPlan(request, ReadWindowFields(), plan, text)) return Refuse(text);
        return RunJob(options, plan);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VeskCard: %s\n", e.what());
        return ExitUnreachable;
    }
}
