// A command that the device can no longer take or answer: a send that fails
// leaves the session idle and says so once; closing the session while a command
// waits for its card tells the device to stop waiting.
#include <ostream>
#include <string>
#include <vector>

#include "SessionTest.h"
#include "vcl/VclTestSupport.h"

namespace sessiontest {
namespace {

using DeviceLoss = SessionTest;

const char* const Unreachable = "The reader/writer on COM11 cannot be reached";

struct CommandCase {
    const char* what;
    void (TCardSession::*command)();
    std::string line;  // the command on the line
};

std::ostream& operator<<(std::ostream& out, const CommandCase& c) { return out << c.what; }

const CommandCase commands[] = {
    {"write", &TCardSession::Write, WriteFrame("1230042")},
    {"run of writes", &TCardSession::WriteRun, WriteFrame("1230042")},
    {"reading", &TCardSession::Read, Esc + "r"},
};

// With the port gone (closed here), each command's send fails.
TEST_F(DeviceLoss, FailedSendEndsTheCommandWithOneMessage) {
    SetFields("123", L4, "42", "");
    session->Link().Close();
    for (const CommandCase& c : commands) {
        SCOPED_TRACE(c.what);
        view.Told.clear();
        (session.get()->*c.command)();
        ASSERT_TRUE(PumpUntil([&] { return view.Told.size() == 1 && view.Idle(); }));
        EXPECT_EQ(view.Told, std::vector<std::string>{Unreachable});
        EXPECT_TRUE(view.Idle());
        EXPECT_EQ(view.Status, "");
        EXPECT_EQ(view.Shown.CardNo, "0042");
    }
}

class CloseWhilePending : public DeviceLoss, public ::testing::WithParamInterface<CommandCase> {};

// The device would otherwise write the next card swiped, even after a restart,
// with this command's data.
TEST_P(CloseWhilePending, AbandonsTheCommandAtTheDevice) {
    const CommandCase& c = GetParam();
    SetFields("123", L4, "42", "");
    device.Run({D::Expect(c.line)});
    (session.get()->*c.command)();
    ASSERT_EQ(device.Finish(), "");
    // The check after the ESC a tells whether a card crossed it; nothing follows.
    Script abandon = CancelSettled();
    abandon.push_back(D::Silence(100));
    device.Run(abandon);
    session->Close();
    EXPECT_EQ(device.Finish(), "");
    EXPECT_FALSE(session->Link().IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Table, CloseWhilePending, ::testing::ValuesIn(commands));

TEST_F(DeviceLoss, CloseWithNothingPendingSendsNothing) {
    SetFields("123", L4, "42", "");
    device.Run({D::Expect(WriteFrame("1230042")), D::Send(Ok)});
    session->Write();
    ASSERT_TRUE(PumpUntil([&] { return view.Idle(); }));
    ASSERT_EQ(device.Finish(), "");
    device.Run({D::Silence(100)});
    session->Close();
    EXPECT_EQ(device.Finish(), "");
}

}  // namespace
}  // namespace sessiontest
