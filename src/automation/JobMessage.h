#pragma once
// The messages of the automation pipe: one line of JSON each, bounded. The
// console program sends its job (what it parsed, a batch's rows read); the
// window answers with a line per card (the fields of --json), the texts its
// operator is shown ({"note": text}), and last the exit code ({"exit": n}); a
// request it cannot take is answered with {"error": text} and then {"exit": 2}.
#include <cstddef>
#include <string>

#include "console/JobPlan.h"

// A job's request: far beyond a day's batch (each row is a few bytes more than
// its CSV row); anything longer is refused unread.
const size_t MaxRequestBytes = 1024 * 1024;
// Every line the window sends is one card or one text, far below this.
const size_t MaxWindowLineBytes = 64 * 1024;

// The request's line (no line end); false with problem set when it would be
// longer than MaxRequestBytes.
bool JobRequestJson(const TJobRequest& request, std::string& line, std::string& problem);
// The request of a line; false with problem set for anything that is not a
// whole request with values the console program itself would have taken.
bool JobRequestFromJson(const std::string& line, TJobRequest& request, std::string& problem);

// Why a job ends with ExitCancelled, never having run: the window was busy
// with others the whole time the job may wait.
std::string WindowBusyText(unsigned timeoutSeconds);

// Takes the first whole line out of text, without its line end (LF, or CR LF);
// false while text holds no line end.
bool TakeLine(std::string& text, std::string& line);

// The window's lines other than a card's (no line end).
std::string NoteJson(const AnsiString& text);
std::string ExitJson(int code);
std::string ErrorJson(const std::string& text);

// One of the window's lines as the console program takes it.
struct TAnswerLine {
    enum class Kind { Card, Note, Exit, Error, Malformed } Kind = Kind::Malformed;
    std::string Text;  // Card: the line itself; Note: ANSI; Error: UTF-8 as sent
    int Code = 0;      // Exit
};
TAnswerLine ParseAnswerLine(const std::string& line);
