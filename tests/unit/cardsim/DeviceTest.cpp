#include "Device.h"

#include <gtest/gtest.h>

#include "Bytes.h"

namespace cardsim {
namespace {

using test::Esc;
using test::Flat;
using test::ReadReply;
using test::WriteCommand;

const std::string kOk = Esc("0");
const std::string kError = Esc("1");

struct Exchange {
    const char* name;
    std::string input;
    std::string reply;
};

class ImmediateReply : public ::testing::TestWithParam<Exchange> {};

TEST_P(ImmediateReply, AnswersAsTheDevice) {
    Device device;
    EXPECT_EQ(Flat(device.Receive(GetParam().input)), GetParam().reply);
}

const std::string kFrameStart = Esc("w") + Esc("s");

INSTANTIATE_TEST_SUITE_P(
    Commands, ImmediateReply,
    ::testing::Values(
        Exchange{"CheckComms", Esc("e"), Esc("y")},
        Exchange{"Density", Esc("bK"), kOk},
        Exchange{"DensityTakesAnyByte", Esc("b") + Esc(""), kOk},
        Exchange{"LeadingSpaces", Esc("z=\x16"), kOk},
        Exchange{"CoercivityHigh", Esc("x"), kOk},
        Exchange{"CoercivityLow", Esc("y"), kOk},
        Exchange{"AbandonAnswersNothing", Esc("a"), ""},
        Exchange{"ReadWaitsForSwipe", Esc("r"), ""},
        Exchange{"NextReadWaitsForSwipe", Esc("m"), ""},
        Exchange{"WriteWaitsForSwipe", WriteCommand("1230042"), ""},
        Exchange{"UnknownCommand", Esc("q"), kError},
        Exchange{"LeadingSpacesWithoutEquals", Esc("z\x16"), kError},
        Exchange{"NoiseOutsideCommandsIgnored", std::string("\x30\x00\x79", 3) + Esc("e"), Esc("y")},
        Exchange{"StrayLeadInIgnored", Esc(Esc("e")), Esc("y")},
        Exchange{"CommandsInOneChunk", Esc("e") + Esc("bK") + Esc("z=\x16") + Esc("x"), Esc("y") + kOk + kOk + kOk},
        Exchange{"FrameWithoutBlockStart", Esc("w") + "123?\x1C", kError},
        Exchange{"FrameWithWrongBlockLetter", Esc("w") + Esc("t"), kError},
        Exchange{"FrameWithoutTrack", kFrameStart + "?\x1C", kError},
        Exchange{"FrameWithTrackFour", kFrameStart + Esc("\x04"), kError},
        Exchange{"FrameEndWithoutEndMark", kFrameStart + Esc("\x02") + "123\x1C", kError},
        Exchange{"FrameEndMarkWithoutBlockEnd", kFrameStart + Esc("\x02") + "123?X", kError},
        Exchange{"CommandLetterInsideFrameBreaksIt", kFrameStart + Esc("\x02") + "12" + Esc("e"), kError},
        Exchange{"FrameBrokenAtBlockEndThenCommand", kFrameStart + Esc("\x02") + "12?" + Esc("x"), kError + kOk}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceWrite, ThenReadReturnsTheWrittenData) {
    Device device;
    ASSERT_EQ(Flat(device.Receive(WriteCommand("1230042251231"))), "");
    EXPECT_TRUE(device.Waiting());
    EXPECT_EQ(Flat(device.Swipe()), kOk);
    EXPECT_FALSE(device.Waiting());
    EXPECT_EQ(device.CardInHand().tracks[1], "1230042251231");

    ASSERT_EQ(Flat(device.Receive(Esc("r"))), "");
    EXPECT_EQ(Flat(device.Swipe()), ReadReply("1230042251231", '0'));
    ASSERT_EQ(Flat(device.Receive(Esc("m"))), "");
    EXPECT_EQ(Flat(device.Swipe()), ReadReply("1230042251231", '0'));
}

TEST(DeviceWrite, StoresEveryNamedTrackAndKeepsTheOthers) {
    Card card;
    card.tracks = {"old1", "old2", "old3"};
    Device device({}, {card});
    device.Receive(Esc("w") + Esc("s") + Esc("\x01") + "NAME" + Esc("\x02") + "?\x1C");
    device.Swipe();
    EXPECT_EQ(device.CardInHand().tracks, (std::array<std::string, 3>{"NAME", "", "old3"}));

    device.Receive(Esc("r"));
    EXPECT_EQ(Flat(device.Swipe()), Esc("s") + Esc("\x01") + "NAME" + Esc("\x02;") + "?" + Esc("\x03") + "old3?\x1C" + kOk);
}

TEST(DeviceWrite, GoesToTheCardInHandAtTheSwipe) {
    Device device;
    const size_t second = device.AddCard(CardWithData("999"));
    device.Receive(WriteCommand("1230042"));
    ASSERT_TRUE(device.Pick(0));
    device.Swipe();
    EXPECT_EQ(device.Cards()[0].tracks[1], "1230042");
    EXPECT_EQ(device.Cards()[second].tracks[1], "999");
    EXPECT_FALSE(device.Pick(2));
    EXPECT_EQ(device.InHand(), 0u);
}

TEST(DeviceRead, OfABlankCardIsAReadError) {
    Device device;
    device.Receive(Esc("r"));
    EXPECT_EQ(Flat(device.Swipe()), ReadReply("", '1'));
}

TEST(DeviceRead, ReturnsLoadedDataUnchanged) {
    Device device({}, {CardWithData("12A;\x01?")});
    device.Receive(Esc("m"));
    EXPECT_EQ(Flat(device.Swipe()), ReadReply("12A;\x01?", '0'));
}

TEST(DeviceSwipe, WithNothingWaitingAnswersNothing) {
    Device device;
    EXPECT_EQ(Flat(device.Swipe()), "");
    device.Receive(Esc("r"));
    device.Swipe();
    EXPECT_EQ(Flat(device.Swipe()), "");  // one swipe per command
}

// Any split of the input into two chunks gives the same replies and state as one chunk.
TEST(DeviceInput, SplitAnywhereGivesTheSameReplies) {
    const std::string input = Esc("e") + Esc("bK") + Esc("z=\x16") + Esc("y") + Esc("q") + WriteCommand("1230042");
    const std::string expected = Esc("y") + kOk + kOk + kOk + kError;
    for (size_t cut = 0; cut <= input.size(); ++cut) {
        Device device;
        std::string replies = Flat(device.Receive(input.substr(0, cut)));
        replies += Flat(device.Receive(input.substr(cut)));
        EXPECT_EQ(replies, expected) << "cut at " << cut;
        EXPECT_TRUE(device.Waiting()) << "cut at " << cut;
        EXPECT_EQ(Flat(device.Swipe()), kOk) << "cut at " << cut;
        EXPECT_EQ(device.CardInHand().tracks[1], "1230042") << "cut at " << cut;
    }
}

TEST(DeviceInput, ByteByByteGivesTheSameReplies) {
    const std::string input = WriteCommand("55501") + Esc("e") + Esc("r");
    Device device;
    std::string replies;
    for (char byte : input) replies += Flat(device.Receive(std::string(1, byte)));
    EXPECT_EQ(replies, Esc("y"));
    EXPECT_EQ(Flat(device.Swipe()), ReadReply("", '1'));  // the read replaced the write
}

TEST(DeviceWait, AbandonEndsAPendingWriteOrRead) {
    for (const std::string& command : {WriteCommand("1230042"), Esc("r"), Esc("m")}) {
        Device device;
        device.Receive(command);
        ASSERT_TRUE(device.Waiting());
        EXPECT_EQ(Flat(device.Receive(Esc("a"))), "");
        EXPECT_FALSE(device.Waiting());
        EXPECT_EQ(Flat(device.Swipe()), "");
        EXPECT_TRUE(device.CardInHand().Blank());
    }
}

TEST(DeviceWait, SurvivesOtherCommandsAndIsReplacedByANewWait) {
    Device device;
    device.Receive(WriteCommand("111"));
    const unsigned serial = device.WaitSerial();
    EXPECT_EQ(Flat(device.Receive(Esc("e") + Esc("x"))), Esc("y") + kOk);
    EXPECT_EQ(device.WaitSerial(), serial);

    device.Receive(WriteCommand("222"));
    EXPECT_NE(device.WaitSerial(), serial);
    device.Swipe();
    EXPECT_EQ(device.CardInHand().tracks[1], "222");
}

TEST(DeviceWait, MalformedFrameLeavesThePendingWriteAsItWas) {
    Device device;
    device.Receive(WriteCommand("111"));
    EXPECT_EQ(Flat(device.Receive(Esc("w") + Esc("s") + Esc("\x02") + "222X")), "");
    EXPECT_EQ(Flat(device.Receive("\x1C")), kError);
    EXPECT_EQ(Flat(device.Swipe()), kOk);
    EXPECT_EQ(device.CardInHand().tracks[1], "111");
}

}  // namespace
}  // namespace cardsim
