// cardsim: a simulated magnetic-card reader/writer on a pseudo-terminal. See README.md.

#include <cstdio>
#include <cstring>
#include <exception>

#include "ByteLog.h"
#include "Device.h"
#include "Options.h"
#include "Pty.h"
#include "Simulator.h"

// Looks for a help flag anywhere on the line before parsing, so help works even beside bad
// options. Returns 0 for help, 2 for a bad command line, 1 for an exception, else the simulator's
// status.
int main(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--help") == 0 || std::strcmp(argv[index], "-h") == 0) {
            std::fputs(cardsim::kUsage, stdout);
            return 0;
        }
    }
    std::string error;
    const auto options = cardsim::ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "cardsim: %s\n%s", error.c_str(), cardsim::kUsage);
        return 2;
    }
    try {
        cardsim::ByteLog log(options->logFile, !options->quiet);
        cardsim::Device device(options->faults, options->cards);
        // Declared last, so it is destroyed first of the three; its destructor removes the link,
        // also when an exception unwinds.
        cardsim::Pty pty(options->link);
        return cardsim::Simulator(*options, device, pty, log).Run();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "cardsim: %s\n", failure.what());
        return 1;
    }
}
