// The three windows at a higher DPI, laid out from their 96-dpi design: started
// on a screen of 144 dpi (the test program runs itself again with the prefix's
// screen set to 144 dpi and compares what that copy sees with the design it
// measured), and moved to a monitor of 144 dpi and back (the message Windows
// sends then, with the place it suggests).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "admin/Pass.h"
#include "admin/Setup.h"
#include "operator/Main.h"

namespace {

const char* const DesignVariable = "VESK_DESIGN_LAYOUT";
const char* const DesktopKey = "Control Panel\\Desktop";

// One child window of a form: its class, rectangle in the form's client area
// and font height.
struct Placed {
    std::string cls;
    RECT rect;
    LONG fontHeight;
};

// Every window inside the form, but those that a control places itself from its
// font's metrics: the options of radio groups, the edit part of a combo box.
std::vector<Placed> Layout(const TForm& form) {
    std::vector<HWND> windows;
    EnumChildWindows(
        form.Handle(),
        [](HWND w, LPARAM out) {
            char parentClass[32] = {};
            GetClassNameA(GetParent(w), parentClass, sizeof parentClass);
            const std::string parent = parentClass;
            if (parent != "Button" && parent != "ComboBox") reinterpret_cast<std::vector<HWND>*>(out)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    std::vector<Placed> layout;
    for (HWND w : windows) {
        char cls[32] = {};
        GetClassNameA(w, cls, sizeof cls);
        RECT r;
        GetWindowRect(w, &r);
        MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&r), 2);
        LOGFONTA font{};
        GetObjectA(reinterpret_cast<HFONT>(SendMessageA(w, WM_GETFONT, 0, 0)), sizeof font, &font);
        layout.push_back({cls, r, font.lfHeight});
    }
    return layout;
}

std::string Serialise(const std::vector<Placed>& layout) {
    std::ostringstream out;
    for (const Placed& p : layout) {
        out << p.cls << ' ' << p.rect.left << ' ' << p.rect.top << ' ' << p.rect.right << ' ' << p.rect.bottom << ' '
            << p.fontHeight << ' ';
    }
    return out.str();
}

std::vector<Placed> Parse(const std::string& text) {
    std::istringstream in(text);
    std::vector<Placed> layout;
    Placed p{};
    while (in >> p.cls >> p.rect.left >> p.rect.top >> p.rect.right >> p.rect.bottom >> p.fontHeight) {
        layout.push_back(p);
    }
    return layout;
}

// Sets the prefix's screen DPI for programs started from now on; returns the old value (0: none).
DWORD SetScreenDpi(DWORD dpi) {
    HKEY key;
    RegCreateKeyExA(HKEY_CURRENT_USER, DesktopKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    DWORD old = 0, size = sizeof old;
    if (RegQueryValueExA(key, "LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old), &size) != ERROR_SUCCESS) {
        old = 0;
    }
    if (dpi) {
        RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    } else {
        RegDeleteValueA(key, "LogPixels");
    }
    RegCloseKey(key);
    return old;
}

DWORD RunSelfAt144Dpi(const std::string& design) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string command = std::string("\"") + self + "\" --gtest_filter=Dpi.WindowsAreLaidOutFromTheirDesignScaledToTheScreen";
    SetEnvironmentVariableA(DesignVariable, design.c_str());
    DWORD old = SetScreenDpi(144);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    DWORD code = 1000;
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, 120000);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    SetScreenDpi(old);
    SetEnvironmentVariableA(DesignVariable, nullptr);
    return code;
}

void ExpectScaled(LONG actual, LONG design, const std::string& what) {
    EXPECT_NEAR(actual, design * 1.5, 1.0) << what;
}

struct Window {
    const char* name;
    std::unique_ptr<TForm> (*make)();
};

const Window windows[] = {
    {"main", [] { return std::unique_ptr<TForm>(new TfrmMain); }},
    {"setup", [] { return std::unique_ptr<TForm>(new TfrmSetup); }},
    {"password", [] { return std::unique_ptr<TForm>(new TfrmPass); }},
};

// One line per window, in the table's order.
std::string MeasureAll() {
    std::string all;
    for (const Window& w : windows) all += Serialise(Layout(*w.make())) + "\n";
    return all;
}

void ExpectScaledLayout(const std::vector<Placed>& expected, const std::vector<Placed>& actual,
                        const char* name) {
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (size_t i = 0; i < actual.size(); ++i) {
        const Placed &a = actual[i], &d = expected[i];
        const std::string what = std::string(name) + " " + d.cls + " #" + std::to_string(i);
        ExpectScaled(a.rect.left, d.rect.left, what + " left");
        ExpectScaled(a.rect.top, d.rect.top, what + " top");
        ExpectScaled(a.fontHeight, d.fontHeight, what + " font");
        // Labels fit their text, and a combo box its font's height, which a
        // larger font does not scale exactly.
        if (d.cls == "Static") continue;
        if (d.cls != "ComboBox") ExpectScaled(a.rect.bottom, d.rect.bottom, what + " bottom");
        // Panels aligned to the top span the client width, frame metrics included.
        if (d.cls != "VeskWindow") ExpectScaled(a.rect.right, d.rect.right, what + " right");
    }
}

void ExpectScaledLayouts(const std::string& design) {
    std::istringstream lines(design);
    for (const Window& w : windows) {
        std::string line;
        std::getline(lines, line);
        ExpectScaledLayout(Parse(line), Layout(*w.make()), w.name);
    }
}

TEST(Dpi, WindowsAreLaidOutFromTheirDesignScaledToTheScreen) {
    if (const char* design = std::getenv(DesignVariable)) {
        // The copy at 144 dpi.
        EXPECT_EQ(windows[0].make()->Dpi(), 144);
        ExpectScaledLayouts(design);
        return;
    }
    ASSERT_EQ(windows[0].make()->Dpi(), 96) << "the design is measured at 96 dpi";
    EXPECT_EQ(RunSelfAt144Dpi(MeasureAll()), 0u);
}

RECT WindowRect(const TForm& form) {
    RECT r;
    GetWindowRect(form.Handle(), &r);
    return r;
}

// What Windows sends a per-monitor aware window that moves to a monitor of
// another scale: the new DPI and the place it suggests for the window.
void MoveToDpi(TForm& form, int dpi, RECT suggested) {
    SendMessageA(form.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

void ExpectRect(const RECT& actual, const RECT& expected, const char* name) {
    EXPECT_EQ(actual.left, expected.left) << name;
    EXPECT_EQ(actual.top, expected.top) << name;
    EXPECT_EQ(actual.right, expected.right) << name;
    EXPECT_EQ(actual.bottom, expected.bottom) << name;
}

TEST(Dpi, EachFormLaysItselfOutAgainWhenItsMonitorsScaleChanges) {
    for (const Window& w : windows) {
        std::unique_ptr<TForm> form = w.make();
        ASSERT_EQ(form->Dpi(), 96) << w.name;
        const std::vector<Placed> design = Layout(*form);
        const RECT at96 = WindowRect(*form);
        const RECT at144{at96.left + 10, at96.top + 20, at96.left + 10 + (at96.right - at96.left) * 3 / 2,
                         at96.top + 20 + (at96.bottom - at96.top) * 3 / 2};

        MoveToDpi(*form, 144, at144);
        EXPECT_EQ(form->Dpi(), 144) << w.name;
        ExpectRect(WindowRect(*form), at144, w.name);
        ExpectScaledLayout(design, Layout(*form), w.name);

        // A form made now starts at its own monitor's DPI, whatever another form's is.
        std::unique_ptr<TForm> later = w.make();
        EXPECT_EQ(later->Dpi(), 96) << w.name;
        EXPECT_EQ(Serialise(Layout(*later)), Serialise(design)) << w.name;

        // Back on a monitor of 96 dpi, the form is its design again.
        MoveToDpi(*form, 96, at96);
        ExpectRect(WindowRect(*form), at96, w.name);
        EXPECT_EQ(Serialise(Layout(*form)), Serialise(design)) << w.name;
    }
}

}  // namespace
