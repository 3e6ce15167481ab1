#include "vcl/Thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// One routine handed to the GUI thread; lives on the stack of the thread that
// waits in Synchronize until done is set.
struct SyncRequest {
    const std::function<void()>* routine;
    std::exception_ptr error;  // guard: syncLock
    bool done = false;         // guard: syncLock
};

const UINT WM_SYNCHRONIZE = WM_APP + 0x5E;

std::mutex syncLock;                  // guards syncQueue and the requests' done/error
std::condition_variable syncDone;     // notified under syncLock when a request is done
std::deque<SyncRequest*> syncQueue;   // guard: syncLock
std::deque<std::function<void()>> asyncQueue;  // guard: syncLock; routines nobody waits for
// Set while syncQueue may hold requests, so WaitFor can wake on it without
// dispatching messages; reset under syncLock once the queue is found empty.
HANDLE syncEvent = nullptr;           // written once by InitSynchronize
HWND syncWindow = nullptr;            // written once by InitSynchronize
std::atomic<DWORD> guiThreadId{0};    // written once by InitSynchronize
std::once_flag syncInit;

LRESULT CALLBACK SyncWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYNCHRONIZE) {
        CheckSynchronize();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void CreateSyncWindow() {
    WNDCLASSA cls{};
    cls.lpfnWndProc = SyncWindowProc;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.lpszClassName = "VeskSynchronize";
    RegisterClassA(&cls);
    // A window, not the thread's queue: thread messages are lost in modal loops
    // such as a message box, window messages are dispatched there too.
    syncWindow = CreateWindowExA(0, cls.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 cls.hInstance, nullptr);
}

SyncRequest* TakeRequest() {
    std::lock_guard<std::mutex> lock(syncLock);
    if (syncQueue.empty()) {
        if (asyncQueue.empty()) ResetEvent(syncEvent);
        return nullptr;
    }
    SyncRequest* request = syncQueue.front();
    syncQueue.pop_front();
    return request;
}

bool TakeQueued(std::function<void()>& routine) {
    std::lock_guard<std::mutex> lock(syncLock);
    if (asyncQueue.empty()) {
        if (syncQueue.empty()) ResetEvent(syncEvent);
        return false;
    }
    routine = std::move(asyncQueue.front());
    asyncQueue.pop_front();
    return true;
}

bool OnGuiThread() { return GetCurrentThreadId() == guiThreadId.load(); }

}  // namespace

void InitSynchronize() {
    std::call_once(syncInit, [] {
        syncEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        CreateSyncWindow();
        // Without them no thread could ever hand work to the GUI thread.
        if (!syncEvent || !syncWindow) {
            throw Exception("Cannot set up Synchronize: error " + std::to_string(GetLastError()));
        }
        guiThreadId.store(GetCurrentThreadId());
    });
}

bool CheckSynchronize() {
    if (!OnGuiThread()) return false;
    bool ran = false;
    // One at a time: a routine that handles messages itself runs the next ones there.
    while (SyncRequest* request = TakeRequest()) {
        std::exception_ptr error;
        try {
            (*request->routine)();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(syncLock);
        request->error = error;
        request->done = true;
        // Notified under the lock: the waiter cannot free the request before we let go.
        syncDone.notify_all();
        ran = true;
    }
    std::function<void()> queued;
    while (TakeQueued(queued)) {
        queued();
        ran = true;
    }
    return ran;
}

TThread::TThread(bool createSuspended) : FSuspended(true) {
    InitSynchronize();
    FHandle = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &FThreadID);
    if (!FHandle) throw Exception("Thread creation error: " + std::to_string(GetLastError()));
    if (!createSuspended) Start();
}

TThread::~TThread() {
    TerminateAndWait();
    CloseHandle(FHandle);
}

void TThread::TerminateAndWait() {
    if (FFinished.load() || GetCurrentThreadId() == FThreadID) return;
    Terminate();
    Start();
    WaitFor();
}

void TThread::Start() {
    if (!FSuspended) return;
    FSuspended = false;
    ResumeThread(FHandle);
}

void TThread::Terminate() {
    FTerminated.store(true);
    TerminatedSet();
}

void TThread::WaitFor() {
    if (!OnGuiThread()) {
        WaitForSingleObject(FHandle, INFINITE);
        return;
    }
    HANDLE handles[] = {FHandle, syncEvent};
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(2, handles, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woken == WAIT_OBJECT_0 + 1) {
            CheckSynchronize();
        } else if (woken == WAIT_OBJECT_0 + 2) {
            // Lets messages sent from other threads through; posted ones stay queued.
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        } else {
            return;  // the thread has ended (or the wait itself failed)
        }
    }
}

void TThread::Synchronize(const std::function<void()>& routine) {
    if (OnGuiThread()) {
        routine();
        return;
    }
    SyncRequest request{&routine, nullptr, false};
    std::unique_lock<std::mutex> lock(syncLock);
    syncQueue.push_back(&request);
    SetEvent(syncEvent);
    PostMessageA(syncWindow, WM_SYNCHRONIZE, 0, 0);
    syncDone.wait(lock, [&] { return request.done; });
    lock.unlock();
    if (request.error) std::rethrow_exception(request.error);
}

void TThread::Queue(std::function<void()> routine) {
    std::lock_guard<std::mutex> lock(syncLock);
    asyncQueue.push_back(std::move(routine));
    SetEvent(syncEvent);
    PostMessageA(syncWindow, WM_SYNCHRONIZE, 0, 0);
}

DWORD WINAPI TThread::ThreadProc(LPVOID parameter) {
    auto* self = static_cast<TThread*>(parameter);
    try {
        if (!self->Terminated()) self->Execute();
    } catch (...) {
        self->FFatalException = std::current_exception();
    }
    bool freeSelf = self->FFreeOnTerminate.load();
    self->FFinished.store(true);
    if (freeSelf) delete self;
    return 0;
}

bool TThread::EndsWithin(ULONGLONG since, DWORD graceMs) const {
    const ULONGLONG waited = GetTickCount64() - since;
    const DWORD left = waited >= graceMs ? 0 : static_cast<DWORD>(graceMs - waited);
    return WaitForSingleObject(FHandle, left) == WAIT_OBJECT_0;
}
