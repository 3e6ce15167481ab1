#include "device/LinkQueue.h"

#include "vcl/Application.h"
#include "vcl/Thread.h"

TLinkQueue::TLinkQueue() : wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    // Without it the link's thread could neither idle nor be woken.
    if (!wake_) throw Exception("Cannot create the link's event: " + std::to_string(GetLastError()));
}

TLinkQueue::~TLinkQueue() { CloseHandle(wake_); }

void TLinkQueue::Reset() {
    std::lock_guard<std::mutex> lock(lock_);
    waiting_.clear();
    underWay_ = underWayCard_ = cancel_ = closing_ = false;
}

void TLinkQueue::Push(TCommand command) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        // While closing too (a completion that sends again as the close runs
        // it): the close ends it with the others that never went out.
        waiting_.push_back(std::move(command));
    }
    SetEvent(wake_);
}

void TLinkQueue::Cancel() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (!it->WaitsForACard()) {
                ++it;
                continue;
            }
            PostReady(*it, {AnswerEnd::Cancelled, AnsiString(), true});
            it = waiting_.erase(it);
        }
        if (underWayCard_) {
            cancel_ = true;
        } else {
            // Nothing waits for a card at the device as far as we know; it is told
            // all the same, as a Cancel always has.
            waiting_.push_back({AbandonCommand, AnswerForm::None, 0, nullptr});
        }
    }
    SetEvent(wake_);
}

void TLinkQueue::Close() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        closing_ = true;
    }
    SetEvent(wake_);
}

bool TLinkQueue::Idle() {
    std::lock_guard<std::mutex> lock(lock_);
    return waiting_.empty() && !underWay_ && ready_.empty();
}

bool TLinkQueue::TakeReady(TEnded& ended) {
    std::lock_guard<std::mutex> lock(lock_);
    if (ready_.empty()) return false;
    ended = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

void TLinkQueue::RunReady(bool closing) {
    if (running_ && !closing) return;
    const bool outer = !running_;
    running_ = true;
    TEnded ended;
    while (TakeReady(ended)) {
        if (ended.Done) Application->CallGuarded([&] { ended.Done(ended.Answer); });
    }
    if (outer) running_ = false;
}

bool TLinkQueue::TakeNext(TCommand& command) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (closing_) return false;
            if (!waiting_.empty()) {
                command = std::move(waiting_.front());
                waiting_.pop_front();
                underWay_ = true;
                underWayCard_ = command.WaitsForACard();
                cancel_ = false;
                return true;
            }
        }
        WaitForSingleObject(wake_, INFINITE);
    }
}

bool TLinkQueue::CancelAsked() {
    std::lock_guard<std::mutex> lock(lock_);
    return cancel_;
}

bool TLinkQueue::Closing() {
    std::lock_guard<std::mutex> lock(lock_);
    return closing_;
}

bool TLinkQueue::End(const TCommand& command, const TAnswer& answer) {
    std::lock_guard<std::mutex> lock(lock_);
    underWay_ = underWayCard_ = false;
    PostReady(command, answer);
    return cancel_;
}

void TLinkQueue::EndLeft() {
    std::lock_guard<std::mutex> lock(lock_);
    for (const TCommand& command : waiting_) PostReady(command, {AnswerEnd::Closed, AnsiString(), true});
    waiting_.clear();
}

void TLinkQueue::PostReady(const TCommand& command, const TAnswer& answer) {
    ready_.push_back({command.Done, answer});
    // The routine keeps the queue: it may run after the link has gone.
    TThread::Queue([self = shared_from_this()] { self->RunReady(false); });
}
