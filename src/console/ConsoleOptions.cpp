#include "console/ConsoleOptions.h"

#include <CLI/CLI.hpp>
#include <regex>

#include "console/ExitCode.h"

namespace {

// A port that Windows opens as a serial port, and nothing else: the name goes
// into a device path.
const std::regex PortPattern("COM[1-9][0-9]{0,2}:?", std::regex::icase);
// One key below Zelvantrik, and one folder below the program data and the
// user's folders: never a path, never "." or "..".
const std::regex ProgramPattern("[A-Za-z0-9][A-Za-z0-9_.-]{0,63}");

// Validators that name what they expect.
CLI::Validator Matching(const std::regex& pattern, const std::string& what) {
    return CLI::Validator(
        [pattern, what](std::string& value) {
            return std::regex_match(value, pattern) ? std::string() : value + " is not " + what;
        },
        what);
}

void AddCardOptions(CLI::App& command, TConsoleOptions& options) {
    command.add_option("--expiry", options.Expiry, "the expiry, YYMMDD (where the settings allow it to change)");
    command.add_option("--site", options.Site, "the site ID, three digits (where the settings allow it to change)");
}

}  // namespace

ParseEnd ParseConsoleOptions(int argc, char** argv, TConsoleOptions& options, std::string& text) {
    CLI::App app("Writes and reads access cards on the reader/writer, as the Vesk window does.", "VeskCard");
    app.require_subcommand(1);
    // The options above the commands may stand after them too.
    app.fallthrough();
    app.footer(ExitCodeTable);
    app.add_flag("--json", options.Json, "one JSON object per card on stdout, one line each");
    app.add_option("--timeout", options.TimeoutSeconds, "seconds a card is awaited (default 120)")
        ->check(CLI::Range(1, MaxTimeoutSeconds));
    app.add_option("--port", options.Port, "the reader/writer's port, COMn, instead of the settings'")
        ->check(Matching(PortPattern, "a port COM1 to COM999"));
    app.add_option("--program", options.Program, "the settings under HKLM\\SOFTWARE\\Zelvantrik\\NAME (default Vesk)")
        ->check(Matching(ProgramPattern, "a program name (letters, digits, _ . -)"));

    CLI::App* write = app.add_subcommand("write", "write CARD [--expiry YYMMDD] [--site SSS]: writes one card");
    write->add_option("CARD", options.Card, "the card number")->required();
    AddCardOptions(*write, options);
    write->callback([&options] { options.Kind = JobKind::Write; });

    CLI::App* run = app.add_subcommand("run", "run FIRST --count N [--expiry YYMMDD] [--site SSS]: writes a numbered "
                                              "run, as Write Seq; stops at the first card that fails or is held");
    run->add_option("FIRST", options.Card, "the first card number")->required();
    run->add_option("--count", options.Count, "how many cards")->required()->check(CLI::Range(1, MaxCount));
    AddCardOptions(*run, options);
    run->callback([&options] { options.Kind = JobKind::Run; });

    CLI::App* read = app.add_subcommand("read", "read [--count N]: reads N cards (default 1)");
    read->add_option("--count", options.Count, "how many cards (default 1)")->check(CLI::Range(1, MaxCount));
    read->callback([&options] { options.Kind = JobKind::Read; });

    CLI::App* batch = app.add_subcommand("batch", "batch FILE: writes the cards of a CSV file (a header line; columns "
                                                  "card, and optionally expiry, site), in order; stops at the first "
                                                  "card that fails");
    batch->add_option("FILE", options.BatchFile, "the CSV file")->required();
    batch->callback([&options] { options.Kind = JobKind::Batch; });

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        text = app.help();
        return ParseEnd::Help;
    } catch (const CLI::ParseError& e) {
        text = e.what();
        return ParseEnd::Usage;
    }
    return ParseEnd::Run;
}
