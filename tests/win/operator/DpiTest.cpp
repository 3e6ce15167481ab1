// The three windows at a higher screen DPI: laid out from their 96-dpi design
// scaled to the screen. The test program runs itself again with the prefix's screen
// set to 144 dpi and compares what that copy sees with the design it measured.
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
    std::string command = std::string("\"") + self + "\" --gtest_filter=Dpi.*";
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

void ExpectScaledLayouts(const std::string& design) {
    std::istringstream lines(design);
    for (const Window& w : windows) {
        std::string line;
        std::getline(lines, line);
        const std::vector<Placed> expected = Parse(line), actual = Layout(*w.make());
        ASSERT_EQ(actual.size(), expected.size()) << w.name;
        for (size_t i = 0; i < actual.size(); ++i) {
            const Placed &a = actual[i], &d = expected[i];
            const std::string what = std::string(w.name) + " " + d.cls + " #" + std::to_string(i);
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
}

TEST(Dpi, WindowsAreLaidOutFromTheirDesignScaledToTheScreen) {
    if (const char* design = std::getenv(DesignVariable)) {
        // The copy at 144 dpi.
        EXPECT_EQ(ScaleToScreen(100), 150);
        ExpectScaledLayouts(design);
        return;
    }
    ASSERT_EQ(ScaleToScreen(100), 100) << "the design is measured at 96 dpi";
    EXPECT_EQ(RunSelfAt144Dpi(MeasureAll()), 0u);
}

}  // namespace
