// Forms and the application: creation order, the exception guard, Run and
// Close, modeless secondary forms, activation, Refresh, the menu.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace {

// Drives two sample forms through real windows and checks the order of their handlers, their
// window state and how the application deals with exceptions and close requests. The handlers
// append short strings to this shared list, which the fixture empties before each test and the
// tests compare or count. Forms are made by CreateForm, which also fills the globals; a test then
// enters Run, pumps messages until a condition holds, or sends messages directly. Tests that wait
// for the foreground or click with the mouse need an interactive desktop.
std::vector<std::string> events;  // what the forms did, in order

class TfrmFirst;
class TfrmSecond;
TfrmFirst* frmFirst = nullptr;
TfrmSecond* frmSecond = nullptr;

class TfrmFirst : public TForm {
public:
    // The controls and menu items below are built by their member initializers before this body
    // runs, so handlers can be attached to them here.
    TfrmFirst() {
        SetText("First");
        SetFont("MS Sans Serif", 11);
        OnCreate = [this](TObject* sender) { FormCreate(sender); };
        OnClose = [this](TObject*, TCloseAction& action) {
            events.push_back("close");
            if (refuseClose) {
                // Refuses once only: the flag clears itself, so the next close request goes
                // through.
                refuseClose = false;
                action = caNone;
            }
        };
        cmdExit->OnClick = [this](TObject*) { Close(); };
        cmdBoom->OnClick = [](TObject*) {
            // Recorded before the throw, so the list shows that the handler ran even though it
            // never finishes.
            events.push_back("boom");
            throw std::runtime_error("click broke");
        };
        Exit1->OnClick = [this](TObject* sender) {
            EXPECT_EQ(sender, Exit1);
            events.push_back("Exit1");
        };
        Setup1->OnClick = [](TObject*) { events.push_back("Setup1"); };
        SetMenu(MainMenu1);
    }

    void FormCreate(TObject* sender) {
        EXPECT_EQ(sender, this);
        // The global is assigned and the controls exist; the form is not shown yet.
        events.push_back(std::string("create global=") + (frmFirst == this ? "set" : "unset") +
                         " button=" + cmdExit->Text() + " visible=" + (Visible() ? "yes" : "no"));
        labStatus->SetText("before");
        // A throw here leaves the label at "before", which shows how far the handler got.
        if (throwInCreate) throw std::runtime_error("create broke");
        labStatus->SetText("after");
    }

    // Static because it must be set before CreateForm, when no form object exists yet.
    static bool throwInCreate;
    bool refuseClose = false;
    TButton* cmdExit = new TButton(this, 8, 8, 75, 25, "E&xit");
    TButton* cmdBoom = new TButton(this, 90, 8, 75, 25, "&Boom");
    TLabel* labStatus = new TLabel(this, 8, 40, 265, 20, "");
    // Members are initialized in declaration order, and each menu item takes its parent from a
    // line above: Exit1 needs File1, which needs MainMenu1. Moving one above its parent would pass
    // an uninitialized pointer.
    TMainMenu* MainMenu1 = new TMainMenu(this);
    TMenuItem* File1 = new TMenuItem(MainMenu1, "&File");
    TMenuItem* Setup1 = new TMenuItem(MainMenu1, "&Setup");
    TMenuItem* Exit1 = new TMenuItem(File1, "E&xit");
};
bool TfrmFirst::throwInCreate = false;

class TfrmSecond : public TForm {
public:
    TfrmSecond() {
        SetText("Second");
        SetBorderStyle(bsSingle);
        SetBorderIcons(biSystemMenu);
        SetClientSize(262, 68);
        OnCreate = [](TObject*) { events.push_back("second create"); };
        OnActivate = [this](TObject*) {
            events.push_back("second activate");
            // Empties the edit so that a test can tell from its text whether activation took
            // place.
            txt->SetText("");
        };
        // Leaves the action as it was passed in, so the default for this form applies.
        OnClose = [](TObject*, TCloseAction&) { events.push_back("second close"); };
        cmdOk->OnClick = [](TObject*) { events.push_back("second ok"); };
    }
    TEdit* txt = new TEdit(this, 40, 16, 185, 21);
    TButton* cmdOk = new TButton(this, 40, 40, 75, 25, "&OK");
};

class Forms : public ::testing::Test {
protected:
    void SetUp() override {
        events.clear();
        TfrmFirst::throwInCreate = false;
        frmFirst = nullptr;
        frmSecond = nullptr;
    }
    // googletest builds a new fixture for each test, and this member is constructed before SetUp
    // runs.
    FreshApplication app;
};

TEST_F(Forms, CreateFormAssignsTheGlobalThenRunsOnCreate) {
    app->CreateForm(frmFirst);
    app->CreateForm(frmSecond);
    ASSERT_NE(frmFirst, nullptr);
    ASSERT_NE(frmSecond, nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"create global=set button=E&xit visible=no", "second create"}));
    EXPECT_EQ(frmFirst->labStatus->Text(), "after");
    EXPECT_EQ(app->MainForm(), frmFirst) << "the first form created is the main form";
    EXPECT_FALSE(frmFirst->Visible());
    EXPECT_FALSE(frmSecond->Visible());
}

TEST_F(Forms, ExceptionInOnCreateIsShownAndTheFormIsStillCreated) {
    // Must exist before CreateForm, since the message box opens inside that call.
    MessageBoxWatcher watcher;
    TfrmFirst::throwInCreate = true;
    app->CreateForm(frmFirst);
    ASSERT_NE(frmFirst, nullptr);
    EXPECT_EQ(frmFirst->labStatus->Text(), "before") << "the rest of the handler is skipped";
    // ASSERT, because the next line reads element 0.
    ASSERT_EQ(watcher.Messages().size(), 1u);
    EXPECT_EQ(watcher.Messages()[0], (ShownMessage{"vcl_forms_test", "create broke"}));
    app->CreateForm(frmSecond);  // and the program goes on
    EXPECT_EQ(events.back(), "second create");
}

TEST_F(Forms, ExceptionInAClickIsShownAndTheProgramGoesOn) {
    MessageBoxWatcher watcher;
    app->CreateForm(frmFirst);
    // SendMessageA returns only when the click is fully handled, message box included. The second
    // round shows that the guard still works after the first exception.
    for (int i = 0; i < 2; ++i) SendMessageA(frmFirst->cmdBoom->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(watcher.Texts(), (std::vector<std::string>{"click broke", "click broke"}));
    EXPECT_EQ(std::count(events.begin(), events.end(), "boom"), 2);
}

TEST_F(Forms, RunShowsTheMainFormCentredAndCloseEndsIt) {
    app->CreateForm(frmFirst);
    frmFirst->SetBounds(0, 0, 375, 481);
    // Posted, so it stays queued until Run handles messages; sent, it would close the form before
    // Run had shown it.
    PostMessageA(frmFirst->cmdExit->Handle(), BM_CLICK, 0, 0);
    bool shownWhenClicked = false;
    int leftWhenShown = -1, topWhenShown = -1;
    // Replaces the form's own handler, so no "close" is recorded. The position is read here, while
    // the form is still up, because closing hides it.
    frmFirst->OnClose = [&](TObject*, TCloseAction&) {
        shownWhenClicked = frmFirst->Visible();
        leftWhenShown = frmFirst->Left();
        topWhenShown = frmFirst->Top();
    };
    app->Run();
    EXPECT_TRUE(shownWhenClicked);
    // On a screen 1920 wide this is (1920 - 375) / 2 = 772 after integer division; the form was
    // put at 0, 0 first, so only centring can give it.
    EXPECT_EQ(leftWhenShown, (GetSystemMetrics(SM_CXSCREEN) - 375) / 2);
    EXPECT_EQ(topWhenShown, (GetSystemMetrics(SM_CYSCREEN) - 481) / 2);
    EXPECT_TRUE(app->Terminated());
    EXPECT_FALSE(frmFirst->Visible());
}

TEST_F(Forms, CloseBoxRunsOnCloseAndCaNoneKeepsTheProgramRunning) {
    app->CreateForm(frmFirst);
    frmFirst->refuseClose = true;
    // Both requests are queued before the loop starts; the first is refused.
    PostMessageA(frmFirst->Handle(), WM_CLOSE, 0, 0);
    PostMessageA(frmFirst->Handle(), WM_CLOSE, 0, 0);
    app->Run();
    // Two "close" entries: had the first request ended the loop, there would be one.
    EXPECT_EQ(events, (std::vector<std::string>{"create global=set button=E&xit visible=no", "close", "close"}));
}

TEST_F(Forms, SecondaryFormShowsModelessAndCloseOnlyHidesIt) {
    app->CreateForm(frmFirst);
    app->CreateForm(frmSecond);
    frmFirst->Show();
    // The foreground changes asynchronously, so messages are pumped until it has.
    ASSERT_TRUE(PumpUntil([] { return GetForegroundWindow() == frmFirst->Handle(); }));
    events.clear();

    // Text that OnActivate must wipe; without it the empty edit checked below would prove nothing.
    frmSecond->txt->SetText("typed");
    frmSecond->Show();
    ASSERT_TRUE(PumpUntil([] { return GetForegroundWindow() == frmSecond->Handle(); }));
    EXPECT_TRUE(frmSecond->Visible());
    EXPECT_TRUE(IsWindowEnabled(frmFirst->Handle())) << "modeless: the main form stays usable";
    EXPECT_EQ(frmSecond->txt->Text(), "") << "OnActivate ran";
    EXPECT_EQ(GetFocus(), frmSecond->txt->Handle());

    // Activating another form and coming back runs OnActivate again.
    frmSecond->txt->SetText("half");
    frmFirst->Show();
    ASSERT_TRUE(PumpUntil([] { return GetForegroundWindow() == frmFirst->Handle(); }));
    // Losing the activation does not run OnActivate, so the text is still there.
    EXPECT_EQ(frmSecond->txt->Text(), "half");
    frmSecond->Show();  // already shown: comes to the front
    ASSERT_TRUE(PumpUntil([] { return GetForegroundWindow() == frmSecond->Handle(); }));
    EXPECT_EQ(frmSecond->txt->Text(), "");
    // One for each time the form came to the front, none for the switch to the main form.
    EXPECT_EQ(std::count(events.begin(), events.end(), "second activate"), 2);

    frmSecond->Close();
    EXPECT_FALSE(frmSecond->Visible());
    // Only closing the main form ends the application.
    EXPECT_FALSE(app->Terminated());
    EXPECT_EQ(events.back(), "second close");
}

TEST_F(Forms, SecondaryFormsAreOwnedByTheMainForm) {
    app->CreateForm(frmFirst);
    app->CreateForm(frmSecond);
    EXPECT_EQ(GetWindow(frmFirst->Handle(), GW_OWNER), nullptr);
    // Owned: kept in front of the main form, and no taskbar button of its own.
    EXPECT_EQ(GetWindow(frmSecond->Handle(), GW_OWNER), frmFirst->Handle());
    // This style would force a taskbar button even for an owned window.
    EXPECT_FALSE(GetWindowLongPtrA(frmSecond->Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
}

// A real click at the middle of a window.
void ClickAt(HWND window) {
    // Uses screen coordinates, as SetCursorPos does: edges 100 and 175 give x = 137. The input
    // goes to whatever window is under the cursor, so the target must not be covered. Unlike a
    // sent BM_CLICK, it is subject to the window being disabled.
    RECT r;
    GetWindowRect(window, &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, clicks, sizeof(INPUT));
}

// While a message box is up, no window of the program takes a click, whichever
// form was active: its handlers would run while the code that raised the box waits.
TEST_F(Forms, MessageBoxIsModalToEveryFormOfTheProgram) {
    app->CreateForm(frmFirst);
    app->CreateForm(frmSecond);
    frmFirst->Show();
    frmSecond->Show();
    // Apart, so each button can be clicked where it is seen.
    SetWindowPos(frmFirst->Handle(), nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(frmSecond->Handle(), nullptr, 600, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Tries both forms as the active one. The casts give the list a single element type.
    for (TForm* active : {static_cast<TForm*>(frmSecond), static_cast<TForm*>(frmFirst)}) {
        SCOPED_TRACE(active == frmFirst ? "main form active" : "second form active");
        active->Show();
        ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == active->Handle(); }));
        // Activating the second form records an event, so the list is emptied after the switch and
        // before the box.
        events.clear();
        // Start as true, so the checks below fail if the watcher's callback never runs.
        bool firstEnabled = true, secondEnabled = true;
        MessageBoxWatcher watcher([&](const ShownMessage&) {
            firstEnabled = IsWindowEnabled(frmFirst->Handle());
            secondEnabled = IsWindowEnabled(frmSecond->Handle());
            ClickAt(frmFirst->cmdExit->Handle());
            ClickAt(frmSecond->cmdOk->Handle());
            Sleep(300);  // the box's own loop handles the clicks meanwhile
        });
        app->MessageBox("Wait", "Box", MB_OK);
        EXPECT_FALSE(firstEnabled);
        EXPECT_FALSE(secondEnabled);
        // Gives clicks that were held back a chance to arrive before the list is checked.
        PumpFor(200);
        // A click that got through would have left "close" from cmdExit or "second ok" from cmdOk.
        EXPECT_EQ(events, std::vector<std::string>{});
        EXPECT_TRUE(IsWindowEnabled(frmFirst->Handle()));
        EXPECT_TRUE(IsWindowEnabled(frmSecond->Handle()));
    }
}

TEST_F(Forms, SizesAndBorders) {
    app->CreateForm(frmSecond);
    RECT client;
    GetClientRect(frmSecond->Handle(), &client);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    EXPECT_EQ(client.right, 262);
    EXPECT_EQ(client.bottom, 68);
    const LONG_PTR style = GetWindowLongPtrA(frmSecond->Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));

    app->CreateForm(frmFirst);
    frmFirst->SetBorderIcons(biSystemMenu | biMinimize);
    const LONG_PTR mainStyle = GetWindowLongPtrA(frmFirst->Handle(), GWL_STYLE);
    // This form sets no border style, so the default one is sizable, unlike bsSingle above.
    EXPECT_TRUE(mainStyle & WS_THICKFRAME);
    EXPECT_TRUE(mainStyle & WS_MINIMIZEBOX);
    EXPECT_FALSE(mainStyle & WS_MAXIMIZEBOX);
}

TEST_F(Forms, RefreshPaintsTheFormAndItsLabelsAtOnce) {
    app->CreateForm(frmFirst);
    frmFirst->Show();
    ASSERT_TRUE(PumpUntil([] { return GetForegroundWindow() == frmFirst->Handle(); }));
    frmFirst->labStatus->SetText("Setting Coercivity, Wait...");
    RedrawWindow(frmFirst->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    // Makes sure that a repaint is really pending; otherwise the checks after Refresh would pass
    // without any painting.
    ASSERT_TRUE(GetUpdateRect(frmFirst->labStatus->Handle(), nullptr, FALSE));

    frmFirst->Refresh();  // no message is handled in between

    // GetUpdateRect gives zero when nothing is left to paint. As no message loop runs in between,
    // Refresh itself must have done the painting.
    EXPECT_FALSE(GetUpdateRect(frmFirst->Handle(), nullptr, FALSE));
    EXPECT_FALSE(GetUpdateRect(frmFirst->labStatus->Handle(), nullptr, FALSE));
}

std::string MenuText(HMENU menu, int position) {
    // Zeroed, so a position without an item gives an empty string.
    char text[64] = {};
    GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
    return text;
}

TEST_F(Forms, MenuBarWithASubmenuAndAClickableItem) {
    app->CreateForm(frmFirst);
    HMENU bar = GetMenu(frmFirst->Handle());
    ASSERT_NE(bar, nullptr);
    // Only File and Setup are on the bar; Exit1 sits under File.
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(MenuText(bar, 0), "&File");
    EXPECT_EQ(MenuText(bar, 1), "&Setup");
    HMENU file = GetSubMenu(bar, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(MenuText(file, 0), "E&xit");
    EXPECT_EQ(GetSubMenu(bar, 1), nullptr) << "Setup opens no submenu";

    // Choosing an item sends its command to the form.
    SendMessageA(frmFirst->Handle(), WM_COMMAND, GetMenuItemID(file, 0), 0);
    SendMessageA(frmFirst->Handle(), WM_COMMAND, GetMenuItemID(bar, 1), 0);
    // The dialog keys' IDOK and IDCANCEL are no menu commands.
    SendMessageA(frmFirst->Handle(), WM_COMMAND, IDOK, 0);
    SendMessageA(frmFirst->Handle(), WM_COMMAND, IDCANCEL, 0);
    // Skips the create event that CreateForm recorded. The exact match also shows that IDOK and
    // IDCANCEL added nothing, not even a "close".
    EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.end()),
              (std::vector<std::string>{"Exit1", "Setup1"}));
}

}  // namespace
