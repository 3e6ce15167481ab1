/*
 * Runs the command protocol as a state machine fed one byte at a time, so a command may arrive
 * split over several reads. Receive passes bytes to Step, which goes by phase_, and the replies
 * gather in one Output. Reads and writes only record what is awaited; Swipe later makes their
 * reply. command_ must hold the letter being answered whenever a reply is made, since the faults
 * are chosen by it.
 */
#include "Device.h"

namespace cardsim {

namespace {

const std::string kSuccess{ESC, '0'};
const std::string kError{ESC, '1'};
const std::string kCommsOk{ESC, 'y'};

}  // namespace

Device::Device(Faults faults, std::vector<Card> cards) : faults_(std::move(faults)), cards_(std::move(cards)) {
    // At least one card must exist, since CardInHand indexes cards_ without a check.
    if (cards_.empty()) cards_.emplace_back();
}

bool Device::Pick(size_t index) {
    if (index >= cards_.size()) return false;
    inHand_ = index;
    return true;
}

size_t Device::AddCard(Card card) {
    cards_.push_back(std::move(card));
    inHand_ = cards_.size() - 1;
    return inHand_;
}

Output Device::Receive(std::string_view bytes) {
    Output out;
    for (char byte : bytes) {
        if (hungUp_) break;
        Step(byte, out);
    }
    return out;
}

void Device::Step(char byte, Output& out) {
    switch (phase_) {
    case Phase::Idle:
        if (byte == ESC) phase_ = Phase::Command;
        return;
    case Phase::Command:
        if (byte != ESC) StartCommand(byte, out);  // ESC ESC: the first lead-in was stray
        return;
    case Phase::Argument:
        TakeArgument(byte, out);
        return;
    case Phase::Frame:
        TakeFrameByte(byte, out);
        return;
    }
}

void Device::StartCommand(char command, Output& out) {
    command_ = command;
    // Idle holds for commands that end with their letter; b, z and w set another phase below.
    phase_ = Phase::Idle;
    switch (command) {
    case 'e':
        Succeed(kCommsOk, out);
        break;
    case 'x':
    case 'y':
        Succeed(kSuccess, out);
        break;
    case 'a':
        // Nothing is sent, but the command still counts in Finish.
        waitingFor_ = 0;
        break;
    case 'r':
    case 'm':
        Wait(command);
        break;
    case 'b':
    case 'z':
        argument_.clear();
        phase_ = Phase::Argument;
        return;
    case 'w':
        frame_.Reset();
        phase_ = Phase::Frame;
        return;
    default:
        Fail(out);
        break;
    }
    Finish(out);
}

// "b" takes one byte (the density); "z" takes "=" and one byte (the leading spaces).
void Device::TakeArgument(char byte, Output& out) {
    // For "z" followed by ESC 'e', the ESC is not '=': one error goes out, then Resume lets that
    // ESC lead in the 'e'.
    if (command_ == 'z' && argument_.empty() && byte != '=') {
        Fail(out);
        Finish(out);
        Resume(byte, out);
        return;
    }
    argument_ += byte;
    if (argument_.size() < (command_ == 'z' ? 2u : 1u)) return;
    phase_ = Phase::Idle;
    Succeed(kSuccess, out);
    Finish(out);
}

void Device::TakeFrameByte(char byte, Output& out) {
    switch (frame_.Feed(byte)) {
    case WriteFrame::Step::More:
        return;
    case WriteFrame::Step::Complete:
        phase_ = Phase::Idle;
        // Copied, because another write command resets frame_ while this write may still await its
        // swipe.
        pendingTracks_ = frame_.Tracks();
        Wait('w');
        Finish(out);
        return;
    case WriteFrame::Step::Malformed:
        Fail(out);
        Finish(out);
        Resume(byte, out);
        return;
    }
}

// Looks again at the byte that broke a command: an ESC there starts the next command.
void Device::Resume(char byte, Output& out) {
    phase_ = Phase::Idle;
    // Finish may just have hung up the line; then the byte must not start a command.
    if (!hungUp_) Step(byte, out);
}

void Device::Wait(char command) {
    waitingFor_ = command;
    ++waitSerial_;
}

Output Device::Swipe() {
    Output out;
    if (!Waiting() || hungUp_) return out;
    // Commands answered during the wait have overwritten command_, so the awaited letter is put
    // back for the faults.
    command_ = waitingFor_;
    waitingFor_ = 0;
    const bool fail = faults_.errorStatus && faults_.Touch(command_);
    if (command_ == 'w') {
        // A failed write leaves the card as it was.
        if (fail) {
            Reply(kError, out);
            return out;
        }
        // The card in hand at the swipe is the one written, whichever was in hand at the command.
        Card& card = CardInHand();
        for (size_t track = 0; track < 3; ++track) {
            // Tracks the frame did not name keep their data; one named without data becomes empty.
            if (pendingTracks_[track]) card.tracks[track] = *pendingTracks_[track];
        }
        Reply(kSuccess, out);
    } else {
        const Card& card = CardInHand();
        Reply(ComposeReadReply(card, fail || card.Blank() ? '1' : '0'), out);
    }
    return out;
}

void Device::Reply(const std::string& reply, Output& out) const {
    for (Burst& burst : ShapeReply(reply, command_, faults_)) out.bursts.push_back(std::move(burst));
}

void Device::Succeed(const std::string& reply, Output& out) const {
    Reply(faults_.errorStatus && faults_.Touch(command_) ? kError : reply, out);
}

void Device::Fail(Output& out) const { Reply(kError, out); }

void Device::Finish(Output& out) {
    ++commandsHandled_;
    // With hangUpAfter 2, an 'e' and then an 'r' hang up at the 'r', whose wait is dropped before
    // any swipe.
    if (faults_.hangUpAfter > 0 && commandsHandled_ >= faults_.hangUpAfter) {
        hungUp_ = true;
        waitingFor_ = 0;
        out.hangUp = true;
    }
}

}  // namespace cardsim
