// Keyboard navigation as in a dialog, with real key strokes: Tab and Shift+Tab
// follow the tab order (into panels and radio groups), Alt+letter presses a
// button, Enter reaches an edit's OnKeyPress and presses a focused button.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "vcl/Forms.h"

namespace {

// The controls are created by the member initialisers below, before the constructor body runs, so
// the body can set handlers and tab positions on them. Declaration order matters: inPanel takes
// panel as its parent, so panel must stand before it.
class TKeysForm : public TForm {
public:
    TKeysForm() {
        SetText("Keys");
        SetFont("MS Sans Serif", 11);
        SetBounds(100, 100, 400, 300);
        cmdRead->OnClick = [this](TObject*) { clicks.push_back("Read"); };
        cmdWrite->OnClick = [this](TObject*) { clicks.push_back("Write"); };
        txt->OnKeyPress = [this](TObject*, char& key) { keys += key; };
        // Declared in one order, tabbed in another.
        txt->SetTabOrder(0);
        radGrp->SetTabOrder(1);
        // cmdWrite gets 2 and cmdRead 3, although cmdRead is created first. A walk that followed
        // creation order would therefore fail the Tab test.
        cmdWrite->SetTabOrder(2);
        cmdRead->SetTabOrder(3);
        panel->SetTabOrder(4);
    }
    TButton* cmdRead = new TButton(this, 8, 8, 75, 25, "&Read");
    TLabel* lab = new TLabel(this, 100, 8, "Site ID");
    TButton* cmdWrite = new TButton(this, 8, 40, 75, 25, "&Write");
    TPanel* panel = new TPanel(this, 200, 100, 150, 60);
    TEdit* inPanel = new TEdit(panel, 8, 8, 100, 21);
    TRadioGroup* radGrp = new TRadioGroup(this, 8, 100, 100, 70, " Coercivity ", {"Low", "High"});
    TEdit* txt = new TEdit(this, 100, 40, 80, 21);
    std::vector<std::string> clicks;
    std::string keys;
};

// Presses the keys in the given order and releases them in reverse, so {VK_SHIFT, VK_TAB} becomes
// Shift down, Tab down, Tab up, Shift up and Shift is held around Tab. The strokes go through the
// system's input, not straight to a control, so the caller must handle messages before it sees
// their effect.
void Press(std::vector<WORD> keys) {
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = key;
        inputs.push_back(in);
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = *it;
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        form.Show();
        // SendInput types into whatever window is in the foreground, so no test may press a key
        // before the form is there. A failed assertion here keeps the test body from running.
        ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == form.Handle(); }));
    }
    bool FocusBecomes(HWND expected) {
        return PumpUntil([&] { return GetFocus() == expected; });
    }
    TKeysForm form;
};

TEST_F(Keyboard, TabAndShiftTabFollowTheTabOrder) {
    EXPECT_EQ(GetFocus(), form.txt->Handle()) << "the first in the tab order has the focus";
    form.radGrp->SetItemIndex(1);  // Tab enters a group at its selected option
    // The group stands in the list as its option 1, selected just above, and the panel as the edit
    // inside it.
    const std::vector<HWND> order = {form.txt->Handle(), form.radGrp->ButtonHandle(1), form.cmdWrite->Handle(),
                                     form.cmdRead->Handle(), form.inPanel->Handle()};
    // Starts at 1 because txt already has the focus. The fifth Tab gives 5 % 5 = 0, so it must
    // wrap from the edit in the panel back to txt.
    for (size_t i = 1; i <= order.size(); ++i) {
        Press({VK_TAB});
        EXPECT_TRUE(FocusBecomes(order[i % order.size()])) << "Tab " << i;
    }
    // The index drops inside the condition, so the body sees 4 down to 0 and the unsigned i is
    // never compared after passing below zero. The first step wraps back from txt to the edit in
    // the panel.
    for (size_t i = order.size(); i-- > 0;) {
        Press({VK_SHIFT, VK_TAB});
        EXPECT_TRUE(FocusBecomes(order[i])) << "Shift+Tab to " << i;
    }
}

TEST_F(Keyboard, ArrowsMoveThroughARadioGroupAndSelect) {
    std::vector<int> seen;
    form.radGrp->OnClick = [&](TObject*) { seen.push_back(form.radGrp->ItemIndex()); };
    form.radGrp->SetItemIndex(0);
    form.radGrp->SetFocus();
    ASSERT_TRUE(FocusBecomes(form.radGrp->ButtonHandle(0)));
    Press({VK_DOWN});
    EXPECT_TRUE(FocusBecomes(form.radGrp->ButtonHandle(1)));
    EXPECT_TRUE(PumpUntil([&] { return form.radGrp->ItemIndex() == 1; }));
    Press({VK_UP});
    EXPECT_TRUE(FocusBecomes(form.radGrp->ButtonHandle(0)));
    EXPECT_TRUE(PumpUntil([&] { return form.radGrp->ItemIndex() == 0; }));
    // The first 0 comes from SetItemIndex(0) above, which raises OnClick too. Giving the group the
    // focus adds no entry, and each arrow adds one.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 0}));
}

TEST_F(Keyboard, AltLetterPressesTheButton) {
    Press({VK_MENU, 'R'});
    EXPECT_TRUE(PumpUntil([&] { return form.clicks == std::vector<std::string>{"Read"}; }));
    form.cmdWrite->SetEnabled(false);
    Press({VK_MENU, 'W'});
    // Sent after Alt+W on purpose: strokes are handled in order, so once this second Read has
    // arrived, Alt+W has been dealt with as well. A click on Write would have come before it in
    // the list.
    Press({VK_MENU, 'R'});
    EXPECT_TRUE(PumpUntil([&] { return form.clicks.size() == 2; }));
    EXPECT_EQ(form.clicks, (std::vector<std::string>{"Read", "Read"})) << "a disabled button is not pressed";
}

TEST_F(Keyboard, EnterReachesTheEditsKeyPress) {
    ASSERT_EQ(GetFocus(), form.txt->Handle());
    Press({'A'});
    Press({VK_RETURN});
    // The key A without Shift arrives as a small a, and Enter as a carriage return. The checks
    // below show that Enter neither adds text to the edit nor presses a button.
    EXPECT_TRUE(PumpUntil([&] { return form.keys == "a\r"; })) << form.keys;
    EXPECT_EQ(form.txt->Text(), "a");
    EXPECT_TRUE(form.clicks.empty());
}

TEST_F(Keyboard, FocusGivenToTheFormGoesToAControl) {
    ::SetFocus(form.Handle());
    // No pumping is needed here, because SetFocus delivers its focus messages before it returns.
    EXPECT_EQ(GetFocus(), form.txt->Handle()) << "the first in the tab order";
    form.cmdWrite->SetFocus();
    SetActiveWindow(nullptr);  // leaves the form; it remembers the control
    ::SetFocus(form.Handle());
    EXPECT_EQ(GetFocus(), form.cmdWrite->Handle());
}

TEST_F(Keyboard, EnterPressesTheFocusedButton) {
    form.cmdWrite->SetFocus();
    Press({VK_RETURN});
    EXPECT_TRUE(PumpUntil([&] { return form.clicks == std::vector<std::string>{"Write"}; }));
}

}  // namespace
