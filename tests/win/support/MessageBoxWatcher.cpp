/*
 * A thread looks through the top-level windows about every 5 ms and handles each new message box
 * once. For one box the order is callback, record, wake of the waiters, then the press of OK, so
 * code that runs on after its box finds it recorded already. The test's threads read copies of the
 * record.
 */
#include "support/MessageBoxWatcher.h"

#include <chrono>

namespace {

std::string WindowText(HWND w) {
    int n = GetWindowTextLengthA(w);
    // One character more for the terminator; a window that is gone by the second call gives an
    // empty text.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    n = GetWindowTextA(w, &s[0], n + 1);
    s.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return s;
}

BOOL CALLBACK CollectBox(HWND w, LPARAM out) {
    char cls[16] = {};
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    // Other dialogs share the class #32770, so the box must also have the control its text is read
    // from.
    if (pid == GetCurrentProcessId() && IsWindowVisible(w) && GetClassNameA(w, cls, sizeof cls) &&
        std::string(cls) == "#32770" && GetDlgItem(w, 0xFFFF)) {
        reinterpret_cast<std::vector<HWND>*>(out)->push_back(w);
    }
    return TRUE;
}

}  // namespace

// thread_ is declared last, so the members Run uses exist before it starts.
MessageBoxWatcher::MessageBoxWatcher(std::function<void(const ShownMessage&)> onShown)
    : onShown_(std::move(onShown)), thread_([this] { Run(); }) {}

MessageBoxWatcher::~MessageBoxWatcher() {
    stop_ = true;
    thread_.join();
}

void MessageBoxWatcher::Run() {
    while (!stop_) {
        std::vector<HWND> boxes;
        EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&boxes));
        // Windows may reuse a closed box's handle; kept here, it would hide a later box.
        for (auto it = handled_.begin(); it != handled_.end();) {
            it = IsWindow(*it) ? std::next(it) : handled_.erase(it);
        }
        for (HWND box : boxes) {
            // A box being made may be visible before its texts are set; every
            // box of the program has a caption and a text.
            if (GetWindowTextLengthA(box) == 0 || GetWindowTextLengthA(GetDlgItem(box, 0xFFFF)) == 0) continue;
            if (handled_.insert(box).second) Inspect(box);
        }
        Sleep(5);
    }
}

void MessageBoxWatcher::Inspect(HWND box) {
    ShownMessage m{WindowText(box), WindowText(GetDlgItem(box, 0xFFFF))};
    if (onShown_) onShown_(m);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(m);
    }
    changed_.notify_all();
    // Posted, not sent, so the watcher does not wait for the box's thread.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

std::vector<ShownMessage> MessageBoxWatcher::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::string> MessageBoxWatcher::Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : Messages()) texts.push_back(m.text);
    return texts;
}

bool MessageBoxWatcher::WaitForCount(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return messages_.size() >= count; });
}

void MessageBoxWatcher::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}
