// The forms of the device's answers: which bytes make an answer, which are
// noise, and when it is whole; and the check, which splits off what earlier
// answers still sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/Answer.h"

namespace {

const std::string Esc = "\x1b";

// What comes from the line: a byte ("x"), or a read that brought nothing (empty).
using Line = std::vector<std::string>;
const std::string Quiet = "";

struct AnswerCase {
    const char* what;
    AnswerForm form;
    Line line;
    bool whole;
    std::string answer;
};

// Feeds the line one event per millisecond.
TAnswerCollector Feed(AnswerForm form, const Line& line) {
    TAnswerCollector answer(form);
    std::uint64_t now = 0;
    for (const std::string& event : line) {
        ++now;
        if (event.empty()) {
            answer.Silence();
        } else {
            // Just the first character is fed, so an entry must hold one byte. A 00 is written
            // std::string(1, '\0') because the literal "\0" would convert to an empty string and
            // count as a silence.
            answer.Byte(event[0], now);
        }
    }
    return answer;
}

// Has to stay below Esc and Quiet: objects in one source file are initialised in the order of
// their definitions, and these cases are built from both.
const AnswerCase answerCases[] = {
    {"a write's success", AnswerForm::Status, {Esc, "0"}, true, Esc + "0"},
    {"an error status", AnswerForm::Status, {Esc, "1"}, true, Esc + "1"},
    {"a stray byte and 00 before it are noise", AnswerForm::Status, {"\xff", std::string(1, '\0'), Esc, "0"}, true,
     Esc + "0"},
    {"a silence does not end a status that is awaited", AnswerForm::Status, {Esc, Quiet}, false, Esc},
    {"what trails the status pair is no part of it", AnswerForm::Status, {Esc, "0", "x"}, true, Esc + "0"},
    {"a 00 byte does not stand for the status", AnswerForm::Status, {Esc, std::string(1, '\0'), "1"}, true,
     Esc + "1"},
    {"a reply ends at a silence", AnswerForm::Reply, {Esc, "s", ";", Quiet}, true, Esc + "s;"},
    {"a reply keeps what trails within it", AnswerForm::Reply, {Esc, "0", "7", Quiet}, true, Esc + "07"},
    {"noise before a reply is dropped", AnswerForm::Reply, {"\xff", Quiet, Esc, "y", Quiet}, true, Esc + "y"},
    {"a reply ending in a lone ESC waits", AnswerForm::Reply, {Esc, "s", Esc, Quiet}, false, Esc + "s" + Esc},
    {"nothing yet is no reply", AnswerForm::Reply, {Quiet, Quiet}, false, ""},
};

TEST(Answer, FormsDecideWhatMakesAnAnswerWhole) {
    for (const AnswerCase& c : answerCases) {
        SCOPED_TRACE(c.what);
        const TAnswerCollector answer = Feed(c.form, c.line);
        EXPECT_EQ(answer.Whole(), c.whole);
        EXPECT_EQ(answer.Answer(), c.answer);
    }
}

// The wait is inclusive at its end: overdue at exactly 1000 + StatusWaitMs, not one millisecond
// earlier. The time 9000 tests something only while it lies beyond that limit.
TEST(Answer, ALoneEscIsOverdueOnlyAfterTheStatusWait) {
    TAnswerCollector answer(AnswerForm::Status);
    answer.Byte('\x1b', 1000);
    EXPECT_FALSE(answer.StatusOverdue(1000 + StatusWaitMs - 1));
    EXPECT_TRUE(answer.StatusOverdue(1000 + StatusWaitMs));
    answer.Byte('0', 2000);
    EXPECT_FALSE(answer.StatusOverdue(9000)) << "a whole answer awaits nothing";
}

struct CheckCase {
    const char* what;
    Line line;
    std::string before;  // what earlier answers sent
};

// Each line ends in ESC y, and whatever stands ahead of that pair belongs to Before(). A stray 0
// is kept here, whereas the status and reply forms drop noise ahead of their ESC. In the last case
// the second ESC opens the answer.
const CheckCase checkCases[] = {
    {"nothing before the check's answer", {Esc, "y"}, ""},
    {"a late success", {Esc, "0", Esc, "y"}, Esc + "0"},
    {"a late status byte alone", {"0", Esc, "y"}, "0"},
    {"a late read reply", {Esc, "s", ";", "?", Esc, "0", Esc, "y"}, Esc + "s;?" + Esc + "0"},
    {"a lone ESC, then the check's answer", {Esc, Esc, "y"}, Esc},
};

TEST(Answer, TheCheckSplitsOffWhatCameBeforeItsAnswer) {
    for (const CheckCase& c : checkCases) {
        SCOPED_TRACE(c.what);
        const TAnswerCollector check = Feed(AnswerForm::Check, c.line);
        // No line here holds a Quiet, so a check must be whole at its y, where a reply would still
        // wait for a silence.
        EXPECT_TRUE(check.Whole());
        EXPECT_EQ(check.Before(), c.before);
    }
}

TEST(Answer, ALineThatNeverFallsSilentFillsAnAnswer) {
    TAnswerCollector answer(AnswerForm::Reply);
    // No ESC is among these bytes, so the limit has to count bytes that open no answer as well.
    // The index doubles as the time.
    for (std::size_t i = 0; i < MaxAnswerBytes; ++i) answer.Byte('A', i);
    EXPECT_TRUE(answer.Full());
}

}  // namespace
