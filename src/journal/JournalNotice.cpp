/*
 * Carries a problem text from the thread that meets it to a message box on the GUI thread, by way
 * of a message-only window. The first report after a start stores its text and posts to that
 * window, whose procedure starts a timer and polls the idle callback until the box may open.
 */
#include "journal/JournalNotice.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "vcl/Application.h"

namespace {

const UINT WM_JOURNAL_PROBLEM = WM_APP + 0x4A;
const UINT_PTR IdleCheckTimer = 1;
const UINT IdleCheckMs = 250;

// Written by the GUI thread while no writer runs; the writer posts to it.
std::atomic<HWND> noticeWindow{nullptr};
std::function<bool()> windowIdle;  // GUI thread only
std::atomic<bool> told{false};
std::mutex textLock;
AnsiString problemText;  // guard: textLock

void ShowWhenIdle(HWND window) {
    if (!windowIdle()) return;
    // Stopped before the box opens, since a modal box keeps dispatching messages and a further
    // tick could open a second one.
    KillTimer(window, IdleCheckTimer);
    AnsiString text;
    {
        std::lock_guard<std::mutex> lock(textLock);
        text = problemText;
    }
    Application->MessageBox(text.c_str(), Application->Title().c_str(), MB_OK | MB_ICONWARNING);
}

LRESULT CALLBACK NoticeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_JOURNAL_PROBLEM) {
        // Checked again and again until the window is idle.
        SetTimer(window, IdleCheckTimer, IdleCheckMs, nullptr);
        ShowWhenIdle(window);
        return 0;
    }
    if (message == WM_TIMER && wParam == IdleCheckTimer) {
        ShowWhenIdle(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void StartJournalNotice(std::function<bool()> idle) {
    // Registered once per process: a second start reuses the atom, as registering the same class
    // name again would fail.
    static const ATOM windowClass = [] {
        WNDCLASSA cls{};
        cls.lpfnWndProc = NoticeWindowProc;
        cls.hInstance = GetModuleHandleA(nullptr);
        cls.lpszClassName = "VeskJournalNotice";
        return RegisterClassA(&cls);
    }();
    windowIdle = std::move(idle);
    told = false;
    noticeWindow = CreateWindowExA(0, MAKEINTATOM(windowClass), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
}

void TellJournalProblem(const AnsiString& text) {
    // Tests and sets in one step, so of two threads reporting at once just one goes on.
    if (told.exchange(true)) return;
    {
        std::lock_guard<std::mutex> lock(textLock);
        problemText = text;
    }
    PostMessageA(noticeWindow.load(), WM_JOURNAL_PROBLEM, 0, 0);
}

void StopJournalNotice() {
    if (HWND window = noticeWindow.exchange(nullptr)) DestroyWindow(window);
}
