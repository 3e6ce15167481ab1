#include "device/LinkQueue.h"

#include "vcl/Application.h"
#include "vcl/Thread.h"

void TLinkQueue::Reset() {
    std::lock_guard<std::mutex> lock(lock_);
    waiting_.Reopen();
    underWay_ = underWayCard_ = cancel_ = false;
}

// While closing too (a completion that sends again as the close runs it): the
// close ends it with the others that never went out.
void TLinkQueue::Push(TCommand command) { waiting_.Put(std::move(command)); }

void TLinkQueue::Cancel() {
    std::lock_guard<std::mutex> lock(lock_);
    for (const TCommand& command : waiting_.TakeWhere([](const TCommand& c) { return c.WaitsForACard(); })) {
        PostReady(command, {AnswerEnd::Cancelled, AnsiString(), true});
    }
    if (underWayCard_) {
        cancel_ = true;
        waiting_.Ring();
    } else {
        // Nothing waits for a card at the device as far as we know; it is told
        // all the same, as a Cancel always has.
        waiting_.Put({AbandonCommand, AnswerForm::None, 0, nullptr});
    }
}

void TLinkQueue::Close() {
    std::lock_guard<std::mutex> lock(lock_);
    waiting_.Close();
}

bool TLinkQueue::Idle() {
    std::lock_guard<std::mutex> lock(lock_);
    return waiting_.Empty() && !underWay_ && ready_.empty();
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
            if (waiting_.Closing()) return false;
            if (waiting_.TakeOne(command)) {
                underWay_ = true;
                underWayCard_ = command.WaitsForACard();
                cancel_ = false;
                return true;
            }
        }
        waiting_.Wait(INFINITE);
    }
}

bool TLinkQueue::CancelAsked() {
    std::lock_guard<std::mutex> lock(lock_);
    return cancel_;
}

bool TLinkQueue::Closing() { return waiting_.Closing(); }

bool TLinkQueue::End(const TCommand& command, const TAnswer& answer) {
    std::lock_guard<std::mutex> lock(lock_);
    underWay_ = underWayCard_ = false;
    PostReady(command, answer);
    return cancel_;
}

void TLinkQueue::EndLeft() {
    std::lock_guard<std::mutex> lock(lock_);
    for (const TCommand& command : waiting_.TakeAll()) PostReady(command, {AnswerEnd::Closed, AnsiString(), true});
}

void TLinkQueue::PostReady(const TCommand& command, const TAnswer& answer) {
    ready_.push_back({command.Done, answer});
    // The routine keeps the queue: it may run after the link has gone.
    TThread::Queue([self = shared_from_this()] { self->RunReady(false); });
}
