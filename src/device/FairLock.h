#pragma once
// A lock granted in the order it was asked for. The listener asks for the port
// again the moment it lets go of it; with a plain mutex it could take it back
// pass after pass while a send on the GUI thread waits (seconds, measured).
#include <condition_variable>
#include <mutex>

class FairLock {
public:
    void lock() {
        std::unique_lock<std::mutex> guard(mutex_);
        const unsigned long ticket = next_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }
    void unlock() {
        std::lock_guard<std::mutex> guard(mutex_);
        ++serving_;
        turn_.notify_all();
    }

private:
    std::mutex mutex_;                 // guards next_ and serving_
    std::condition_variable turn_;     // notified when serving_ moves on
    unsigned long next_ = 0;           // the ticket the next caller takes
    unsigned long serving_ = 0;        // the ticket that holds the lock
};
