// The worker mailbox: what several threads put comes out in each one's order,
// a put never misses a worker that is about to wait, and a close keeps what
// was put. A lost wake shows as a test that hangs until its time-out.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "vcl/Mailbox.h"

namespace {

struct Mail {
    int Producer;
    int Seq;
};

// What one worker took, checked producer by producer.
class Taken {
public:
    explicit Taken(int producers) : next_(producers, 0) {}
    void Add(const Mail& mail) {
        inOrder_ = inOrder_ && mail.Seq == next_[mail.Producer];
        next_[mail.Producer] = mail.Seq + 1;
    }
    bool InOrder() const { return inOrder_; }
    // How many came from producer: its sequence numbers are 0, 1, 2, ...
    int From(int producer) const { return next_[producer]; }

private:
    std::vector<int> next_;
    bool inOrder_ = true;
};

// Producers that each put perProducer numbered items from their own thread;
// the last one to finish calls lastDone.
class Producers {
public:
    Producers(TMailbox<Mail>& mailbox, int count, int perProducer, std::function<void()> lastDone = nullptr)
        : left_(count) {
        for (int p = 0; p < count; ++p) {
            threads_.emplace_back([&mailbox, p, perProducer, this, lastDone] {
                for (int n = 0; n < perProducer; ++n) mailbox.Put({p, n});
                if (--left_ == 0 && lastDone) lastDone();
            });
        }
    }
    ~Producers() {
        for (std::thread& thread : threads_) thread.join();
    }

private:
    std::atomic<int> left_;
    std::vector<std::thread> threads_;
};

const int ProducerCount = 3;
const int PerProducer = 500;
const int Rounds = 50;

TEST(Mailbox, SeveralProducersKeepTheirOrderForAWorkerThatTakesOneAtATime) {
    for (int round = 0; round < Rounds; ++round) {
        TMailbox<Mail> mailbox;
        Taken taken(ProducerCount);
        int total = 0;
        {
            Producers producers(mailbox, ProducerCount, PerProducer);
            Mail mail{};
            while (total < ProducerCount * PerProducer) {
                if (mailbox.TakeOne(mail)) {
                    taken.Add(mail);
                    ++total;
                } else {
                    mailbox.Wait(INFINITE);
                }
            }
        }
        ASSERT_TRUE(taken.InOrder()) << "round " << round;
        EXPECT_TRUE(mailbox.Empty());
    }
}

// The journal's and the card database's loop: a close that follows every put
// (the last producer closes) still finds the worker taking all of it.
TEST(Mailbox, AWorkerThatSeesTheCloseStillTakesEverythingPutBeforeIt) {
    for (int round = 0; round < Rounds; ++round) {
        TMailbox<Mail> mailbox;
        Taken taken(ProducerCount);
        {
            Producers producers(mailbox, ProducerCount, PerProducer, [&] { mailbox.Close(); });
            for (;;) {
                mailbox.Wait(INFINITE);
                const bool closing = mailbox.Closing();
                for (const Mail& mail : mailbox.TakeAll()) taken.Add(mail);
                if (closing) break;
            }
        }
        ASSERT_TRUE(taken.InOrder()) << "round " << round;
        for (int p = 0; p < ProducerCount; ++p) ASSERT_EQ(taken.From(p), PerProducer) << "round " << round;
    }
}

// Every put lands between the worker's look and its wait as often as the
// scheduler allows: the producer puts the next item as soon as the worker has
// acknowledged the last, while the worker goes back to look and wait.
TEST(Mailbox, APutBetweenTheWorkersLookAndItsWaitWakesIt) {
    const int items = 10000;
    TMailbox<int> mailbox;
    TMailbox<int> acks;  // the worker's answers: one per item, in order
    std::thread worker([&] {
        for (int expected = 0; expected < items;) {
            int item = -1;
            if (!mailbox.TakeOne(item)) {
                mailbox.Wait(INFINITE);
                continue;
            }
            acks.Put(item);
            expected = item + 1;
        }
    });
    bool inOrder = true;
    for (int n = 0; n < items; ++n) {
        mailbox.Put(n);
        int ack = -1;
        while (!acks.TakeOne(ack)) acks.Wait(INFINITE);
        inOrder = inOrder && ack == n;
    }
    worker.join();
    EXPECT_TRUE(inOrder);
}

// The same without a race: the put comes after the look, before the wait.
// A job's last lines go together: a worker never finds half of what was put at once.
TEST(Mailbox, ItemsPutTogetherAreTakenTogether) {
    const int Groups = 2000;
    for (int round = 0; round < 5; ++round) {
        TMailbox<Mail> mailbox;
        std::vector<std::thread> producers;
        for (int p = 0; p < ProducerCount; ++p) {
            producers.emplace_back([&mailbox, p] {
                for (int g = 0; g < Groups; ++g) mailbox.PutAll({{p, 2 * g}, {p, 2 * g + 1}});
            });
        }
        Taken taken(ProducerCount);
        int split = 0, total = 0;
        while (total < ProducerCount * Groups * 2) {
            mailbox.Wait(INFINITE);
            const std::deque<Mail> batch = mailbox.TakeAll();
            for (size_t i = 0; i < batch.size(); ++i) {
                const bool second = batch[i].Seq % 2 == 1;
                if (second && (i == 0 || batch[i - 1].Producer != batch[i].Producer)) ++split;
                taken.Add(batch[i]);
            }
            total += static_cast<int>(batch.size());
        }
        for (std::thread& producer : producers) producer.join();
        EXPECT_EQ(split, 0);
        EXPECT_TRUE(taken.InOrder());
    }
}

TEST(Mailbox, TheWakeOfAPutMadeBeforeTheWaitIsKeptForIt) {
    TMailbox<int> mailbox;
    int item = 0;
    ASSERT_FALSE(mailbox.TakeOne(item));
    std::thread([&] { mailbox.Put(7); }).join();
    EXPECT_TRUE(mailbox.Wait(0));
    // One wait takes one wake: a worker that found the mail does not spin.
    EXPECT_FALSE(mailbox.Wait(0));
    ASSERT_TRUE(mailbox.TakeOne(item));
    EXPECT_EQ(item, 7);
}

// The link waits on its port's handles and the mailbox's wake at once.
TEST(Mailbox, TheWakeWorksInAWaitOnSeveralHandles) {
    TMailbox<int> mailbox;
    HANDLE other = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(other, nullptr);
    HANDLE handles[] = {other, mailbox.Wake()};
    struct Wakes {
        const char* Name;
        std::function<void()> Wake;
    };
    const Wakes cases[] = {
        {"Put", [&] { mailbox.Put(1); }},
        {"Ring", [&] { mailbox.Ring(); }},
        {"Close", [&] { mailbox.Close(); }},
    };
    for (const Wakes& c : cases) {
        EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << c.Name;
        std::thread(c.Wake).join();
        EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0 + 1) << c.Name;
    }
    CloseHandle(other);
}

TEST(Mailbox, ACloseKeepsWhatWaitsAndWhatComesAfterIt) {
    TMailbox<int> mailbox;
    mailbox.Put(1);
    mailbox.Put(2);
    mailbox.Close();
    EXPECT_TRUE(mailbox.Closing());
    mailbox.Put(3);
    int item = 0;
    ASSERT_TRUE(mailbox.TakeOne(item));
    EXPECT_EQ(item, 1);
    EXPECT_EQ(mailbox.TakeAll(), (std::deque<int>{2, 3}));
    EXPECT_TRUE(mailbox.Empty());

    mailbox.Put(4);
    mailbox.Reopen();
    EXPECT_FALSE(mailbox.Closing());
    EXPECT_TRUE(mailbox.Empty());
}

TEST(Mailbox, TakeWhereWithdrawsThePickedItemsAndKeepsTheOrderOfTheRest) {
    TMailbox<int> mailbox;
    for (int n = 1; n <= 6; ++n) mailbox.Put(n);
    EXPECT_EQ(mailbox.TakeWhere([](int n) { return n % 2 == 0; }), (std::deque<int>{2, 4, 6}));
    EXPECT_EQ(mailbox.TakeWhere([](int n) { return n > 100; }), std::deque<int>{});
    EXPECT_EQ(mailbox.TakeAll(), (std::deque<int>{1, 3, 5}));
}

}  // namespace
