// The status line for a screen reader and in a high-contrast theme: what the main
// window asks of Windows' annotation service, the live-region events it raises,
// and the colour it paints its text in as the system's colours and theme change.
#include <gtest/gtest.h>
#include <windows.h>
#include <initguid.h>
#include <oleacc.h>

#include <memory>
#include <vector>

#include "operator/Main.h"
#include "vcl/Accessibility.h"
#include "vcl/VclTestSupport.h"

namespace {

DEFINE_GUID(LiveSettingProperty, 0xc12bcd8e, 0x2a8e, 0x4950, 0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb);

struct Annotation {
    HWND window;
    DWORD object, child;
    GUID property;
    VARTYPE type;
    LONG value;
};

// Wine has Windows' annotation service but keeps nothing (E_NOTIMPL), so the test
// puts this one in its place for the process and records what is asked of it.
class RecordingServices : public IAccPropServices, public IClassFactory {
public:
    std::vector<Annotation> set;
    std::vector<HWND> cleared;

    HRESULT WINAPI QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IAccPropServices) {
            *out = static_cast<IAccPropServices*>(this);
        } else if (iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }

    HRESULT WINAPI CreateInstance(IUnknown*, REFIID iid, void** out) override { return QueryInterface(iid, out); }
    HRESULT WINAPI LockServer(BOOL) override { return S_OK; }

    HRESULT WINAPI SetHwndProp(HWND hwnd, DWORD object, DWORD child, MSAAPROPID property, VARIANT value) override {
        set.push_back({hwnd, object, child, property, value.vt, value.lVal});
        return S_OK;
    }
    HRESULT WINAPI ClearHwndProps(HWND hwnd, DWORD, DWORD, const MSAAPROPID*, int) override {
        cleared.push_back(hwnd);
        return S_OK;
    }

    HRESULT WINAPI SetPropValue(const BYTE*, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
    HRESULT WINAPI SetPropServer(const BYTE*, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                 AnnoScope) override {
        return E_NOTIMPL;
    }
    HRESULT WINAPI ClearProps(const BYTE*, DWORD, const MSAAPROPID*, int) override { return E_NOTIMPL; }
    HRESULT WINAPI SetHwndPropStr(HWND, DWORD, DWORD, MSAAPROPID, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT WINAPI SetHwndPropServer(HWND, DWORD, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                     AnnoScope) override {
        return E_NOTIMPL;
    }
    HRESULT WINAPI ComposeHwndIdentityString(HWND, DWORD, DWORD, BYTE**, DWORD*) override { return E_NOTIMPL; }
    HRESULT WINAPI DecomposeHwndIdentityString(const BYTE*, DWORD, HWND*, DWORD*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT WINAPI SetHmenuProp(HMENU, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
    HRESULT WINAPI SetHmenuPropStr(HMENU, DWORD, MSAAPROPID, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT WINAPI SetHmenuPropServer(HMENU, DWORD, const MSAAPROPID*, int, IAccPropServer*, AnnoScope) override {
        return E_NOTIMPL;
    }
    HRESULT WINAPI ClearHmenuProps(HMENU, DWORD, const MSAAPROPID*, int) override { return E_NOTIMPL; }
    HRESULT WINAPI ComposeHmenuIdentityString(HMENU, DWORD, BYTE**, DWORD*) override { return E_NOTIMPL; }
    HRESULT WINAPI DecomposeHmenuIdentityString(const BYTE*, DWORD, HMENU*, DWORD*) override { return E_NOTIMPL; }
};

class StatusLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_EQ(CoRegisterClassObject(CLSID_AccPropServices, static_cast<IClassFactory*>(&services),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        form.reset(new TfrmMain);
    }
    void TearDown() override {
        form.reset();
        CoRevokeClassObject(cookie);
        CoUninitialize();
    }

    RecordingServices services;
    DWORD cookie = 0;
    FreshApplication app;
    std::unique_ptr<TfrmMain> form;
};

TEST_F(StatusLine, IsThePolitelyLiveRegionOfTheWindowAndLetsGoOfItWhenItGoes) {
    ASSERT_EQ(services.set.size(), 1u) << "only the status line is annotated";
    const Annotation& a = services.set[0];
    EXPECT_EQ(a.window, form->labStatus->Handle());
    EXPECT_EQ(a.object, static_cast<DWORD>(OBJID_CLIENT));
    EXPECT_EQ(a.child, static_cast<DWORD>(CHILDID_SELF));
    EXPECT_TRUE(a.property == LiveSettingProperty);
    EXPECT_EQ(a.type, VT_I4);
    EXPECT_EQ(a.value, 1) << "polite";

    const HWND status = form->labStatus->Handle();
    form.reset();
    EXPECT_EQ(services.cleared, std::vector<HWND>{status});
}

std::vector<HWND> heard;  // GUI thread only: the hook runs in its message loop

void CALLBACK Hear(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (object == OBJID_CLIENT && child == CHILDID_SELF) heard.push_back(window);
}

TEST_F(StatusLine, TellsEachNewTextToAScreenReader) {
    heard.clear();
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr,
                                         Hear, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_TRUE(hook);
    const HWND status = form->labStatus->Handle();
    // Each step: the text set, then the events heard up to a fence that is heard
    // for sure (the next new text), so that a missing event is told from a late one.
    struct Step {
        TLabel* TfrmMain::*label;
        const char* text;
        bool told;
    };
    const Step steps[] = {
        {&TfrmMain::labStatus, "Write Mode: Swipe a Card", true},
        {&TfrmMain::labStatus, "Write Mode: Swipe a Card", false},  // the same text is no news
        {&TfrmMain::labStatus, "Write Successfull", true},
        {&TfrmMain::labStatus, "", false},  // nothing to read out
        {&TfrmMain::Label2, "Card No.", false},  // not a live region
        {&TfrmMain::labStatus, "Write Successfull", true},  // after the empty text, new again
    };
    size_t expected = 0;
    for (const Step& step : steps) {
        (form.get()->*step.label)->SetText(step.text);
        if (step.told) ++expected;
    }
    const char* const fence = "Read Failure";
    form->labStatus->SetText(fence);
    ++expected;
    EXPECT_TRUE(PumpUntil([&] { return heard.size() >= expected; }));
    PumpFor(100);
    EXPECT_EQ(heard, std::vector<HWND>(expected, status));
    UnhookWinEvent(hook);
}

// The text colour that a label is painted in: what its parent answers it.
COLORREF PaintedTextColor(const TControl& label) {
    HDC dc = CreateCompatibleDC(nullptr);
    SendMessageA(label.Parent()->Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(label.Handle()));
    const COLORREF color = GetTextColor(dc);
    DeleteDC(dc);
    return color;
}

// Whether the window waits to be repainted.
bool WaitsForPaint(const TControl& control) { return GetUpdateRect(control.Handle(), nullptr, FALSE) != FALSE; }

// A high-contrast theme as the program sees it. Wine keeps no such theme (it
// refuses SPI_SETHIGHCONTRAST and always reports it off), so its answer to the
// question is replaced in this program's import table while the object lives.
extern "C" decltype(&SystemParametersInfoA) __imp_SystemParametersInfoA;

class HighContrastOn {
public:
    HighContrastOn() : FReal(__imp_SystemParametersInfoA) { Replace(&Answer); }
    ~HighContrastOn() { Replace(FReal); }
    HighContrastOn(const HighContrastOn&) = delete;
    HighContrastOn& operator=(const HighContrastOn&) = delete;

private:
    static BOOL WINAPI Answer(UINT action, UINT size, void* data, UINT flags) {
        if (action != SPI_GETHIGHCONTRAST) return real(action, size, data, flags);
        auto* contrast = static_cast<HIGHCONTRASTA*>(data);
        contrast->dwFlags = HCF_HIGHCONTRASTON | HCF_AVAILABLE;
        contrast->lpszDefaultScheme = nullptr;
        return TRUE;
    }
    static void Replace(decltype(&SystemParametersInfoA) with) {
        DWORD old;
        VirtualProtect(&__imp_SystemParametersInfoA, sizeof with, PAGE_READWRITE, &old);
        __imp_SystemParametersInfoA = with;
        VirtualProtect(&__imp_SystemParametersInfoA, sizeof with, old, &old);
    }
    static decltype(&SystemParametersInfoA) real;
    decltype(&SystemParametersInfoA) FReal;
};
decltype(&SystemParametersInfoA) HighContrastOn::real = SystemParametersInfoA;

// Sets the system's text colour for the test's run (the prefix keeps it otherwise).
class WindowTextColor {
public:
    explicit WindowTextColor(COLORREF color) : FOld(GetSysColor(COLOR_WINDOWTEXT)) { Set(color); }
    ~WindowTextColor() { Set(FOld); }
    WindowTextColor(const WindowTextColor&) = delete;
    WindowTextColor& operator=(const WindowTextColor&) = delete;

private:
    static void Set(COLORREF color) {
        const INT element = COLOR_WINDOWTEXT;
        SetSysColors(1, &element, &color);
    }
    COLORREF FOld;
};

TEST_F(StatusLine, IsRedUnlessAHighContrastThemeGivesItsTextColour) {
    const COLORREF themeText = RGB(0, 255, 0);
    WindowTextColor colors(themeText);
    ASSERT_EQ(GetSysColor(COLOR_WINDOWTEXT), themeText);
    EXPECT_EQ(PaintedTextColor(*form->labStatus), RGB(255, 0, 0));
    EXPECT_EQ(PaintedTextColor(*form->Label1), themeText) << "the other labels follow the system's colours";
    {
        HighContrastOn theme;
        EXPECT_EQ(PaintedTextColor(*form->labStatus), themeText);
        EXPECT_EQ(PaintedTextColor(*form->Label1), themeText);
    }
    EXPECT_EQ(PaintedTextColor(*form->labStatus), RGB(255, 0, 0));
}

TEST_F(StatusLine, TheWindowRepaintsWhenTheColoursOrTheThemeChange) {
    ShowWindow(form->Handle(), SW_SHOWNA);
    const struct {
        UINT message;
        WPARAM wParam;
        bool repaints;
    } cases[] = {
        {WM_SYSCOLORCHANGE, 0, true},
        {WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, true},
        {WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, false},
    };
    for (const auto& c : cases) {
        UpdateWindow(form->Handle());
        RedrawWindow(form->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        ASSERT_FALSE(WaitsForPaint(*form->labStatus));
        SendMessageA(form->Handle(), c.message, c.wParam, 0);
        EXPECT_EQ(WaitsForPaint(*form->labStatus), c.repaints) << c.message << " " << c.wParam;
        EXPECT_EQ(WaitsForPaint(*form->cmdWrite), c.repaints) << c.message << " " << c.wParam;
    }
}

}  // namespace
