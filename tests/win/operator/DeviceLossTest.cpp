// The main window's close and the end of the Windows session close the card
// session: a card awaited is abandoned at the device, and the port is let go.
// What the session does with a line that is gone is its own tests'
// (tests/win/session).
#include "MainWindowTest.h"

#include "operator/Main.h"
#include "vcl/VclTestSupport.h"

namespace operatortest {
namespace {

struct CloseCase {
    const char* what;
    UINT message;
    WPARAM wParam;
};

std::ostream& operator<<(std::ostream& out, const CloseCase& c) { return out << c.what; }

class CloseWhilePending : public OperatorTest, public ::testing::WithParamInterface<CloseCase> {};

// The device would otherwise write the next card swiped, even after a restart,
// with this command's data.
TEST_P(CloseWhilePending, AbandonsTheCardAtTheDevice) {
    SetFields("123", L4, "42", "");
    device.Run({D::Expect(WriteFrame("1230042"))});
    Click(frmMain->cmdWrite->Handle());
    ASSERT_EQ(device.Finish(), "");
    Script abandon = CancelSettled();
    abandon.push_back(D::Silence(100));
    device.Run(abandon);
    SendMessageA(frmMain->Handle(), GetParam().message, GetParam().wParam, 0);
    EXPECT_EQ(device.Finish(), "");
    EXPECT_FALSE(frmMain->Cards().Link().IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Table, CloseWhilePending, ::testing::Values(
    CloseCase{"the close box", WM_CLOSE, 0},
    CloseCase{"the end of the Windows session", WM_ENDSESSION, TRUE}));

}  // namespace
}  // namespace operatortest
