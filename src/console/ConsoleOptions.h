#pragma once
// VeskCard's command line: the command (write, run, read, batch), its values,
// and the options every command takes.
#include <optional>
#include <string>

enum class JobKind { Write, Run, Read, Batch };

// The bounds of --count and --timeout, wherever a command comes from.
const int MaxCount = 1000000;
const int MaxTimeoutSeconds = 86400;

struct TConsoleOptions {
    JobKind Kind = JobKind::Write;
    std::string Card;                   // write: the card; run: the first number
    int Count = 1;                      // run, read: how many cards
    std::optional<std::string> Expiry;  // write, run: instead of the window's empty field
    std::optional<std::string> Site;    // write, run: instead of the settings' site ID
    std::string BatchFile;              // batch: the CSV file
    bool Json = false;
    int TimeoutSeconds = 120;           // how long a card is awaited
    std::string Port;                   // COMn instead of the settings' port; empty: theirs
    std::string Program = "Vesk";       // the settings key under HKLM\SOFTWARE\Zelvantrik
};

enum class ParseEnd { Run, Help, Usage };

// Parses argv into options. Help: text is the help; Usage: text says what is
// wrong with the command line.
ParseEnd ParseConsoleOptions(int argc, char** argv, TConsoleOptions& options, std::string& text);
