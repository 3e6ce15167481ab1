/*
 * Turns jobs and answers into single lines of JSON and back. JobRequestJson and JobRequestFromJson
 * are a pair, so a field added to one has to be added to the other; TakeLine cuts a received text
 * into lines for both directions. Answer lines are told apart by their key: ParseAnswerLine looks
 * for exit, note and error, and takes other objects as cards. What fails to parse comes back as a
 * problem text or a Malformed answer, since json's exceptions are caught here.
 */
#include "automation/JobMessage.h"

#include <nlohmann/json.hpp>

#include "journal/JournalText.h"

namespace {

using nlohmann::json;

// The commands' names as the command line has them.
const struct {
    JobKind Kind;
    const char* Name;
} Commands[] = {{JobKind::Write, "write"}, {JobKind::Run, "run"}, {JobKind::Read, "read"}, {JobKind::Batch, "batch"}};

// Without indentation, and with line ends inside strings escaped, the result is one line, as
// TakeLine needs. Bytes that are not valid UTF-8 become replacement characters; the default
// handler would throw.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

const char* CommandName(JobKind kind) {
    for (const auto& command : Commands) {
        if (command.Kind == kind) return command.Name;
    }
    return "";
}

bool CommandOf(const std::string& name, JobKind& kind) {
    for (const auto& command : Commands) {
        if (name != command.Name) continue;
        kind = command.Kind;
        return true;
    }
    return false;
}

std::optional<std::string> OptionalText(const json& request, const char* name) {
    // An absent field gives nullopt, while a null one throws as a value of the wrong type.
    if (!request.contains(name)) return std::nullopt;
    return request.at(name).get<std::string>();
}

// Throws json's exceptions for a missing field or a value of another type.
bool ReadRequest(const json& in, TJobRequest& request, std::string& problem) {
    TConsoleOptions& options = request.Options;
    if (!CommandOf(in.at("command").get<std::string>(), options.Kind)) {
        problem = "an unknown command";
        return false;
    }
    options.Card = in.at("card").get<std::string>();
    options.Count = in.at("count").get<int>();
    options.TimeoutSeconds = in.at("timeout").get<int>();
    options.Expiry = OptionalText(in, "expiry");
    options.Site = OptionalText(in, "site");
    options.BatchFile = in.at("file").get<std::string>();
    if (options.Count < 1 || options.Count > MaxCount || options.TimeoutSeconds < 1 ||
        options.TimeoutSeconds > MaxTimeoutSeconds) {
        problem = "a count or timeout out of range";
        return false;
    }
    request.Rows.clear();
    // A row is read by position: card, expiry, site. One with fewer than three entries throws, and
    // so does one that is no array.
    for (const json& row : in.at("rows")) {
        request.Rows.push_back({row.at(0).get<std::string>(), row.at(1).get<std::string>(), row.at(2).get<std::string>()});
    }
    return true;
}

}  // namespace

bool JobRequestJson(const TJobRequest& request, std::string& line, std::string& problem) {
    const TConsoleOptions& options = request.Options;
    json rows = json::array();
    for (const TBatchRow& row : request.Rows) rows.push_back({row.Card, row.Expiry, row.Site});
    json out = {{"command", CommandName(options.Kind)}, {"card", options.Card},
                {"count", options.Count},               {"timeout", options.TimeoutSeconds},
                {"file", options.BatchFile},            {"rows", std::move(rows)}};
    if (options.Expiry) out["expiry"] = *options.Expiry;
    if (options.Site) out["site"] = *options.Site;
    line = Dump(out);
    // Strictly less leaves room for the line end the caller appends: 1,048,575 bytes and the LF
    // make 1,048,576, just the limit the server still reads.
    if (line.size() < MaxRequestBytes) return true;
    problem = "the batch is too large to hand to the Vesk window (at most " + std::to_string(MaxRequestBytes / 1024) +
              " KB as a request); split it";
    return false;
}

bool JobRequestFromJson(const std::string& line, TJobRequest& request, std::string& problem) {
    const json in = json::parse(line, nullptr, false);
    if (!in.is_object()) {
        problem = "the request is not a JSON object";
        return false;
    }
    try {
        // On failure the request may already be partly filled, so it is of use only after true.
        return ReadRequest(in, request, problem);
    } catch (const json::exception&) {
        problem = "the request lacks a field or has one of another type";
        return false;
    }
}

bool TakeLine(std::string& text, std::string& line) {
    const size_t end = text.find('\n');
    if (end == std::string::npos) return false;
    // With "a\r\nb" the LF is at 2 and the CR before it, so line is "a", and erasing 3 characters
    // leaves "b". The test of end keeps an empty line from looking before the text.
    line = text.substr(0, end > 0 && text[end - 1] == '\r' ? end - 1 : end);
    text.erase(0, end + 1);
    return true;
}

std::string WindowBusyText(unsigned timeoutSeconds) {
    return "the Vesk window was busy with another job for the whole timeout (" + std::to_string(timeoutSeconds) +
           " s)";
}

std::string NoteJson(const AnsiString& text) { return Dump({{"note", Utf8FromWide(WideFromAnsi(text))}}); }

std::string ExitJson(int code) { return Dump({{"exit", code}}); }

std::string ErrorJson(const std::string& text) { return Dump({{"error", text}}); }

TAnswerLine ParseAnswerLine(const std::string& line) {
    TAnswerLine answer;
    const json in = json::parse(line, nullptr, false);
    if (!in.is_object()) return answer;
    try {
        if (in.contains("exit")) {
            answer.Code = in.at("exit").get<int>();
            answer.Kind = TAnswerLine::Kind::Exit;
        } else if (in.contains("note")) {
            answer.Text = AnsiFromWide(WideFromUtf8(in.at("note").get<std::string>()));
            answer.Kind = TAnswerLine::Kind::Note;
        } else if (in.contains("error")) {
            answer.Text = in.at("error").get<std::string>();
            answer.Kind = TAnswerLine::Kind::Error;
        } else {
            answer.Text = line;
            answer.Kind = TAnswerLine::Kind::Card;
        }
    } catch (const json::exception&) {
        // A known key with a value of the wrong type, such as {"exit": "2"}, lands here.
        answer.Kind = TAnswerLine::Kind::Malformed;
    }
    return answer;
}
