// The controls' contracts: radio group selection rules, check box states, buttons
// that ignore clicks while disabled, edit and combo limits, fonts and bevels.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "vcl/Forms.h"

// Every allocation of this program is counted: the window procedure must make
// none per message.
static std::atomic<long> allocations{0};

__attribute__((noinline)) void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

class TSampleForm : public TForm {
public:
    TSampleForm() {
        SetFont("MS Sans Serif", 11);
        radGrp->OnClick = [this](TObject* sender) {
            EXPECT_EQ(sender, radGrp);
            clicksSeen.push_back(radGrp->ItemIndex());
        };
        cmdGo->OnClick = [this](TObject* sender) {
            EXPECT_EQ(sender, cmdGo);
            ++goClicks;
        };
    }
    TRadioGroup* radGrp = new TRadioGroup(this, 8, 8, 120, 80, " Choice ", {"One", "Two", "Three"});
    TButton* cmdGo = new TButton(this, 8, 100, 75, 25, "&Go");
    TCheckBox* chk = new TCheckBox(this, 8, 130, 89, 17, "Allowed");
    TEdit* txt = new TEdit(this, 8, 150, 100, 21);
    TComboBox* cmb = new TComboBox(this, 8, 180, 65, 21, {"COM1:", "COM2:"});
    std::vector<int> clicksSeen;  // ItemIndex as the group's OnClick saw it
    int goClicks = 0;
};

class Controls : public ::testing::Test {
protected:
    TSampleForm form;
};

bool IsChecked(HWND button) { return SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

TEST_F(Controls, RadioGroupItemIndexRules) {
    struct Case {
        int start;
        int assign;
        int expected;
        bool clicks;
    };
    const Case cases[] = {
        {-1, 0, 0, true},     {-1, 2, 2, true},    {0, 1, 1, true},    {1, 1, 1, false},  // same: nothing
        {-1, -1, -1, false},  {1, -1, -1, false},  // clearing raises nothing
        {1, -5, -1, false},   {-1, -7, -1, false},  // below -1 counts as -1
        {0, 3, 2, true},      {0, 99, 2, true},    {2, 3, 2, false},   // past the last: the last
    };
    for (bool enabled : {true, false}) {
        form.radGrp->SetEnabled(enabled);
        for (const Case& c : cases) {
            SCOPED_TRACE("enabled " + std::to_string(enabled) + ", from " + std::to_string(c.start) + " set " +
                         std::to_string(c.assign));
            form.radGrp->OnClick = nullptr;
            form.radGrp->SetItemIndex(c.start);
            std::vector<int> seen;
            form.radGrp->OnClick = [&](TObject*) { seen.push_back(form.radGrp->ItemIndex()); };

            form.radGrp->SetItemIndex(c.assign);

            EXPECT_EQ(form.radGrp->ItemIndex(), c.expected);
            // Raised inside the call, with the new index already readable.
            EXPECT_EQ(seen, c.clicks ? std::vector<int>{c.expected} : std::vector<int>{});
            for (int i = 0; i < form.radGrp->Count(); ++i) {
                EXPECT_EQ(IsChecked(form.radGrp->ButtonHandle(i)), i == c.expected) << "option " << i;
            }
        }
    }
}

TEST_F(Controls, RadioGroupClicksOnOptions) {
    form.radGrp->SetItemIndex(0);
    form.clicksSeen.clear();

    SendMessageA(form.radGrp->ButtonHandle(0), BM_CLICK, 0, 0);  // the selected one: nothing
    EXPECT_TRUE(form.clicksSeen.empty());
    SendMessageA(form.radGrp->ButtonHandle(2), BM_CLICK, 0, 0);
    EXPECT_EQ(form.clicksSeen, std::vector<int>{2});
    EXPECT_TRUE(IsChecked(form.radGrp->ButtonHandle(2)));
    EXPECT_FALSE(IsChecked(form.radGrp->ButtonHandle(0)));

    form.radGrp->SetEnabled(false);
    for (int i = 0; i < form.radGrp->Count(); ++i) EXPECT_FALSE(IsWindowEnabled(form.radGrp->ButtonHandle(i)));
    SendMessageA(form.radGrp->ButtonHandle(1), BM_CLICK, 0, 0);
    EXPECT_EQ(form.radGrp->ItemIndex(), 2);
    EXPECT_EQ(form.clicksSeen, std::vector<int>{2});
}

TEST_F(Controls, RadioGroupTakesARealMouseClick) {
    // The options sit inside a group box, which lets the mouse through: the
    // click must reach the option, not the box or the form.
    form.Show();
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == form.Handle(); }));
    RECT r;
    GetWindowRect(form.radGrp->ButtonHandle(1), &r);
    SetCursorPos(r.left + 8, (r.top + r.bottom) / 2);
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, clicks, sizeof(INPUT));
    EXPECT_TRUE(PumpUntil([&] { return form.radGrp->ItemIndex() == 1; }));
    EXPECT_EQ(form.clicksSeen, std::vector<int>{1});
}

TEST_F(Controls, DisabledButtonRaisesNoClick) {
    SendMessageA(form.cmdGo->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(form.goClicks, 1);
    form.cmdGo->SetEnabled(false);
    EXPECT_FALSE(IsWindowEnabled(form.cmdGo->Handle()));
    SendMessageA(form.cmdGo->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(form.goClicks, 1);
    form.cmdGo->SetEnabled(true);
    SendMessageA(form.cmdGo->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(form.goClicks, 2);
}

// Another process of the same user may enable a window of ours (EnableWindow)
// and click it: a control the program disabled still counts as disabled.
TEST_F(Controls, ControlEnabledFromOutsideStaysDisabledToTheProgram) {
    form.radGrp->SetItemIndex(0);
    form.clicksSeen.clear();
    form.cmdGo->SetEnabled(false);
    form.radGrp->SetEnabled(false);
    form.chk->SetEnabled(false);
    for (HWND w : {form.cmdGo->Handle(), form.radGrp->ButtonHandle(2), form.chk->Handle()}) {
        EnableWindow(w, TRUE);
        SendMessageA(w, BM_CLICK, 0, 0);
    }
    EXPECT_FALSE(form.cmdGo->Enabled());
    EXPECT_EQ(form.goClicks, 0);
    EXPECT_EQ(form.radGrp->ItemIndex(), 0);
    EXPECT_TRUE(form.clicksSeen.empty());
    EXPECT_EQ(form.chk->State(), cbUnchecked);
}

TEST_F(Controls, CheckBoxStates) {
    struct Case {
        int set;
        int state;      // what State() gives back
        LRESULT shown;  // what the box shows
        int afterClick;
    };
    const Case cases[] = {
        {0, 0, BST_UNCHECKED, 1},
        {1, 1, BST_CHECKED, 0},
        {2, 2, BST_INDETERMINATE, 1},  // grayed goes to checked, never back
        {256, 0, BST_UNCHECKED, 1},    // the low-order byte
        {0x105, 5, BST_CHECKED, 0},    // any other byte is kept and shows a tick
        {-1, 255, BST_CHECKED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.set));
        form.chk->SetEnabled(true);
        form.chk->SetState(c.set);
        EXPECT_EQ(form.chk->State(), c.state);
        EXPECT_EQ(SendMessageA(form.chk->Handle(), BM_GETCHECK, 0, 0), c.shown);

        form.chk->SetEnabled(false);
        SendMessageA(form.chk->Handle(), BM_CLICK, 0, 0);
        EXPECT_EQ(form.chk->State(), c.state) << "a disabled box does not change";

        form.chk->SetEnabled(true);
        SendMessageA(form.chk->Handle(), BM_CLICK, 0, 0);
        EXPECT_EQ(form.chk->State(), c.afterClick);
        EXPECT_EQ(SendMessageA(form.chk->Handle(), BM_GETCHECK, 0, 0), c.afterClick ? BST_CHECKED : BST_UNCHECKED);
    }
    // The caption is on the left of the box.
    EXPECT_TRUE(GetWindowLongPtrA(form.chk->Handle(), GWL_STYLE) & BS_LEFTTEXT);
}

// Types text into a window character by character, as the keyboard would.
void Type(HWND target, const std::string& text) {
    for (char c : text) SendMessageA(target, WM_CHAR, static_cast<unsigned char>(c), 1);
}

TEST_F(Controls, MaxLengthStopsTyping) {
    form.txt->SetMaxLength(5);
    Type(form.txt->Handle(), "COM12:x");
    EXPECT_EQ(form.txt->Text(), "COM12");

    form.cmb->SetMaxLength(5);
    HWND comboEdit = FindWindowExA(form.cmb->Handle(), nullptr, "Edit", nullptr);
    ASSERT_NE(comboEdit, nullptr);
    Type(comboEdit, "COM12:x");
    EXPECT_EQ(form.cmb->Text(), "COM12");
    EXPECT_EQ(SendMessageA(form.cmb->Handle(), CB_GETCOUNT, 0, 0), 2);

    form.txt->SetMaxLength(0);  // no limit again
    Type(form.txt->Handle(), "345");
    EXPECT_EQ(form.txt->Text(), "COM12345");
}

TEST_F(Controls, EditTextAndPasswordChar) {
    const std::string raw = "a\xe9\xff b";  // 8-bit bytes come back unchanged
    form.txt->SetText(raw);
    EXPECT_EQ(form.txt->Text(), raw);
    form.txt->SetPasswordChar('*');
    EXPECT_EQ(SendMessageA(form.txt->Handle(), EM_GETPASSWORDCHAR, 0, 0), '*');
    EXPECT_EQ(form.txt->Text(), raw) << "the text stays what was typed";
}

// A disabled edit holds what the program left in it: text put into it from
// outside is put back and never becomes its value; enabled, the text is the value.
TEST_F(Controls, DisabledEditKeepsTheProgramsText) {
    struct Case {
        const char* what;
        std::function<void()> before;  // what the program does before the box is written to
        const char* value;             // the value afterwards
    };
    const Case cases[] = {
        {"locked with what was typed", [&] { form.txt->SetEnabled(false); }, "typed"},
        {"locked, then set by the program", [&] { form.txt->SetEnabled(false); form.txt->SetText("program"); },
         "program"},
        {"locked, then enabled from outside", [&] { form.txt->SetEnabled(false); EnableWindow(form.txt->Handle(), TRUE); },
         "typed"},
        {"enabled: the text is the value", [] {}, "outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form.txt->SetEnabled(true);
        form.txt->SetText("typed");
        c.before();
        SendMessageA(form.txt->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("outside"));
        EXPECT_EQ(form.txt->Value(), c.value);
        if (!form.txt->Enabled()) {
            EXPECT_EQ(form.txt->Text(), c.value) << "the box shows the value";
        }
    }
}

TEST_F(Controls, KeyPressSeesEveryCharacterAndMayChangeIt) {
    std::string seen;
    form.txt->OnKeyPress = [&](TObject* sender, char& key) {
        EXPECT_EQ(sender, form.txt);
        seen += key;
        if (key == 'x') key = 0;    // swallowed
        if (key == 'u') key = 'U';  // replaced
    };
    Type(form.txt->Handle(), "axu\r");
    EXPECT_EQ(seen, "axu\r");
    EXPECT_EQ(form.txt->Text(), "aU");
}

TEST_F(Controls, LabelFitsItsTextUnlessSizedByTheCaller) {
    auto* fitted = new TLabel(&form, 10, 200, "Site ID");
    auto* fixed = new TLabel(&form, 10, 230, 265, 20, "Initializing...");
    const int shortWidth = fitted->Width();
    EXPECT_GT(shortWidth, 10);
    fitted->SetText("Site ID and a good deal more");
    EXPECT_GT(fitted->Width(), shortWidth);
    fitted->SetFont("MS Sans Serif", 16);
    EXPECT_GE(fitted->Height(), 16);

    fixed->SetText("Setting Coercivity, Wait...");
    EXPECT_EQ(fixed->Width(), 265);
    EXPECT_EQ(fixed->Height(), 20);
    EXPECT_EQ(fixed->Left(), 10);
    EXPECT_EQ(fixed->Top(), 230);
}

LONG CharHeightOf(HWND window) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
    LOGFONTA lf{};
    GetObjectA(font, sizeof lf, &lf);
    return lf.lfHeight;
}

TEST_F(Controls, FormFontReachesControlsUntilTheyHaveTheirOwn) {
    auto* panel = new TPanel(&form, 150, 8, 100, 60);
    auto* inPanel = new TButton(panel, 8, 8, 60, 20, "In");
    auto* own = new TLabel(&form, 150, 80, "Own");
    own->SetFont("MS Sans Serif", 16);

    EXPECT_EQ(CharHeightOf(form.cmdGo->Handle()), -11);
    EXPECT_EQ(CharHeightOf(inPanel->Handle()), -11);
    EXPECT_EQ(CharHeightOf(form.radGrp->ButtonHandle(0)), -11);
    form.SetFont("MS Sans Serif", 13);
    EXPECT_EQ(CharHeightOf(form.cmdGo->Handle()), -13);
    EXPECT_EQ(CharHeightOf(inPanel->Handle()), -13);
    EXPECT_EQ(CharHeightOf(form.radGrp->ButtonHandle(2)), -13);
    EXPECT_EQ(CharHeightOf(own->Handle()), -16);
}

TEST_F(Controls, PanelDrawsRaisedBevels) {
    auto* panel = new TPanel(&form, 150, 8, 100, 60);
    panel->SetBevelInner(bvRaised);
    panel->SetBevelWidth(2);
    panel->SetBorderWidth(1);
    HDC dc = CreateCompatibleDC(nullptr);
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, 60);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageA(panel->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);

    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
    // Outer bevel at 0-1, border at 2, inner bevel at 3-4, from each edge.
    EXPECT_EQ(GetPixel(dc, 0, 30), light);
    EXPECT_EQ(GetPixel(dc, 1, 30), light);
    EXPECT_EQ(GetPixel(dc, 99, 30), dark);
    EXPECT_EQ(GetPixel(dc, 50, 59), dark);
    EXPECT_EQ(GetPixel(dc, 3, 30), light);
    EXPECT_EQ(GetPixel(dc, 50, 4), light);
    EXPECT_EQ(GetPixel(dc, 95, 30), dark);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST_F(Controls, TopAlignedPanelsStackAcrossTheClientWidthAndFollowResizes) {
    auto* first = new TPanel(&form, 30, 40, 10, 113);
    auto* loose = new TPanel(&form, 200, 200, 50, 20);  // not aligned: stays where it was put
    auto* second = new TPanel(&form, 5, 5, 10, 88);
    auto* inside = new TButton(second, 16, 24, 60, 20, "In");
    first->SetAlign(alTop);
    second->SetAlign(alTop);
    for (int width : {320, 500, 150}) {
        SCOPED_TRACE(width);
        form.SetSize(width, 400);
        RECT client;
        GetClientRect(form.Handle(), &client);
        EXPECT_EQ(first->Left(), 0);
        EXPECT_EQ(first->Top(), 0);
        EXPECT_EQ(first->Width(), client.right);
        EXPECT_EQ(first->Height(), 113);
        EXPECT_EQ(second->Top(), 113);
        EXPECT_EQ(second->Width(), client.right);
        EXPECT_EQ(second->Height(), 88);
        EXPECT_EQ(inside->Left(), 16);
        EXPECT_EQ(loose->Left(), 200);
        EXPECT_EQ(loose->Width(), 50);
    }
}

TEST_F(Controls, ControlsAreFreedWithTheirParent) {
    // A child deleted on its own leaves its parent's lists; the rest go with the form.
    auto* panel = new TPanel(&form, 150, 8, 100, 60);
    auto* inPanel = new TButton(panel, 8, 8, 60, 20, "In");
    HWND handle = inPanel->Handle();
    delete inPanel;
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_TRUE(panel->Controls().empty());
    HWND panelHandle = panel->Handle();
    delete panel;
    EXPECT_FALSE(IsWindow(panelHandle));
    form.SetFont("MS Sans Serif", 13);  // walks the children: none is left dangling
}

TEST_F(Controls, WindowMessagesAllocateNothing) {
    SendMessageA(form.Handle(), WM_NULL, 0, 0);  // first-use work is not the point
    const long before = allocations;
    for (int i = 0; i < 100; ++i) {
        SendMessageA(form.Handle(), WM_NULL, 0, 0);
        SendMessageA(form.cmdGo->Handle(), WM_GETTEXTLENGTH, 0, 0);
        SendMessageA(form.txt->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    }
    EXPECT_EQ(allocations - before, 0);
}

// A window destroyed by someone else leaves its object without a handle, so the
// object never touches a handle that a later window reuses.
TEST_F(Controls, ControlLetsGoOfItsWindowWhenTheWindowIsDestroyed) {
    HWND handle = form.cmdGo->Handle();
    DestroyWindow(handle);
    EXPECT_EQ(form.cmdGo->Handle(), nullptr);
    EXPECT_EQ(TControl::FromHandle(handle), nullptr);
    SendMessageA(form.Handle(), WM_NULL, 0, 0);  // the form lives on
}

}  // namespace
