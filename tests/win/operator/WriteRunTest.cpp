// The main window as the card session's view during a run of cards: the fields
// are read from the controls again for every card, whatever was typed or
// clicked while the card before was pending. The run itself is the session's
// tests' (tests/win/session).
#include "MainWindowTest.h"

#include <atomic>
#include <functional>

#include "device/CardData.h"
#include "operator/Main.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/VclTestSupport.h"

namespace operatortest {
namespace {

using WriteRun = OperatorTest;

struct EditCase {
    const char* what;
    std::function<void()> edit;  // runs on the device's thread while the first card is pending
    const char* nextCard;        // the card data of the next frame
    const char* cardNoAfter;
};

std::ostream& operator<<(std::ostream& out, const EditCase& c) { return out << c.what; }

class WriteRunEdited : public WriteRun, public ::testing::WithParamInterface<EditCase> {};

TEST_P(WriteRunEdited, TheNextCardTakesTheControlsAsTheyAreThen) {
    const EditCase& c = GetParam();
    SetFields("123", L4, "1", "");
    MessageBoxWatcher boxes;
    std::atomic<bool> answered{false};
    device.Run({D::Expect(WriteFrame("1230001")), D::Do(c.edit), D::Send(Ok), D::Expect(WriteFrame(c.nextCard)),
                D::Do([&] { answered = true; })});
    Click(frmMain->cmdWriteSeq->Handle());
    ASSERT_TRUE(PumpUntil([&] { return answered.load(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(ButtonState(), "busy");
    EXPECT_EQ(frmMain->labStatus->Text(), "Write Seq. Mode: Swipe a Card");
    EXPECT_EQ(frmMain->txtCardNo->Text(), c.cardNoAfter);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    CancelPending();
}

INSTANTIATE_TEST_SUITE_P(Table, WriteRunEdited, ::testing::Values(
    EditCase{"site typed", [] { SendText(frmMain->txtSite->Handle(), "456"); }, "4560002", "0002"},
    EditCase{"expiry typed", [] { SendText(frmMain->txtDate->Handle(), "251231"); }, "1230002251231", "0002"},
    EditCase{"number typed", [] { SendText(frmMain->txtCardNo->Handle(), "500"); }, "1230501", "0501"},
    EditCase{"Variable clicked: six digits",
             [] { SendMessageA(frmMain->radGrpCardLen->ButtonHandle(CardLengthVariable), BM_CLICK, 0, 0); },
             "123000002", "000002"}));

}  // namespace
}  // namespace operatortest
