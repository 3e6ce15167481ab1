// Randomized cycles against the device model: card commands (writes and reads)
// answered after random delays in random bursts, with noise and 00 bytes; a
// Cancel at a random point of some; an exchange queued behind some. Every
// answer reaches the command it belongs to, whole, every completion runs once,
// an answer that crossed a Cancel comes with the cancelled command, and
// nothing deadlocks.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>

#include "DeviceModel.h"
#include "DeviceTestSupport.h"

namespace devicetest {
namespace {

// Exchanges are numbered apart from the card commands.
const int FirstExchange = 1000000;

// Splits bytes into 1 to 3 bursts.
std::vector<std::string> Bursts(const std::string& bytes, std::mt19937& random) {
    const size_t cut1 = 1 + random() % (bytes.size() - 1);
    const size_t cut2 = cut1 + random() % (bytes.size() - cut1);
    std::vector<std::string> bursts{bytes.substr(0, cut1)};
    if (cut2 > cut1) bursts.push_back(bytes.substr(cut1, cut2 - cut1));
    bursts.push_back(bytes.substr(cut2));
    return bursts;
}

struct Cycle {
    AnswerForm form;
    std::vector<std::string> bursts;
    AnsiString answer;  // as the link takes it in
    bool cancelled;
    int exchange;       // its number, 0 for none
};

// A card command's answer, as the device sends it: noise before it at times,
// a 00 byte in it at times, and after a write's status, at times, a byte more.
std::string AnswerSent(int number, AnswerForm form, std::mt19937& random) {
    std::string sent;
    if (random() % 4 == 0) sent += "\xff\x7f";
    if (form == AnswerForm::Status) {
        sent += ESC;
        sent += static_cast<char>('0' + random() % 4);
        if (random() % 4 == 0) sent += '\xff';
    } else {
        sent += Esc("s") + ";" + std::to_string(number) + "?" + FS + SuccessStatus;
    }
    if (random() % 4 == 0) sent.insert(1 + random() % (sent.size() - 1), 1, '\0');
    return sent;
}

bool Swiped(const DeviceModel& model, int number) {
    for (const auto& card : model.Cards()) {
        if (card.number == number) return card.swiped;
    }
    return false;
}

TEST_F(LinkTest, RandomizedCyclesPairEveryAnswerWithItsCommand) {
    // Under a tenth of a second a cycle; VESK_STRESS_CYCLES asks for a shorter
    // run or a longer soak.
    const char* asked = getenv("VESK_STRESS_CYCLES");
    const int cycles = asked ? atoi(asked) : 500;
    const unsigned seed = static_cast<unsigned>(GetTickCount64());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    DeviceModel model;
    model.tagExchanges = true;
    device->Run({model.Serve()});
    Watchdog watchdog("the randomized cycles", 600000);

    std::map<int, Cycle> sent;
    int exchanges = 0;
    size_t splits = 0;  // answers a stall of the machine cut at a seam between bursts
    std::map<std::string, int> outcomes;  // how the cancelled card commands ended
    for (int i = 1; i <= cycles; ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i));
        Cycle& cycle = sent[i];
        cycle.form = random() % 2 ? AnswerForm::Status : AnswerForm::Reply;
        const std::string bytes = AnswerSent(i, cycle.form, random);
        cycle.bursts = Bursts(bytes, random);
        cycle.answer = AnswerIn(bytes, cycle.form);
        cycle.cancelled = random() % 2;
        cycle.exchange = random() % 3 == 0 ? FirstExchange + ++exchanges : 0;
        model.Plan(i, {static_cast<DWORD>(random() % 40), cycle.bursts, static_cast<DWORD>(random() % 12), nullptr});

        const size_t before = Completions().size();
        const bool exchangeFirst = random() % 2;
        Link().Send(CardCommand(CardBytes(i), cycle.form, i));
        if (cycle.exchange && exchangeFirst) Link().Send(Exchange(CoercivityHighCommand, cycle.exchange));
        if (cycle.cancelled) {
            PumpFor(random() % 50);
            Link().Cancel();
        }
        if (cycle.exchange && !exchangeFirst) Link().Send(Exchange(CoercivityHighCommand, cycle.exchange));
        const size_t expected = before + 1 + (cycle.exchange ? 1 : 0);
        ASSERT_TRUE(PumpUntil([&] { return Completions().size() >= expected; }, 10000));

        const Ended& card = Completions()[before];
        ASSERT_EQ(card.command, i);
        bool split = false;
        if (cycle.cancelled) {
            ++outcomes[card.end == AnswerEnd::Answered ? "answered before the Cancel"
                       : card.reply.empty()           ? "cancelled before the swipe"
                                                      : "cancelled with its answer on the way"];
        }
        if (card.reply.empty()) {
            // Cancelled before the card was swiped: not sent, or abandoned in time.
            EXPECT_TRUE(cycle.cancelled);
            EXPECT_EQ(card.end, AnswerEnd::Cancelled);
            EXPECT_FALSE(Swiped(model, i));
        } else {
            split = CutAtASeam(card.reply, cycle.bursts, cycle.form);
            if (!split) {
                EXPECT_EQ(card.reply, cycle.answer);
            }
            EXPECT_TRUE(card.end == AnswerEnd::Answered || (cycle.cancelled && card.end == AnswerEnd::Cancelled))
                << Name(card.end);
        }
        if (split) {
            // The rest comes once the device goes on: it waits in the input for the
            // next command's drain, or trails into this cycle's exchange.
            ++splits;
            ASSERT_TRUE(WaitUntil([&] { return Swiped(model, i); }));
        }
        if (cycle.exchange) {
            const Ended& exchange = Completions()[before + 1];
            const AnsiString own = SuccessStatus + std::to_string(cycle.exchange - FirstExchange);
            EXPECT_EQ(exchange.command, cycle.exchange);
            EXPECT_EQ(exchange.end, AnswerEnd::Answered);
            const size_t tail = std::min(exchange.reply.size(), own.size());
            EXPECT_EQ(split ? exchange.reply.substr(exchange.reply.size() - tail) : exchange.reply, own);
        }
    }
    PumpFor(200);
    model.Stop();
    EXPECT_EQ(device->Finish(), "");

    // Each completion ran once.
    std::map<int, int> runs;
    for (const auto& ended : Completions()) ++runs[ended.command];
    EXPECT_EQ(runs.size(), static_cast<size_t>(cycles + exchanges));
    for (const auto& [command, count] : runs) EXPECT_EQ(count, 1) << command;

    for (const auto& [outcome, count] : outcomes) std::cout << count << " " << outcome << "\n";
    EXPECT_GT(outcomes["cancelled with its answer on the way"], 0);
    // The bursts are at most 11 ms apart: more than a rare split means the link
    // ends answers too early.
    std::cout << splits << " of " << cycles << " answers split by a stall on the way\n";
    EXPECT_LE(splits, static_cast<size_t>(cycles / 50));
}

}  // namespace
}  // namespace devicetest
