/*
 * Plays the device as a loop over single bytes: they gather into one command, which is answered at
 * once or, for a card command, held until its planned swipe time comes or an ESC a drops it. Plans
 * go in and card records come out under one mutex, so a test can use both while the loop runs. A
 * plan must be in place before its command is heard. The loop returns an empty string when stopped
 * and a text when it breaks off.
 */
#include "DeviceModel.h"

#include <optional>

#include "device/DeviceBytes.h"

namespace devicetest {

AnsiString CardBytes(int number) {
    // Play reads the number back from between ';' and '?', and the FS tells it that the frame is
    // whole.
    return AnsiString("w") + ESC + "s" + ESC + "\x02" + ";" + std::to_string(number) + "?" + FS;
}

// A second plan for the same number replaces the first; a plan is not used up by its command.
void DeviceModel::Plan(int number, Swipe swipe) {
    std::lock_guard<std::mutex> lock(mutex_);
    plans_[number] = std::move(swipe);
}

std::vector<DeviceModel::Card> DeviceModel::Cards() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cards_;
}

ScriptedDevice::Step DeviceModel::Serve() {
    // Cleared when the step is made, not when it runs, so a Stop that comes before Serve is lost.
    // The step keeps a pointer to this model, which must outlive it.
    stop_ = false;
    return ScriptedDevice::Serve([this](ScriptedDevice::Line& line) { return Play(line); });
}

void DeviceModel::Answer(ScriptedDevice::Line& line, const Swipe& swipe) {
    for (size_t i = 0; i < swipe.bursts.size(); ++i) {
        if (i > 0) Sleep(swipe.gapMs);
        line.Write(swipe.bursts[i]);
        // Runs before the first gap is slept, and not at all when there are no bursts.
        if (i == 0 && swipe.midway) swipe.midway();
    }
}

std::string DeviceModel::Play(ScriptedDevice::Line& line) {
    struct Waiting {
        int number;
        Swipe swipe;
        ULONGLONG swipeAt;
    };
    std::optional<Waiting> waiting;  // the card command the device holds
    std::string heard;               // a command not yet whole
    int exchanges = 0;
    while (!stop_) {
        if (line.Aborted()) return "aborted";
        // Checked before the next byte is read: a swipe that is due wins over an ESC a still
        // unread on the line.
        if (waiting && GetTickCount64() >= waiting->swipeAt) {
            Answer(line, waiting->swipe);
            // Locked only after Answer, so midway can call Plan or Cards without a deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            cards_.push_back({waiting->number, true});
            waiting.reset();
            continue;
        }
        char byte;
        if (!line.Read(byte)) continue;
        heard += byte;
        if (heard[0] != ESC) return "a command that does not begin with ESC: " + ScriptedDevice::Printable(heard);
        if (heard.size() < 2) continue;
        const char letter = heard[1];
        // A frame runs to its FS; "bK" is two letters; every other command one.
        if (letter == 'w' && byte != FS) continue;
        if (letter == 'b' && heard.size() < 3) continue;
        const std::string command = heard.substr(1);
        heard.clear();
        switch (letter) {
        case 'a':
            ++abandons_;
            if (waiting) {
                std::lock_guard<std::mutex> lock(mutex_);
                cards_.push_back({waiting->number, false});
                waiting.reset();
            }
            break;
        case 'e':
            line.Write(CheckAnswer);
            break;
        case 'x':
        case 'y':
        case 'b':
            if (waiting) return "an exchange while a card command waits: " + ScriptedDevice::Printable(command);
            line.Write(SuccessStatus + (tagExchanges ? std::to_string(++exchanges) : std::string()));
            break;
        case 'w': {
            if (waiting) return "a card command while another waits: " + ScriptedDevice::Printable(command);
            const int number = std::stoi(command.substr(command.find(';') + 1));
            std::lock_guard<std::mutex> lock(mutex_);
            auto plan = plans_.find(number);
            if (plan == plans_.end()) return "no plan for card command " + std::to_string(number);
            // The plan is copied, so replacing it now leaves the waiting command as it was. The
            // delay counts from the frame's last byte.
            waiting = Waiting{number, plan->second, GetTickCount64() + plan->second.delayMs};
            break;
        }
        default:
            return "an unknown command: " + ScriptedDevice::Printable(command);
        }
    }
    return "";
}

}  // namespace devicetest
