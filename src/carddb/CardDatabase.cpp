#include "carddb/CardDatabase.h"

#include <atomic>
#include <cctype>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "carddb/ShownText.h"
#include "journal/JournalFiles.h"
#include "journal/JournalText.h"
#include "settings/Settings.h"
#include "vcl/Application.h"
#include "vcl/Mailbox.h"
#include "vcl/Thread.h"

namespace {

struct TRequest {
    enum Kind { Claim, Settle, Store } What;
    TJournalLine Line;
    ClaimSettlement Settlement = ClaimSettlement::Released;
    TClaimDone Done;
};

// A claim made whose answer went to the GUI thread: Taken once its completion ran.
struct TAnsweredClaim {
    TJournalLine Claim;
    std::shared_ptr<std::atomic<bool>> Taken;
};

AnsiString MissingRoutinesText(const std::vector<std::string>& missing) {
    AnsiString names;
    for (const std::string& routine : missing) names += (names.empty() ? "" : ", ") + routine;
    return "The card database has no routine " + names +
           " (or does not let this user run it). No card can be written until the site's administrator has "
           "created it.";
}

AnsiString ShownField(const AnsiString& utf8) { return AnsiFromWide(WideFromUtf8(utf8)); }

AnsiString LineRefusedText(const TJournalLine& line) {
    return "The card database refused the line of Card No. " + ShownField(line.Card) + " of Site ID " +
           ShownField(line.Site) + ": this user has another line under its event " + ShownField(line.Event) +
           ". The card journal keeps it; tell the site's administrator. (Said once.)";
}

AnsiString ClaimChangedText(const TJournalLine& claim) {
    return "The claim of Card No. " + ShownField(claim.Card) + " of Site ID " + ShownField(claim.Site) +
           " was changed in the card database before this desk settled it. The card's line is stored; tell the "
           "site's administrator. (Said once.)";
}

// The answer as the window may show it: what the database or its driver said
// is cleaned of anything that is not one line of text, and cut.
TClaimAnswer Shown(TClaimAnswer answer) {
    TIssuedNumber& h = answer.Holder;
    for (std::wstring* field : {&h.Event, &h.Time, &h.Computer, &h.User, &h.State}) {
        *field = ShownDatabaseText(*field, ShownFieldChars);
    }
    answer.Problem.Message = ShownDatabaseText(answer.Problem.Message, ShownMessageChars);
    // A SQLSTATE is five letters and digits; a driver could say anything.
    for (char& c : answer.Problem.State) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '?';
    }
    return answer;
}

// A line of the journal settles an earlier run's claim only when it is that
// claim's line: its event, and the desk, site and card the claim names.
bool LineOfClaim(const TJournalLine& line, const TJournalLine& claim) {
    return line.Event == claim.Event && line.Computer == claim.Computer && line.User == claim.User &&
           line.Site == claim.Site && line.Card == claim.Card && line.Action != "read";
}

}  // namespace

class TCardDatabaseThread : public TThread {
public:
    // open: set while the session takes what the thread hands over.
    TCardDatabaseThread(std::wstring connectionString, TJournalDesk desk, TCardDatabase::TTell tell,
                        std::shared_ptr<std::atomic<bool>> open)
        : TThread(true), FConnectionString(std::move(connectionString)), FDesk(std::move(desk)),
          FTell(std::move(tell)), FOpen(std::move(open)) {
        Start();
    }
    ~TCardDatabaseThread() override { TerminateAndWait(); }

    void Add(TRequest request) { FRequests.Put(std::move(request)); }

protected:
    void Execute() override {
        Ready();
        for (;;) {
            FRequests.Wait(INFINITE);
            const bool closing = FRequests.Closing();
            for (TRequest& request : FRequests.TakeAll()) Run(request, closing);
            if (closing) return Close();
        }
    }
    // The terminate request closes the mailbox: the requests handed over
    // before it still run.
    void TerminatedSet() override { FRequests.Close(); }

private:
    void Run(TRequest& request, bool closing) {
        switch (request.What) {
        case TRequest::Claim:
            // Closing: the window takes no answer any more, so nothing is claimed.
            if (!closing) Claim(request);
            return;
        case TRequest::Settle:
            Forget(request.Line.Event);
            break;
        case TRequest::Store:
            // The line of a claimed write tells what became of its number.
            if (Forget(request.Line.Event)) {
                FWaiting.push_back({TRequest::Settle, request.Line, SettlementOf(request.Line.Outcome), nullptr});
            }
            break;
        }
        FWaiting.push_back(std::move(request));
        if (FDb.Connected()) StoreWaiting();
    }

    void Claim(const TRequest& request) {
        TClaimAnswer answer;
        // A connection that went while idle (a server restarted between two
        // cards) is made again at once, before the operator is told anything.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const bool wasConnected = FDb.Connected();
            if (!Ready()) {
                answer.Problem = FProblem;
                if (wasConnected) continue;
                break;
            }
            answer = ClaimCardNumber(FDb, request.Line);
            if (!ConnectionLost(FDb, answer.Problem)) break;
            FDb.Disconnect();
        }
        if (answer.End == ClaimEnd::Claimed) {
            FAnswered.push_back({request.Line, std::make_shared<std::atomic<bool>>(false)});
        }
        Deliver(request.Done, answer, answer.End == ClaimEnd::Claimed ? FAnswered.back().Taken : nullptr);
    }

    // A claim's answer not taken (the session finished first) is released at the close.
    void Deliver(TClaimDone done, TClaimAnswer answer, std::shared_ptr<std::atomic<bool>> taken) {
        TThread::Queue([done = std::move(done), answer = Shown(std::move(answer)), taken, open = FOpen] {
            if (!open->load()) return;
            if (taken) taken->store(true);
            Application->CallGuarded([&] { done(answer); });
        });
    }

    // Tells text to the session, from this thread.
    void Tell(const AnsiString& text) {
        TThread::Queue([tell = FTell, text, open = FOpen] {
            if (open->load()) Application->CallGuarded([&] { tell(text); });
        });
    }

    // Whether event's claim was made and not yet settled; it is no longer then.
    bool Forget(const AnsiString& event) {
        for (auto it = FAnswered.begin(); it != FAnswered.end(); ++it) {
            if (it->Claim.Event == event) {
                FAnswered.erase(it);
                return true;
            }
        }
        return false;
    }

    // Connected (made anew when needed), with what waits tried again; false
    // when there is no connection.
    bool Ready() {
        if (!FDb.Connected() && !Connect()) return false;
        if (StoreWaiting() && FLeftClaimsDue) SettleLeftClaims();
        return FDb.Connected();
    }

    bool Connect() {
        if (FConnectionString.empty()) {
            FProblem = {"HY024", L"Default\\CardDatabase is not a text (REG_SZ) value"};
            return false;
        }
        FProblem = FDb.Connect(FConnectionString, CardLoginSeconds);
        if (!FProblem.Ok()) return false;
        if (!FRoutinesChecked) CheckRoutines();
        FLeftClaimsDue = true;
        return true;
    }

    void CheckRoutines() {
        std::vector<std::string> missing;
        if (!MissingCardRoutines(FDb, missing).Ok()) return;
        FRoutinesChecked = true;
        if (!missing.empty()) Tell(MissingRoutinesText(missing));
    }

    // Stores what waits, in order; false when something has to wait on: the
    // connection went (it is dropped), or the database did not get to it in
    // time (a lock, a time-out). What the database refuses for itself is in
    // the card journal.
    bool StoreWaiting() {
        while (!FWaiting.empty()) {
            const TRequest& next = FWaiting.front();
            const TStoreAnswer answer = next.What == TRequest::Settle
                                            ? SettleCardNumber(FDb, next.Line, next.Settlement)
                                            : AddCardLine(FDb, next.Line);
            if (ConnectionLost(FDb, answer.Problem)) {
                FProblem = answer.Problem;
                FDb.Disconnect();
                return false;
            }
            if (TransientFault(answer.Problem)) return false;
            if (answer.Problem.Ok()) Told(answer.End, next.Line);
            FWaiting.pop_front();
        }
        return true;
    }

    // A settlement or a line that the server would not take as it stands is
    // said once in the run, not asked again.
    void Told(StoreEnd end, const TJournalLine& line) {
        if (end == StoreEnd::Changed && !FChangedTold) {
            FChangedTold = true;
            Tell(ClaimChangedText(line));
        } else if (end == StoreEnd::Refused && !FRefusedTold) {
            FRefusedTold = true;
            Tell(LineRefusedText(line));
        }
    }

    // The claims of this desk that no run settled: an earlier run that ended
    // before it could. Its line in the journal tells the card's outcome; a run
    // that ended without one may have written the card. While the journal
    // cannot be read, a claim without a line is left as it is.
    void SettleLeftClaims() {
        std::vector<TJournalLine> claims;
        if (!OpenClaimsOfDesk(FDb, FDesk.Computer, FDesk.User, claims).Ok()) return;
        FLeftClaimsDue = false;
        std::set<AnsiString> events;
        for (const TJournalLine& claim : claims) {
            if (claim.Event.compare(0, FDesk.EventPrefix.size(), FDesk.EventPrefix) != 0) events.insert(claim.Event);
        }
        if (events.empty()) return;
        std::map<AnsiString, TJournalLine> lines;
        const bool complete = FindJournalLines(FDesk.Places, events, lines);
        for (const TJournalLine& claim : claims) {
            if (!events.count(claim.Event)) continue;
            const auto line = lines.find(claim.Event);
            if (line != lines.end() && LineOfClaim(line->second, claim)) {
                FWaiting.push_back({TRequest::Settle, claim, SettlementOf(line->second.Outcome), nullptr});
                FWaiting.push_back({TRequest::Store, line->second, ClaimSettlement::Released, nullptr});
            } else if (complete && !EventOfRunningProgram(claim.Event)) {
                FWaiting.push_back({TRequest::Settle, claim, ClaimSettlement::Unknown, nullptr});
            }
        }
        StoreWaiting();
    }

    // The window has closed: the claims whose answers it never took held no card.
    void Close() {
        for (const TAnsweredClaim& claim : FAnswered) {
            if (!claim.Taken->load()) {
                FWaiting.push_back({TRequest::Settle, claim.Claim, ClaimSettlement::Released, nullptr});
            }
        }
        if (!FWaiting.empty() && (FDb.Connected() || Connect())) StoreWaiting();
        FDb.Disconnect();
    }

    const std::wstring FConnectionString;
    const TJournalDesk FDesk;
    const TCardDatabase::TTell FTell;
    const std::shared_ptr<std::atomic<bool>> FOpen;
    TMailbox<TRequest> FRequests;  // handed over, not run yet

    // The thread's own.
    TOdbcConnection FDb;
    TOdbcStatus FProblem;                 // why the last connection failed or went
    bool FRoutinesChecked = false;
    bool FLeftClaimsDue = false;          // the connection has not yet settled an earlier run's claims
    bool FChangedTold = false;            // a settlement found its claim changed: said once
    bool FRefusedTold = false;            // a card line was refused: said once
    std::deque<TRequest> FWaiting;        // settlements and card lines not stored yet, in order
    std::deque<TAnsweredClaim> FAnswered; // claims made and not settled yet
};

TCardDatabase::~TCardDatabase() {
    Finish();
    Close();
}

void TCardDatabase::Open(const TJournalDesk& desk, TTell tell) {
    const TStoredText setting = ReadStoredText(Setting::CardDatabase);
    if (FThread || !setting.Present || (setting.Type == REG_SZ && setting.Text.empty())) return;
    FOpen = std::make_shared<std::atomic<bool>>(true);
    FThread = new TCardDatabaseThread(setting.Type == REG_SZ ? setting.Text : std::wstring(), desk, std::move(tell),
                                      FOpen);
}

void TCardDatabase::Claim(const TJournalLine& claim, TClaimDone done) {
    if (FThread) FThread->Add({TRequest::Claim, claim, ClaimSettlement::Released, std::move(done)});
}

void TCardDatabase::Release(const TJournalLine& claim) {
    if (FThread) FThread->Add({TRequest::Settle, claim, ClaimSettlement::Released, nullptr});
}

void TCardDatabase::Store(const TJournalLine& line) {
    if (FThread) FThread->Add({TRequest::Store, line, ClaimSettlement::Released, nullptr});
}

void TCardDatabase::Finish() {
    if (!FThread || FFinishedAt) return;
    FOpen->store(false);
    FThread->Terminate();
    FFinishedAt = GetTickCount64();
}

void TCardDatabase::Close() {
    if (!FThread) return;
    Finish();
    // Stuck on the network, the thread is left to end with the process: the
    // journal has every line, and the next connection settles from it.
    if (FThread->EndsWithin(FFinishedAt, ExitGraceMs)) delete FThread;
    FThread = nullptr;
    FFinishedAt = 0;
}
