#pragma once
// What the reader/writer's answers mean to the program: the start-up exchanges
// with the answers they must get, and the judgement of a write's answer.
#include "device/DeviceBytes.h"

// One start-up exchange. A reply is good only when it equals the expected
// bytes exactly; otherwise failureText, followed by the reply, is told.
struct HandshakeStep {
    AnsiString command;
    unsigned long waitMs;
    AnsiString expected;
    const char* failureText;
};

// The start-up exchanges, in the order they run.
inline const HandshakeStep Handshake[] = {
    {CheckCommand, ExchangeWaitMs, CheckAnswer, "Error Checking Communications"},
    {SetBpiCommand, ExchangeWaitMs, SuccessStatus, "Error Setting BPI"},
    {SetLeadingSpacesCommand, LeadingSpacesWaitMs, SuccessStatus, "Error Setting Leading Spaces"},
};
const size_t HandshakeSteps = sizeof Handshake / sizeof Handshake[0];

// What became of one written card.
enum class WriteOutcome { Written, Failed, Unknown };

// Judged on the device's answer to the write.
inline WriteOutcome JudgeWrite(const AnsiString& reply) {
    if (reply == SuccessStatus) return WriteOutcome::Written;
    // No answer that the link could prove to be none (see TAnswer::NoCard), or
    // only the first half of a status that a check saw no more of: the card
    // may well be written.
    if (reply.empty() || reply == AnsiString(1, ESC)) return WriteOutcome::Unknown;
    return WriteOutcome::Failed;
}
