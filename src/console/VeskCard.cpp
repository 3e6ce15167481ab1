// VeskCard: writes and reads access cards from a command line or a script, as
// the Vesk window does: the same card session, settings, journal and card
// database. Usage and exit codes: VeskCard --help.
#include <cstdio>
#include <exception>

#include "console/CardJob.h"
#include "console/ConsoleControl.h"
#include "console/ConsoleOptions.h"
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
        TJobPlan plan;
        if (!MakeJobPlan(options, plan, text)) return Refuse(text);
        if (plan.Count == 0) {
            std::fprintf(stderr, "VeskCard: no cards in %s\n", options.BatchFile.c_str());
            return ExitDone;
        }
        return RunJob(options, plan);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VeskCard: %s\n", e.what());
        return ExitUnreachable;
    }
}
