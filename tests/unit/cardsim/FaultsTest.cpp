#include "Faults.h"

#include <gtest/gtest.h>

#include "Bytes.h"
#include "Device.h"

namespace cardsim {

bool operator==(const Burst& a, const Burst& b) { return a.delayMs == b.delayMs && a.bytes == b.bytes; }

void PrintTo(const Burst& burst, std::ostream* os) {
    *os << "{" << burst.delayMs << " ms, " << ::testing::PrintToString(burst.bytes) << "}";
}

namespace {

using test::Esc;
using test::Flat;
using test::ReadReply;
using test::WriteCommand;

struct Shaping {
    const char* name;
    Faults faults;
    std::string reply;
    std::vector<Burst> bursts;
};

Faults Late(int ms) {
    Faults f;
    f.lateMs = ms;
    return f;
}

Faults Split(int gapMs, int lateMs = 0) {
    Faults f = Late(lateMs);
    f.splitGapMs = gapMs;
    return f;
}

Faults Zeros() {
    Faults f;
    f.zeros = true;
    return f;
}

Faults Silent() {
    Faults f;
    f.silent = true;
    return f;
}

Faults Only(Faults f, std::string letters) {
    f.only = std::move(letters);
    return f;
}

class ReplyShaping : public ::testing::TestWithParam<Shaping> {};

TEST_P(ReplyShaping, PutsTheReplyOnTheLineAsAsked) {
    EXPECT_EQ(ShapeReply(GetParam().reply, 'x', GetParam().faults), GetParam().bursts);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyShaping,
    ::testing::Values(
        Shaping{"None", {}, "\x1B"
                            "0",
                {{0, "\x1B"
                     "0"}}},
        Shaping{"Late", Late(300), "\x1B"
                                   "0",
                {{300, "\x1B"
                       "0"}}},
        Shaping{"SplitInHalves", Split(250, 40), "ABCDE", {{40, "AB"}, {250, "CDE"}}},
        Shaping{"SplitOfOneByteIsOneBurst", Split(250), "A", {{0, "A"}}},
        Shaping{"ZerosAfterEveryByte", Zeros(), "AB", {{0, std::string("A\0B\0", 4)}}},
        Shaping{"ZerosThenSplit", [] { Faults f = Split(100); f.zeros = true; return f; }(), "AB",
                {{0, std::string("A\0", 2)}, {100, std::string("B\0", 2)}}},
        Shaping{"Silent", Silent(), "AB", {}},
        Shaping{"NothingToSend", Late(100), "", {}},
        Shaping{"OtherCommandUntouched", Only(Late(300), "ew"), "AB", {{0, "AB"}}},
        Shaping{"ListedCommandTouched", Only(Late(300), "exw"), "AB", {{300, "AB"}}}),
    [](const auto& info) { return std::string(info.param.name); });

Faults Errors(std::string only = "") {
    Faults f;
    f.errorStatus = true;
    f.only = std::move(only);
    return f;
}

TEST(DeviceErrorStatus, ReplacesEachSuccess) {
    Device device(Errors());
    EXPECT_EQ(Flat(device.Receive(Esc("e"))), Esc("1"));
    EXPECT_EQ(Flat(device.Receive(Esc("bK"))), Esc("1"));
    EXPECT_EQ(Flat(device.Receive(Esc("z=\x16"))), Esc("1"));
    EXPECT_EQ(Flat(device.Receive(Esc("y"))), Esc("1"));
    EXPECT_EQ(Flat(device.Receive(Esc("a"))), "");
}

TEST(DeviceErrorStatus, FailsAWriteWithoutTouchingTheCard) {
    Device device(Errors("w"), {CardWithData("1230042")});
    device.Receive(WriteCommand("9999999"));
    EXPECT_EQ(Flat(device.Swipe()), Esc("1"));
    EXPECT_EQ(device.CardInHand().tracks[1], "1230042");
}

TEST(DeviceErrorStatus, FailsAReadButStillSendsTheTracks) {
    Device device(Errors("r"), {CardWithData("1230042")});
    EXPECT_EQ(Flat(device.Receive(Esc("e"))), Esc("y"));  // not listed
    device.Receive(Esc("r"));
    EXPECT_EQ(Flat(device.Swipe()), ReadReply("1230042", '1'));
    device.Receive(Esc("m"));
    EXPECT_EQ(Flat(device.Swipe()), ReadReply("1230042", '0'));
}

TEST(DeviceSilent, AnswersNothingButStillWrites) {
    Device device(Only(Silent(), "wx"));
    EXPECT_EQ(Flat(device.Receive(Esc("x") + Esc("y"))), Esc("0"));
    device.Receive(WriteCommand("1230042"));
    EXPECT_EQ(Flat(device.Swipe()), "");
    EXPECT_EQ(device.CardInHand().tracks[1], "1230042");
}

TEST(DeviceLateSplitZeros, ShapeTheSwipeReplyToo) {
    Faults faults = Split(200, 500);
    faults.zeros = true;
    Device device(faults);
    device.Receive(WriteCommand("1"));
    const Output out = device.Swipe();
    EXPECT_EQ(out.bursts, (std::vector<Burst>{{500, std::string("\x1B\0", 2)}, {200, std::string("0\0", 2)}}));
}

TEST(DeviceHangUp, ClosesTheLineAfterTheNthCommandAndIgnoresTheRest) {
    Faults faults;
    faults.hangUpAfter = 3;
    Device device(faults);
    Output out = device.Receive(Esc("e") + Esc("bK"));
    EXPECT_FALSE(out.hangUp);
    out = device.Receive(Esc("z="));
    EXPECT_FALSE(out.hangUp);  // the third command is not complete yet
    out = device.Receive(std::string("\x16") + Esc("x"));
    EXPECT_EQ(Flat(out), Esc("0"));  // the third is answered, the fourth never read
    EXPECT_TRUE(out.hangUp);
    EXPECT_TRUE(device.HungUp());
    EXPECT_EQ(Flat(device.Receive(Esc("e"))), "");
}

TEST(DeviceHangUp, DropsAPendingWait) {
    Faults faults;
    faults.hangUpAfter = 1;
    Device device(faults);
    EXPECT_TRUE(device.Receive(WriteCommand("1")).hangUp);
    EXPECT_FALSE(device.Waiting());
    EXPECT_EQ(Flat(device.Swipe()), "");
}

}  // namespace
}  // namespace cardsim
