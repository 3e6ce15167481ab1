#include "device/Comm.h"

#include "device/LinkQueue.h"
#include "device/Port.h"
#include "device/Tvesk.h"

TLink::TLink() : FPort(std::make_unique<TPort>()), FQueue(std::make_shared<TLinkQueue>()) {}

TLink::~TLink() { Close(); }

bool TLink::Open(const AnsiString& port, const AnsiString& baudText) {
    if (FThread) return FPort->IsOpen();
    FPortName = port;
    FOpenFailure = FPort->Open(port, baudText);
    FQueue->Reset();
    FThread = new TVesk(*FPort, *FQueue);
    return FOpenFailure.empty();
}

void TLink::Send(TCommand command) {
    if (!FThread) {
        // Never opened, or closed: the completion still runs, as every command's does.
        TThread::Queue([done = std::move(command.Done)] {
            if (done) done({AnswerEnd::Closed, AnsiString(), true});
        });
        return;
    }
    FQueue->Push(std::move(command));
}

void TLink::Cancel() {
    if (FThread) FQueue->Cancel();
}

void TLink::Close() {
    if (!FThread) return;
    FQueue->Close();
    // Bounded: the thread ends the command under way within its close grace.
    FThread->WaitFor();
    delete FThread;
    FThread = nullptr;
    FPort->Close();
    // Sent by a completion that ran while the thread ended, after it had ended the rest.
    FQueue->EndLeft();
    FQueue->RunReady(true);
}

bool TLink::Idle() const { return FQueue->Idle(); }
