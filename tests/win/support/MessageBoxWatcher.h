#pragma once
// Records every message box that this process shows (caption and text, in order)
// and presses its OK button, so modal code under test runs on unattended.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct ShownMessage {
    std::string caption;
    std::string text;
    bool operator==(const ShownMessage& o) const { return caption == o.caption && text == o.text; }
};

class MessageBoxWatcher {
public:
    // onShown, when given, runs on the watcher's thread while the box is still up.
    explicit MessageBoxWatcher(std::function<void(const ShownMessage&)> onShown = {});
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

    std::vector<ShownMessage> Messages() const;
    std::vector<std::string> Texts() const;
    // Waits until at least count boxes have been seen; false on timeout.
    bool WaitForCount(size_t count, DWORD timeoutMs) const;
    void Clear();

private:
    void Run();
    void Inspect(HWND box);

    std::function<void(const ShownMessage&)> onShown_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;  // guards messages_
    mutable std::condition_variable changed_;
    std::vector<ShownMessage> messages_;
    std::set<HWND> handled_;  // watcher thread only
    std::thread thread_;
};
