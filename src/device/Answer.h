#pragma once
// The forms of the device's answers, and how the bytes that come in make one up.
// Portable: the link feeds it the bytes it reads and the silences between them,
// with the time of each; it decides when an answer is whole. No Win32.
#include <cstdint>

#include "device/DeviceBytes.h"

enum class AnswerForm {
    None,    // the command is answered with nothing (ESC a)
    Reply,   // ESC and what follows, up to 50 ms of silence (exchanges, reads)
    Status,  // ESC and one status byte (a write); what trails the pair is not looked at
    Check,   // the communications check: ESC y; what comes before it is earlier answers'
};

// A reply ends after this much silence.
const std::uint64_t ReplyGapMs = 50;
// An answer that ends in a lone ESC waits this long for the status byte that
// completes it: a slow adapter may hand the two over far more than 50 ms apart.
const std::uint64_t StatusWaitMs = 500;
// No answer comes near this: a line that never falls silent ends an answer here.
const std::size_t MaxAnswerBytes = 4096;

class TAnswerCollector {
public:
    explicit TAnswerCollector(AnswerForm form) : form_(form) {}

    // A byte read at nowMs. 00 bytes, and bytes before an answer's ESC (noise, a
    // stray byte), are no part of it; for a check they are what came before.
    void Byte(char byte, std::uint64_t nowMs);
    // A read that brought no byte: it ends a reply that has begun, unless the
    // reply ends in a lone ESC (see StatusOverdue: the caller decides how long
    // that waits).
    void Silence();

    bool Whole() const { return whole_; }
    // An answer has begun: its ESC came.
    bool Begun() const { return !answer_.empty(); }
    // Ends in a lone ESC whose status byte has not come (yet).
    bool AwaitsStatus() const;
    // Awaits its status byte, and has for StatusWaitMs or more by nowMs.
    bool StatusOverdue(std::uint64_t nowMs) const { return AwaitsStatus() && nowMs - lastByteAt_ >= StatusWaitMs; }
    // The answer as it stands: whole, or cut short where it was given up.
    const AnsiString& Answer() const { return answer_; }
    // Check only: the bytes that came before its answer (00 bytes dropped).
    const AnsiString& Before() const { return before_; }
    // Whether as many bytes came as any answer may have.
    bool Full() const { return count_ >= MaxAnswerBytes; }
    // Any byte but 00 came, noise before an ESC included: what the device sent
    // may have been an answer, however little of it is one.
    bool Heard() const { return heard_; }

private:
    AnswerForm form_;
    AnsiString answer_;
    AnsiString before_;
    std::uint64_t lastByteAt_ = 0;
    std::size_t count_ = 0;
    bool heard_ = false;
    bool whole_ = false;
};
