#pragma once
// One line on stdout per card: a JSON object (--json) with the fields event,
// action, site, card, expiry, outcome, reply and message, or a plain line.
// Scripts depend on the JSON fields; they change only with a new major version.
#include <string>

#include "session/CardView.h"

// The JSON object of a card on one line (no line end). The journal's fields are
// UTF-8 already; message is the program's own text (ANSI).
std::string CardJson(const TCardReport& report, const AnsiString& message);
// The plain line of a card (no line end).
std::string CardPlainLine(const TCardReport& report, const AnsiString& message);

// Writes each card's line to stdout as it ends.
class TCardOutput {
public:
    explicit TCardOutput(bool json) : FJson(json) {}
    void Card(const TCardReport& report, const AnsiString& message) const;

private:
    bool FJson;
};
