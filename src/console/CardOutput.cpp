#include "console/CardOutput.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "console/ExitCode.h"
#include "journal/JournalText.h"

std::string CardJson(const TCardReport& report, const AnsiString& message) {
    const TJournalLine& line = report.Line;
    // Ordered: the fields in the order a reader expects them.
    const nlohmann::ordered_json card = {
        {"event", line.Event},   {"action", line.Action},  {"site", line.Site},
        {"card", line.Card},     {"expiry", line.Expiry},  {"outcome", OutcomeName(report.Outcome)},
        {"reply", line.Reply},   {"message", Utf8FromWide(WideFromAnsi(message))},
    };
    // Card data is what a card held: bytes that are no UTF-8 are replaced, never
    // an exception that would lose the card's line.
    return card.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool CardFromJson(const std::string& text, TCardReport& report, AnsiString& message) {
    const nlohmann::json card = nlohmann::json::parse(text, nullptr, false);
    if (!card.is_object()) return false;
    try {
        TJournalLine& line = report.Line;
        line.Event = card.at("event").get<std::string>();
        line.Action = card.at("action").get<std::string>();
        line.Site = card.at("site").get<std::string>();
        line.Card = card.at("card").get<std::string>();
        line.Expiry = card.at("expiry").get<std::string>();
        line.Reply = card.at("reply").get<std::string>();
        message = AnsiFromWide(WideFromUtf8(card.at("message").get<std::string>()));
        const std::string outcome = card.at("outcome").get<std::string>();
        for (CardOutcome known : AllCardOutcomes) {
            if (outcome != OutcomeName(known)) continue;
            report.Outcome = known;
            return true;
        }
    } catch (const nlohmann::json::exception&) {
    }
    return false;
}

std::string CardPlainLine(const TCardReport& report, const AnsiString& message) {
    const TJournalLine& line = report.Line;
    std::string text = "card " + line.Card + " (" + line.Action + ", site " + line.Site +
                       (line.Expiry.empty() ? "" : ", expiry " + line.Expiry) + "): " + OutcomeName(report.Outcome);
    if (!line.Reply.empty()) text += ", reply " + line.Reply;
    if (!message.empty()) text += " - " + message;
    // One line per card, whatever the message holds.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

void TCardOutput::Card(const TCardReport& report, const AnsiString& message) const {
    const std::string text = FJson ? CardJson(report, message) : CardPlainLine(report, message);
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

void TCardOutput::Note(const AnsiString& text) const {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}
