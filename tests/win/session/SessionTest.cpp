/*
 * Starts a card session against a scripted device before a test, closes it afterwards, and lets
 * other threads run code on the GUI thread. Startup and cancel keep one order: the device gets its
 * script, the session acts, messages are pumped until the expected state, then Finish must return
 * an empty string.
 */
#include "SessionTest.h"

#include <windows.h>

#include "settings/RawRegistry.h"
#include "support/MainWindowStart.h"
#include "vcl/Thread.h"
#include "vcl/VclTestSupport.h"

namespace sessiontest {

void SessionTest::SetUp() {
    app = std::make_unique<TApplication>();
    Application = app.get();
    Application->Initialize();
    DeleteKeyTree(ProgramKey());
    // A two-digit port, stored without its colon: "COM11:" would not fit the setting.
    WriteRawValue(Key("Default"), "ComPort", TextValue(port));
    ASSERT_TRUE(device.IsOpen());
    BeforeStart();
    session = std::make_unique<TCardSession>(view);
    // Needed before Start: a coercivity shown during startup goes back through this pointer, null
    // until now.
    view.Session = session.get();
    device.Run(GoodStartup("y"));
    session->Start();
    ASSERT_TRUE(PumpUntil([&] { return view.IsReady; }, 30000));
    ASSERT_EQ(device.Finish(), "");
    ASSERT_TRUE(PumpUntil([&] { return session->CoercivityChanges() == 0 && view.Status.empty(); }));
    // Drops what startup showed, so a test compares only its own buttons and choices.
    view.ButtonsShown.clear();
    view.CoercivitiesShown.clear();
}

void SessionTest::TearDown() {
    // Null when an assertion in SetUp failed before the session was made.
    if (session) {
        session->Close();
        EXPECT_FALSE(session->Link().IsOpen());
        session.reset();
    }
    // Put back before app is destroyed, so the global does not point to a dead object.
    Application = previous;
    app.reset();
    DeleteKeyTree(ProgramKey());
}

void SessionTest::SetFields(const std::string& site, int cardLength, const std::string& cardNo,
                            const std::string& expiry) {
    // Follows the member order of TCardFields, not the parameter order: the length goes last.
    view.Shown = {site, cardNo, expiry, cardLength};
}

void SessionTest::SetNumber(const char* section, const char* name, int value) {
    WriteRawValue(Key(section), name, NumberValue(static_cast<DWORD>(value)));
}

void SessionTest::CancelPending() {
    device.Run(CancelSettled());
    session->Cancel();
    EXPECT_TRUE(PumpUntil([&] { return view.Idle(); }));
    EXPECT_EQ(device.Finish(), "");
}

void SessionTest::PressCancel() {
    if (view.Busy()) session->Cancel();
}

bool OnGuiThread(std::function<void()> routine, unsigned long timeoutMs) {
    // Shared with the routine: a wait that timed out leaves it a live event.
    const auto done = std::shared_ptr<void>(CreateEventA(nullptr, TRUE, FALSE, nullptr), CloseHandle);
    TThread::Queue([routine = std::move(routine), done] {
        routine();
        SetEvent(done.get());
    });
    return WaitForSingleObject(done.get(), timeoutMs) == WAIT_OBJECT_0;
}

void Post(std::function<void()> routine) { TThread::Queue(std::move(routine)); }

}  // namespace sessiontest
