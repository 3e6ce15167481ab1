#pragma once
// One line on stdout per card: a JSON object (--json) with the fields event,
// action, site, card, expiry, outcome, reply and message, or a plain line.
// Scripts depend on the JSON fields; they change only with a new major version.
#include <string>

#include "session/CardView.h"

// The JSON object of a card on one line (no line end). The journal's fields are
// UTF-8 already; message is the program's own text (ANSI).
std::string CardJson(const TCardReport& report, const AnsiString& message);
// The card and message of a line CardJson wrote; false for anything else.
bool CardFromJson(const std::string& text, TCardReport& report, AnsiString& message);
// The plain line of a card (no line end).
std::string CardPlainLine(const TCardReport& report, const AnsiString& message);

// Writes each card's line to stdout as it ends, and the job's own notes to
// stderr. The window's job hands them to its client instead.
class TCardOutput {
public:
    explicit TCardOutput(bool json) : FJson(json) {}
    virtual ~TCardOutput() = default;
    virtual void Card(const TCardReport& report, const AnsiString& message) const;
    virtual void Note(const AnsiString& text) const;

private:
    bool FJson;
};
