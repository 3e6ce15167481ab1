// VeskPass: sets or changes the setup password that opens Vesk's Setup dialog.
// Run it as an administrator: the hash is kept under the local-machine hive.
//   VeskPass.exe [--program NAME] [--stdin]
// Without --stdin it asks twice, without echo on a console; with --stdin it
// reads one line from standard input, without a prompt. Exit codes: 0 stored,
// 1 refused (the password, the two entries differ, or the command line),
// 2 the registry or the crypto provider failed.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "settings/Settings.h"
#include "settings/SetupPassword.h"
#include "vcl/SysUtils.h"

namespace {

const char* const Usage =
    "usage: VeskPass.exe [--program NAME] [--stdin]\n"
    "Sets the setup password of the program whose settings key is\n"
    "HKLM\\SOFTWARE\\Zelvantrik\\NAME (NAME defaults to Vesk).\n";

const char* const Rule =
    "the setup password must be exactly seven letters A to Z "
    "(small letters count as capitals; spaces around it are ignored)";

struct Options {
    std::string program = "Vesk";
    bool fromStdin = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--stdin") {
            options.fromStdin = true;
        } else if (arg == "--program" && i + 1 < argc) {
            options.program = argv[++i];
        } else {
            return false;
        }
    }
    // The name is one key below Zelvantrik, never a path.
    return !options.program.empty() && options.program.find('\\') == std::string::npos;
}

// No entry that could be a password comes near this; reading stops there, so
// standard input that never ends a line (a file given by mistake) is not taken whole.
const size_t MaxLineBytes = 256;

enum class LineRead { Line, End, TooLong };

// One line of standard input without its line end.
LineRead ReadLine(std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') {
        if (line.size() == MaxLineBytes) return LineRead::TooLong;
        line += static_cast<char>(c);
    }
    if (c == EOF && line.empty()) return LineRead::End;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return LineRead::Line;
}

// Asks for one line; on a console the characters typed are not shown:
// echo goes off before the prompt shows, so nothing typed after it is shown.
LineRead Prompt(const char* text, std::string& line) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetConsoleMode(input, &mode) != FALSE;
    if (console) SetConsoleMode(input, mode & ~ENABLE_ECHO_INPUT);
    std::fputs(text, stderr);
    std::fflush(stderr);
    const LineRead read = ReadLine(line);
    if (console) {
        SetConsoleMode(input, mode);
        std::fputs("\n", stderr);  // the Enter was not shown either
    }
    return read;
}

int Refuse(const std::string& text) {
    std::fprintf(stderr, "VeskPass: %s\n", text.c_str());
    return 1;
}

// Why a read brought no entry, or "" when it did.
std::string Missing(LineRead read, const char* nothing) {
    if (read == LineRead::End) return nothing;
    if (read == LineRead::TooLong) return Rule;
    return "";
}

int Run(const Options& options) {
    std::string entry;
    if (options.fromStdin) {
        const std::string missing = Missing(ReadLine(entry), "no password on standard input");
        if (!missing.empty()) return Refuse(missing);
    } else {
        std::string again;
        std::string missing = Missing(Prompt("New setup password: ", entry), "no password was entered");
        if (missing.empty()) missing = Missing(Prompt("Type it again: ", again), "no password was entered");
        if (!missing.empty()) return Refuse(missing);
        if (NormalizeSetupPassword(entry) != NormalizeSetupPassword(again)) {
            return Refuse("the two entries differ; nothing was changed");
        }
    }
    const AnsiString password = NormalizeSetupPassword(entry);
    if (!IsAcceptableSetupPassword(password)) return Refuse(Rule);
    const std::string key = "HKLM\\" + ProgramKeyPath(options.program);
    const LONG result = StoreSetupPassword(options.program, password);
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "VeskPass: cannot store the setup password under %s: %s\n", key.c_str(),
                     SysErrorMessage(static_cast<unsigned long>(result)).c_str());
        return 2;
    }
    std::printf("The setup password of %s is stored (%s\\Password).\n", options.program.c_str(), key.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(Usage, stderr);
        return 1;
    }
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VeskPass: %s\n", e.what());
        return 2;
    }
}
