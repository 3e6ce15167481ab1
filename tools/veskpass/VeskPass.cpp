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

// One line of standard input without its line end; false at the end of the input.
bool ReadLine(std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Asks for one line; on a console the characters typed are not shown:
// echo goes off before the prompt shows, so nothing typed after it is shown.
bool Prompt(const char* text, std::string& line) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetConsoleMode(input, &mode) != FALSE;
    if (console) SetConsoleMode(input, mode & ~ENABLE_ECHO_INPUT);
    std::fputs(text, stderr);
    std::fflush(stderr);
    const bool read = ReadLine(line);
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

std::string SystemErrorText(LONG code) {
    char text[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = '\0';
    return n ? text : "error " + std::to_string(code);
}

int Run(const Options& options) {
    std::string entry;
    if (options.fromStdin) {
        if (!ReadLine(entry)) return Refuse("no password on standard input");
    } else {
        std::string again;
        if (!Prompt("New setup password: ", entry) || !Prompt("Type it again: ", again)) {
            return Refuse("no password was entered");
        }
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
                     SystemErrorText(result).c_str());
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
