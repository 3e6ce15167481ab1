// Randomized arm / reply / cancel / re-arm cycles against the scripted device:
// every reply is delivered at most once, whole, to the handler armed for it;
// the replies that must arrive do, those of cancelled commands never; nothing
// deadlocks.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "DeviceTestSupport.h"
#include "vcl/Thread.h"

namespace devicetest {
namespace {

using Dev = ScriptedDevice;

enum class Cycle {
    Answered,        // send, the device answers, wait for the delivery
    CancelledEarly,  // cancel (and "a") before or while the device answers late
    CancelledDuring, // cancel while the reply is being collected: never delivered
    Rearmed,         // a second send with another handler replaces the first
    Exchanged,       // a coercivity exchange while the command waits
    ExchangedDuring, // a coercivity exchange asks for the port once the reply has begun
};

const TReplyHandler handlers[] = {Handler<0>, Handler<1>, Handler<2>, Handler<3>};

// A reply that names its cycle, so a torn or misrouted one is recognised.
AnsiString ReplyFor(int cycle) {
    return Esc("s") + ";" + std::to_string(cycle) + "?" + FS + Esc("0");
}

// Splits bytes into 1 to 3 bursts, sometimes with a 00 byte that must be dropped.
std::vector<std::string> Bursts(const AnsiString& reply, std::mt19937& random) {
    std::vector<std::string> bursts;
    size_t cut1 = 1 + random() % (reply.size() - 1);
    size_t cut2 = cut1 + random() % (reply.size() - cut1);
    bursts.push_back(reply.substr(0, cut1));
    if (cut2 > cut1) bursts.push_back(reply.substr(cut1, cut2 - cut1));
    bursts.push_back(reply.substr(cut2));
    if (random() % 4 == 0) bursts.back().insert(0, 1, '\0');
    return bursts;
}

// Where the reply's bursts meet, counted in reply bytes (a 00 byte is dropped).
std::set<size_t> Seams(const std::vector<std::string>& bursts) {
    std::set<size_t> seams;
    size_t end = 0;
    for (size_t b = 0; b + 1 < bursts.size(); ++b) {
        end += bursts[b].size() - std::count(bursts[b].begin(), bursts[b].end(), '\0');
        seams.insert(end);
    }
    return seams;
}

// The one tear the protocol itself makes: the last delivery is the reply's
// start up to a seam, to its own handler, and the rest waits in the input; only
// 50 ms of silence at that seam do that, which a loaded machine can cause.
bool SplitAtSeam(size_t first, const AnsiString& reply, int handler, const std::set<size_t>& seams) {
    if (Deliveries().size() <= first) return false;
    const Delivery& d = Deliveries().back();
    return d.handler == handler && seams.count(d.reply.size()) && reply.compare(0, d.reply.size(), d.reply) == 0 &&
           WaitForInput(static_cast<DWORD>(reply.size() - d.reply.size()));
}

std::string DeliveredSince(size_t first) {
    std::string text;
    for (size_t d = first; d < Deliveries().size(); ++d) {
        text += std::to_string(Deliveries()[d].handler) + " " + Dev::Printable(Deliveries()[d].reply) + "; ";
    }
    return text;
}

TEST_F(LinkTest, RandomizedCyclesDeliverEveryReplyAtMostOnceToItsHandler) {
    // Every delivered reply costs its 50 ms of silence, so 2000 cycles take about
    // three minutes; VESK_STRESS_CYCLES asks for a shorter run or a longer soak.
    const char* asked = getenv("VESK_STRESS_CYCLES");
    const int cycles = asked ? atoi(asked) : 2000;
    const unsigned seed = static_cast<unsigned>(GetTickCount64());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    HANDLE exchanged = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::map<AnsiString, int> handlerFor;  // reply -> the handler armed for it
    std::map<AnsiString, bool> mustArrive;
    std::set<AnsiString> cancelled;
    std::set<size_t> splitDeliveries;  // indices into Deliveries()

    for (int i = 0; i < cycles; ++i) {
        const AnsiString reply = ReplyFor(i);
        const Cycle kind = static_cast<Cycle>(random() % 6);
        const int handler = static_cast<int>(random() % 4);
        const size_t before = Deliveries().size();
        handlerFor[reply] = handler;
        const bool cancels = kind == Cycle::CancelledEarly || kind == Cycle::CancelledDuring;
        mustArrive[reply] = !cancels;
        if (cancels) cancelled.insert(reply);

        std::vector<Dev::Step> script{Dev::Expect(Esc("r"))};
        if (kind == Cycle::Rearmed) script.push_back(Dev::Expect(Esc("r")));
        if (kind == Cycle::CancelledEarly) script.push_back(Dev::Expect(Esc("a")));
        if (kind == Cycle::Exchanged) {
            script.push_back(Dev::Expect(Esc("x")));
            script.push_back(Dev::SendBursts({AnsiString(1, ESC), "0"}, random() % 12));
            // The reply to the command only after the exchange is over: sooner,
            // it would rightly count as part of the exchange's reply.
            script.push_back(Dev::Do([&] { WaitForSingleObject(exchanged, 5000); }));
        }
        script.push_back(Dev::Pause(random() % 15));
        const std::vector<std::string> bursts = Bursts(reply, random);
        script.push_back(Dev::SendBursts(bursts, random() % 12));
        if (kind == Cycle::ExchangedDuring) {
            script.push_back(Dev::Expect(Esc("x")));
            script.push_back(Dev::Send(Esc("0")));
        }
        ResetEvent(exchanged);
        device->Run(script);

        if (kind == Cycle::Rearmed) SendCommand("r", handlers[(handler + 1) % 4]);
        SendCommand("r", handlers[handler]);
        if (kind == Cycle::Exchanged) {
            ASSERT_EQ(Transact("x", 3), Esc("0")) << "cycle " << i;
            SetEvent(exchanged);
        }
        if (kind == Cycle::CancelledEarly) {
            PumpUntil([] { return false; }, random() % 10);
            CancelCommand();
            Transact("a", 0);
            ASSERT_EQ(device->Finish(), "") << "cycle " << i;
            // Let the late reply land (in the input, or in a pass still under
            // way) before the next send's drain: bytes still on their way then
            // would be taken for the next reply, which no drain can tell apart.
            ASSERT_TRUE(WaitUntil([&] { return InputBytes() + Listener->Reply().size() >= reply.size(); }))
                << "cycle " << i;
            continue;
        }
        if (kind == Cycle::ExchangedDuring) {
            ASSERT_TRUE(PumpUntil([] { return !Listener->Reply().empty(); })) << "cycle " << i;
            ASSERT_EQ(Transact("x", 3), Esc("0")) << "cycle " << i;
        }
        if (kind == Cycle::CancelledDuring) {
            // Handling messages meanwhile: a late reply of an earlier cycle may still wait for its delivery.
            ASSERT_TRUE(PumpUntil([] { return !Listener->Reply().empty(); })) << "cycle " << i;
            CancelCommand();
            ASSERT_EQ(device->Finish(), "") << "cycle " << i;
            // The rest lands in the pass under way (or, after a stall, in the
            // input); then the pass ends at the silence and hands over what it
            // collected, to nobody.
            ASSERT_TRUE(PumpUntil([&] { return InputBytes() + Listener->Reply().size() >= reply.size(); }))
                << "cycle " << i;
            PumpUntil([] { return false; }, 100);
            continue;
        }
        const bool whole = PumpUntil([&] {
            for (size_t d = before; d < Deliveries().size(); ++d) {
                if (Deliveries()[d].reply == reply) return true;
            }
            return false;
        });
        if (!whole) {
            ASSERT_TRUE(SplitAtSeam(before, reply, handler, Seams(bursts)))
                << "cycle " << i << " kind " << static_cast<int>(kind) << ": " << DeliveredSince(before);
            splitDeliveries.insert(Deliveries().size() - 1);
            mustArrive[reply] = false;
        }
        ASSERT_EQ(device->Finish(), "") << "cycle " << i;
    }
    PumpUntil([] { return false; }, 200);
    CloseHandle(exchanged);

    // The bursts are at most 11 ms apart: more than a rare split means the
    // listener ends replies too early.
    std::cout << splitDeliveries.size() << " of " << cycles << " replies split by a stall on the way\n";
    EXPECT_LE(splitDeliveries.size(), static_cast<size_t>(cycles / 100));

    std::map<AnsiString, int> timesDelivered;
    for (size_t i = 0; i < Deliveries().size(); ++i) {
        if (splitDeliveries.count(i)) continue;
        const Delivery& d = Deliveries()[i];
        ASSERT_TRUE(handlerFor.count(d.reply)) << "torn or unknown reply " << Dev::Printable(d.reply);
        EXPECT_FALSE(cancelled.count(d.reply)) << "cancelled, yet delivered: " << Dev::Printable(d.reply);
        EXPECT_EQ(d.handler, handlerFor[d.reply]) << Dev::Printable(d.reply);
        EXPECT_EQ(++timesDelivered[d.reply], 1) << Dev::Printable(d.reply);
    }
    for (const auto& [reply, must] : mustArrive) {
        if (must) {
            EXPECT_EQ(timesDelivered[reply], 1) << Dev::Printable(reply);
        }
    }
}

}  // namespace
}  // namespace devicetest
