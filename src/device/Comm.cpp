#include "device/Comm.h"

#include "device/LinkQueue.h"
#include "device/Port.h"
#include "device/Tvesk.h"
#include "vcl/Dialogs.h"

namespace {

// The link: its port, its queue and its thread. The queue lives as long as the
// program, so a completion that the GUI thread is still to be told of never
// finds it gone. GUI thread only, but for what the queue guards and the port,
// which the thread alone uses while it runs.
struct TLink {
    AnsiString PortName;
    TPort Port;
    TLinkQueue Queue;
    TVesk* Thread = nullptr;
};

TLink& Link() {
    static TLink link;
    return link;
}

}  // namespace

bool OpenComm(const AnsiString& port, const AnsiString& baudText) {
    TLink& link = Link();
    if (link.Thread) return link.Port.IsOpen();
    link.PortName = port;
    const AnsiString failure = link.Port.Open(port, baudText);
    if (!failure.empty()) ShowMessage(failure);
    link.Queue.Reset();
    link.Thread = new TVesk(link.Port, link.Queue);
    return failure.empty();
}

const AnsiString& PortName() { return Link().PortName; }

void SendCommand(TCommand command) {
    TLink& link = Link();
    if (!link.Thread) {
        // Never opened, or closed: the completion still runs, as every command's does.
        TThread::Queue([done = std::move(command.Done)] {
            if (done) done({AnswerEnd::Closed, AnsiString(), true});
        });
        return;
    }
    link.Queue.Push(std::move(command));
}

void CancelCommand() {
    if (Link().Thread) Link().Queue.Cancel();
}

void CloseComm() {
    TLink& link = Link();
    if (!link.Thread) return;
    link.Queue.Close();
    // Bounded: the thread ends the command under way within its close grace.
    link.Thread->WaitFor();
    delete link.Thread;
    link.Thread = nullptr;
    link.Port.Close();
    // Sent by a completion that ran while the thread ended, after it had ended the rest.
    link.Queue.EndLeft();
    link.Queue.RunReady(true);
}

bool CommOpen() { return Link().Thread != nullptr; }

bool CommIdle() { return Link().Queue.Idle(); }
