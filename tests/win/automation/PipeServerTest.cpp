// The window's end of the automation pipe with many clients at once: every
// client's request reaches the GUI thread once, in the order the requests
// came; each client gets the lines of its own job and no other's, and its
// Cancel reaches its own job only; the server's end frees the pipe's name.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "automation/JobMessage.h"
#include "automation/PipeServer.h"
#include "automation/PipeTestClient.h"
#include "vcl/VclTestSupport.h"

namespace {

using pipetest::ExchangeOverPipe;
using pipetest::TPipeExchange;
using pipetest::TPipeTestClient;

const DWORD WaitMs = 30000;

std::string WriteRequest(int card) {
    TJobRequest request;
    request.Options.Kind = JobKind::Write;
    request.Options.Card = std::to_string(card);
    std::string line, problem;
    JobRequestJson(request, line, problem);
    return line;
}

// A client on a thread of its own: sends its request (and a Cancel when told
// to), then reads until the exit line or the pipe's end; the test's GUI thread
// pumps meanwhile.
class Client {
public:
    explicit Client(int card, bool cancel = false)
        : FThread([this, card, cancel] {
              TPipeTestClient pipe(GetTickCount64() + WaitMs);
              FSent = pipe.Send(WriteRequest(card));
              if (cancel) {
                  while (!FCancelNow) Sleep(1);
                  pipe.Send("{\"cancel\":true}");
              }
              for (std::string line; pipe.ReadLine(line);) {
                  FLines.push_back(line);
                  if (ParseAnswerLine(line).Kind == TAnswerLine::Kind::Exit) break;
              }
              FDone = true;
          }) {}
    ~Client() { FThread.join(); }

    void CancelNow() { FCancelNow = true; }
    bool Done() const { return FDone; }
    // Once Done: every line the server sent.
    const std::vector<std::string>& Lines() const { return FLines; }
    bool Sent() const { return FSent; }

private:
    std::vector<std::string> FLines;
    std::atomic<bool> FSent{false}, FCancelNow{false}, FDone{false};
    std::thread FThread;  // last: it uses the rest
};

class PipeServer : public ::testing::Test {
protected:
    // The GUI thread's: each request's card in the order handed over, the
    // channels of jobs held for the test to end, and the Cancels.
    std::vector<std::string> arrived;
    std::vector<std::shared_ptr<TJobChannel>> held;
    std::vector<std::string> cancelled;
    bool answerAtOnce = true;
    std::unique_ptr<TPipeServer> server;

    void SetUp() override { server = MakeServer(); }

    std::unique_ptr<TPipeServer> MakeServer() {
        return std::make_unique<TPipeServer>(
            [this](std::shared_ptr<TJobChannel> channel, TJobRequest request) {
                arrived.push_back(request.Options.Card);
                if (!answerAtOnce) return held.push_back(channel);
                channel->Put(NoteJson(request.Options.Card.c_str()));
                channel->Put(ExitJson(0));
            },
            [this](std::shared_ptr<TJobChannel> channel) {
                for (size_t i = 0; i < held.size(); ++i) {
                    if (held[i] != channel) continue;
                    cancelled.push_back(arrived[i]);
                    channel->Put(ExitJson(6));
                }
            });
    }

    static bool AllDone(const std::vector<std::unique_ptr<Client>>& clients) {
        for (const auto& client : clients) {
            if (!client->Done()) return false;
        }
        return true;
    }
};

TEST_F(PipeServer, ManyClientsAtOnceEachGetTheLinesOfTheirOwnJob) {
    const int Threads = 8, Requests = 25;
    std::mutex lock;
    std::vector<std::string> failures;  // guard: lock
    std::atomic<int> finished{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < Threads; ++t) {
        clients.emplace_back([&, t] {
            for (int i = 0; i < Requests; ++i) {
                const int card = (t + 1) * 1000 + i;
                const TPipeExchange exchange = ExchangeOverPipe(WriteRequest(card), WaitMs);
                const std::vector<std::string> own{NoteJson(std::to_string(card).c_str())};
                if (!exchange.Ended || exchange.Exit != 0 || exchange.Lines != own) {
                    std::lock_guard<std::mutex> guard(lock);
                    failures.push_back(std::to_string(card) + ": " + exchange.Failure + " exit " +
                                       std::to_string(exchange.Exit) + ", " + std::to_string(exchange.Lines.size()) +
                                       " lines, first " + (exchange.Lines.empty() ? "" : exchange.Lines[0]));
                }
            }
            ++finished;
        });
    }
    const bool ended = PumpUntil([&] { return finished == Threads; }, 120000);
    for (std::thread& client : clients) client.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(failures, std::vector<std::string>{});
    ASSERT_EQ(arrived.size(), static_cast<size_t>(Threads * Requests));
    EXPECT_EQ(std::set<std::string>(arrived.begin(), arrived.end()).size(), arrived.size()) << "each once";
    // Each client's requests, one after the other, came in its order.
    for (int t = 0; t < Threads; ++t) {
        std::vector<std::string> own;
        for (const std::string& card : arrived) {
            if (std::stoi(card) / 1000 == t + 1) own.push_back(card);
        }
        for (int i = 0; i < Requests; ++i) EXPECT_EQ(own[i], std::to_string((t + 1) * 1000 + i));
    }
}

TEST_F(PipeServer, ClientsWaitingTogetherAreAllHandedOverInTheirOrderAndEachGetsItsOwnEnd) {
    answerAtOnce = false;
    std::vector<std::unique_ptr<Client>> clients;
    for (int card = 1; card <= 5; ++card) {
        clients.push_back(std::make_unique<Client>(card, card == 3));
        ASSERT_TRUE(PumpUntil([&] { return arrived.size() == static_cast<size_t>(card); }, WaitMs))
            << "request " << card << " was handed over while the ones before it still ran";
    }
    EXPECT_EQ(arrived, (std::vector<std::string>{"1", "2", "3", "4", "5"}));

    clients[2]->CancelNow();
    ASSERT_TRUE(PumpUntil([&] { return clients[2]->Done(); }, WaitMs));
    EXPECT_EQ(cancelled, std::vector<std::string>{"3"});
    EXPECT_EQ(clients[2]->Lines(), std::vector<std::string>{ExitJson(6)});

    for (int i : {4, 0, 3, 1}) held[static_cast<size_t>(i)]->Put(ExitJson(10 + i));
    ASSERT_TRUE(PumpUntil([&] { return AllDone(clients); }, WaitMs));
    for (int i : {0, 1, 3, 4}) {
        EXPECT_EQ(clients[static_cast<size_t>(i)]->Lines(), std::vector<std::string>{ExitJson(10 + i)}) << i;
    }
    EXPECT_EQ(cancelled, std::vector<std::string>{"3"}) << "a client's leaving after its end is no Cancel";
}

TEST_F(PipeServer, OneClientMoreThanTheServerTakesWaitsForAFreeInstance) {
    answerAtOnce = false;
    const size_t Served = 16;
    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 1; i <= Served + 1; ++i) clients.push_back(std::make_unique<Client>(static_cast<int>(i)));
    ASSERT_TRUE(PumpUntil([&] { return arrived.size() == Served; }, WaitMs));
    PumpFor(500);
    EXPECT_EQ(arrived.size(), Served) << "the last client waits to connect";

    held[0]->Put(ExitJson(0));
    ASSERT_TRUE(PumpUntil([&] { return arrived.size() == Served + 1; }, WaitMs));
    for (size_t i = 1; i <= Served; ++i) held[i]->Put(ExitJson(0));
    ASSERT_TRUE(PumpUntil([&] { return AllDone(clients); }, WaitMs));
    for (const auto& client : clients) EXPECT_EQ(client->Lines(), std::vector<std::string>{ExitJson(0)});
}

TEST_F(PipeServer, ItsEndLeavesWaitingClientsWithoutAnEndAndFreesTheName) {
    answerAtOnce = false;
    std::vector<std::unique_ptr<Client>> clients;
    for (int card = 1; card <= 3; ++card) clients.push_back(std::make_unique<Client>(card));
    ASSERT_TRUE(PumpUntil([&] { return arrived.size() == 3; }, WaitMs));
    // A second server finds the name taken and serves nothing.
    const std::unique_ptr<TPipeServer> second = MakeServer();

    server.reset();
    ASSERT_TRUE(PumpUntil([&] { return AllDone(clients); }, WaitMs)) << "the clients see the pipe end";
    for (const auto& client : clients) EXPECT_EQ(client->Lines(), std::vector<std::string>{});
    EXPECT_EQ(arrived.size(), 3u);

    answerAtOnce = true;
    server = MakeServer();
    std::atomic<bool> exchanged{false};
    TPipeExchange exchange;
    std::thread client([&] {
        exchange = ExchangeOverPipe(WriteRequest(4), WaitMs);
        exchanged = true;
    });
    const bool answered = PumpUntil([&] { return exchanged.load(); }, WaitMs);
    client.join();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(exchange.Ended) << exchange.Failure;
    EXPECT_EQ(arrived.back(), "4") << "a new server takes the name";
}

}  // namespace
