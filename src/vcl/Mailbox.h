#pragma once
// A worker thread's mailbox: any thread puts items in, the worker takes them
// out in the order they were put, and waits on the mailbox's wake, alone or
// with handles of its own, while nothing is there.
//
// One worker waits. The wake is an auto-reset event that every Put, Close and
// Ring sets, and one wait consumes. A worker looks at the mail before it waits,
// so a put between its look and its wait is never lost: the wake stays set,
// and the wait returns at once. A wake may also find nothing new (it was set
// for mail that an earlier look already took): the worker just looks again.
//
// Close asks the worker to end. It takes nothing away: what was put before it
// is still there for the worker that has seen Closing(), and a put after it is
// kept too, for whoever ends what never ran.
//
// An owner whose own state must change together with the mail (what is under
// way, what was taken and not stored yet) holds a lock of its own around the
// mailbox's calls: the mailbox's lock is always the inner one.
#include <windows.h>

#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>

#include "vcl/System.h"

template <class T>
class TMailbox {
public:
    TMailbox() : wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
        // Without it the worker could neither idle nor be woken.
        if (!wake_) throw Exception("Cannot create a mailbox's event: error " + std::to_string(GetLastError()));
    }
    ~TMailbox() { CloseHandle(wake_); }
    TMailbox(const TMailbox&) = delete;
    TMailbox& operator=(const TMailbox&) = delete;

    // Any thread.
    void Put(T item) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            items_.push_back(std::move(item));
        }
        SetEvent(wake_);
    }
    // Items that belong together: the worker takes them at one look.
    void PutAll(std::initializer_list<T> items) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            items_.insert(items_.end(), items.begin(), items.end());
        }
        SetEvent(wake_);
    }
    void Close() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            closing_ = true;
        }
        SetEvent(wake_);
    }
    bool Closing() const {
        std::lock_guard<std::mutex> hold(lock_);
        return closing_;
    }
    // Wakes the worker for a request that the mailbox's owner keeps itself.
    void Ring() { SetEvent(wake_); }
    bool Empty() const {
        std::lock_guard<std::mutex> hold(lock_);
        return items_.empty();
    }

    // The worker's, though any thread may take: the oldest item; false when none waits.
    bool TakeOne(T& item) {
        std::lock_guard<std::mutex> hold(lock_);
        if (items_.empty()) return false;
        item = std::move(items_.front());
        items_.pop_front();
        return true;
    }
    // Everything that waits, oldest first.
    std::deque<T> TakeAll() {
        std::lock_guard<std::mutex> hold(lock_);
        std::deque<T> taken;
        taken.swap(items_);
        return taken;
    }
    // Withdraws the items that wanted() picks, oldest first; the others keep
    // their order. wanted() runs under the lock: it must not touch the mailbox.
    template <class Wanted>
    std::deque<T> TakeWhere(Wanted wanted) {
        std::lock_guard<std::mutex> hold(lock_);
        std::deque<T> taken;
        for (auto it = items_.begin(); it != items_.end();) {
            if (!wanted(*it)) {
                ++it;
                continue;
            }
            taken.push_back(std::move(*it));
            it = items_.erase(it);
        }
        return taken;
    }
    // The worker: waits up to ms (INFINITE: for good) for a wake; false when
    // the time ran out.
    bool Wait(DWORD ms) { return WaitForSingleObject(wake_, ms) == WAIT_OBJECT_0; }
    // The same wake, for a wait on it together with other handles.
    HANDLE Wake() const { return wake_; }

    // The owner, while no worker runs: empty and open again, for a new worker.
    void Reopen() {
        std::lock_guard<std::mutex> hold(lock_);
        items_.clear();
        closing_ = false;
    }

private:
    // Guards items_ and closing_. Nothing waits under it; TakeWhere's wanted() is the only call out.
    mutable std::mutex lock_;
    std::deque<T> items_;      // put, not taken yet, oldest first
    bool closing_ = false;
    const HANDLE wake_;        // auto-reset; an event needs no lock
};
