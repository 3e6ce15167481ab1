#pragma once
// The simulated reader/writer seen from the line: bytes in, timed replies out. Commands are
// ESC + letter (+ arguments); writes and reads wait for a card to be swiped.
//
//   e -> ESC y          b<byte>, z=<byte>, x, y -> ESC 0        a -> nothing, ends a wait
//   w <frame> -> waits; on swipe stores the frame's tracks on the card in hand, ESC 0
//   r, m      -> waits; on swipe the read reply of the card in hand (ESC 1 status if blank)
//   anything else, or a malformed argument or frame -> ESC 1 at once
//
// Bytes outside a command are ignored. A broken command gets one ESC 1; when the byte that broke
// it is an ESC, that ESC starts the next command (so a frame cut short does not swallow the
// command after it). A new wait replaces the one pending; other commands are answered while a
// wait is pending and leave it be.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Card.h"
#include "Faults.h"
#include "WriteFrame.h"

namespace cardsim {

// What the device puts on the line in answer to some input or a swipe.
struct Output {
    std::vector<Burst> bursts;
    bool hangUp = false;  // close the line after the bursts
};

class Device {
public:
    // Starts with `cards` (one blank card when none), the first in hand.
    explicit Device(Faults faults = {}, std::vector<Card> cards = {});

    Output Receive(std::string_view bytes);
    // Completes the pending write or read with the card in hand; nothing when none is pending.
    Output Swipe();

    bool Waiting() const { return waitingFor_ != 0; }
    // Changes whenever a new wait begins, so a scheduled swipe can tell it is still current.
    unsigned WaitSerial() const { return waitSerial_; }
    bool HungUp() const { return hungUp_; }

    const std::vector<Card>& Cards() const { return cards_; }
    size_t InHand() const { return inHand_; }
    Card& CardInHand() { return cards_[inHand_]; }
    bool Pick(size_t index);
    // Adds a card and takes it in hand; returns its index.
    size_t AddCard(Card card);

private:
    enum class Phase { Idle, Command, Argument, Frame };

    void Step(char byte, Output& out);
    void StartCommand(char command, Output& out);
    void TakeArgument(char byte, Output& out);
    void TakeFrameByte(char byte, Output& out);
    void Resume(char byte, Output& out);
    void Wait(char command);
    void Reply(const std::string& reply, Output& out) const;
    void Succeed(const std::string& reply, Output& out) const;
    void Fail(Output& out) const;
    void Finish(Output& out);

    Faults faults_;
    std::vector<Card> cards_;
    size_t inHand_ = 0;

    Phase phase_ = Phase::Idle;
    char command_ = 0;
    std::string argument_;
    WriteFrame frame_;

    char waitingFor_ = 0;  // 'w', 'r' or 'm' while a swipe is awaited
    std::array<std::optional<std::string>, 3> pendingTracks_;  // what the pending write stores
    unsigned waitSerial_ = 0;

    int commandsHandled_ = 0;
    bool hungUp_ = false;
};

}  // namespace cardsim
