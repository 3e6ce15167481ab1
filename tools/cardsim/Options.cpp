/*
 * Turns the command line into an Options value, or into nothing and a message for the user.
 * ParseOptions makes a Parser for a single run; its index_ walks through argv, Take handles the
 * option found there, and Value moves index_ on to use up that option's argument. The helpers
 * return false once they have set the message, which ends the walk at the first mistake. A
 * repeated option overwrites its earlier value, except --card, which adds another card.
 */
#include "Options.h"

#include <cstdlib>

namespace cardsim {

const char* const kUsage =
    "usage: cardsim --link PATH [options]\n"
    "  --link PATH          make PATH a link to the simulated device's serial line (a pty)\n"
    "  --log FILE           log every byte both ways to FILE\n"
    "  --quiet              do not log to stderr\n"
    "  --stdin              read terminal commands from stdin even when it is not a terminal\n"
    "  --auto-swipe MS      swipe the card in hand MS ms after a write or read starts waiting\n"
    "  --card DATA          put a card with track-2 DATA on the desk (repeatable; first in hand)\n"
    "faults (apply to every command, or to those named by --only):\n"
    "  --late MS            wait MS ms before each reply\n"
    "  --split MS           send each reply as two bursts MS ms apart\n"
    "  --zeros              send a 00 byte after every byte of a reply\n"
    "  --error              answer ESC 1 where the command would succeed\n"
    "  --silent             answer nothing\n"
    "  --only LETTERS       the faults above touch only these commands (e.g. xw)\n"
    "  --hangup-after N     close the line after N commands\n";

namespace {

// Accepts a whole decimal number from 0 to 86400000, which is 24 hours in ms; --hangup-after
// shares that limit. An empty text, "12x" and "-1" are refused, and so is a number too large for
// long, because strtol then returns the largest long. On refusal value keeps what it had.
bool ParseCount(const char* text, int& value) {
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < 0 || number > 24L * 3600 * 1000) return false;
    value = static_cast<int>(number);
    return true;
}

class Parser {
public:
    Parser(int argc, char** argv, std::string& error) : argc_(argc), argv_(argv), error_(error) {}

    std::optional<Options> Run() {
        for (index_ = 1; index_ < argc_; ++index_) {
            if (!Take(argv_[index_])) return std::nullopt;
        }
        // Checked after the walk, so --link may stand anywhere. An empty PATH counts as missing.
        if (options_.link.empty()) {
            Fail("--link PATH is required");
            return std::nullopt;
        }
        return options_;
    }

private:
    bool Take(const std::string& option) {
        Faults& faults = options_.faults;
        if (option == "--link") return Text(options_.link);
        if (option == "--log") return Text(options_.logFile);
        if (option == "--only") return Text(faults.only);
        if (option == "--card") {
            std::string data;
            if (!Text(data)) return false;
            options_.cards.push_back(CardWithData(data));
            return true;
        }
        if (option == "--auto-swipe") return Count(options_.autoSwipeMs);
        if (option == "--late") return Count(faults.lateMs);
        if (option == "--split") return Count(faults.splitGapMs);
        if (option == "--hangup-after") return Count(faults.hangUpAfter);
        if (option == "--quiet") return Set(options_.quiet);
        if (option == "--stdin") return Set(options_.readStdin);
        if (option == "--zeros") return Set(faults.zeros);
        if (option == "--error") return Set(faults.errorStatus);
        if (option == "--silent") return Set(faults.silent);
        return Fail("unknown option " + option);
    }

    // Takes the next argument whatever it looks like: "--log --quiet" logs to a file named --quiet
    // and does not set quiet.
    const char* Value() {
        if (index_ + 1 >= argc_) {
            Fail(std::string(argv_[index_]) + " needs a value");
            return nullptr;
        }
        return argv_[++index_];
    }

    bool Text(std::string& target) {
        const char* value = Value();
        if (value) target = value;
        return value != nullptr;
    }

    bool Count(int& target) {
        const char* value = Value();
        if (!value) return false;
        // Value has already moved on to the number, so the option's name is one place back. Fail
        // returns false, which makes the whole expression false.
        return ParseCount(value, target) ||
               Fail(std::string(argv_[index_ - 1]) + " needs a whole number of ms or commands, not " + value);
    }

    // Returns true so that Take can hand the result straight on, as it does with Text and Count.
    static bool Set(bool& flag) {
        flag = true;
        return true;
    }

    bool Fail(const std::string& message) {
        error_ = message;
        return false;
    }

    int argc_;
    char** argv_;
    // Refers to the caller's string, which is written only when parsing fails.
    std::string& error_;
    int index_ = 1;
    Options options_;
};

}  // namespace

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
    return Parser(argc, argv, error).Run();
}

}  // namespace cardsim
