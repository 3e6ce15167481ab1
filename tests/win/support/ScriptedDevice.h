#pragma once
// The reader/writer's side of a null-modem pair, or of the line that hangs up,
// scripted byte for byte: a test gives a list of steps (expect bytes, send
// bytes or bursts, pause, stay silent, run an action, hang up, or serve as a
// device of the test's own making) that a thread of the device plays with
// exact timing while the code under test runs. Every byte received is recorded.
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedDevice {
public:
    // The device's side of the line, as a Serve step hands it over.
    class Line {
    public:
        // One byte within the device's short read; false when none came.
        bool Read(char& byte) { return device_.ReadByte(byte); }
        void Write(const std::string& bytes) { device_.Write(bytes); }
        // Finish gave up on the script: the step is to end.
        bool Aborted() const { return WaitForSingleObject(device_.abort_, 0) == WAIT_OBJECT_0; }

    private:
        friend class ScriptedDevice;
        explicit Line(ScriptedDevice& device) : device_(device) {}
        ScriptedDevice& device_;
    };
    using Server = std::function<std::string(Line&)>;

    struct Step {
        enum class Kind { Expect, Send, Pause, Silence, Listen, AnswerChecks, Do, Serve, HangUp } kind;
        std::vector<std::string> bursts;  // Expect: one entry; Send: the bursts
        DWORD ms = 0;                     // Expect: timeout; Send: gap; Pause, Silence, Listen: length
        std::function<void()> action;     // Do
        Server serve;                     // Serve
    };
    // Waits until bytes.size() bytes came; fails unless they are exactly bytes.
    static Step Expect(std::string bytes, DWORD timeoutMs = 5000);
    // One write of bytes.
    static Step Send(std::string bytes);
    // One write per burst, gapMs between them.
    static Step SendBursts(std::vector<std::string> bursts, DWORD gapMs);
    // Neither reads nor writes for ms: what the program sends stays queued.
    static Step Pause(DWORD ms);
    // Reads for ms; any byte that comes is a failure.
    static Step Silence(DWORD ms);
    // Reads for ms, taking whatever comes (see Received).
    static Step Listen(DWORD ms);
    // Listen, answering each communications check (ESC e) that comes as a good
    // device does (ESC y): for races whose bytes on the line are not known ahead.
    static Step AnswerChecks(DWORD ms);
    // Runs action on the device's thread (marks a time, waits for a signal).
    static Step Do(std::function<void()> action);
    // Hands the line to serve, which reads and answers as it likes until it
    // returns (a device that reacts to what it hears, where a script cannot say
    // in advance what comes); it returns what went wrong, empty when nothing did.
    static Step Serve(Server serve);
    // Hangs the line up: the program's side of it is gone for good. Only the
    // line that hangs up can; the device neither reads nor sends after it.
    static Step HangUp();

    // Opens the port (the far end of the program's port) and throws away what
    // an earlier user left in it.
    explicit ScriptedDevice(const char* port = "COM6");
    // The line that hangs up (HangUpPort, see scripts/lib/wine.sh): the device
    // is the far end of a TCP connection to the session's socat, which makes the
    // port's pty for that connection. Waits until the port is there.
    struct HangUpLine {};
    static const char* const HangUpPort;
    explicit ScriptedDevice(HangUpLine);
    ~ScriptedDevice();
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    bool IsOpen() const { return port_ != INVALID_HANDLE_VALUE || socket_ != NoSocket; }
    // Starts playing script; the previous one must have been finished.
    void Run(std::vector<Step> script);
    // Waits for the script to end (aborting it after timeoutMs); returns an
    // empty text when every step held, otherwise what went wrong first.
    std::string Finish(DWORD timeoutMs = 30000);
    // Every byte read so far, over all scripts.
    std::string Received() const;

    // Bytes as text for failure messages: printable ones as they are, others in hex.
    static std::string Printable(const std::string& bytes);

private:
    void Play(const std::vector<Step>& script);
    std::string PlayStep(const Step& step);
    std::string ExpectBytes(const std::string& bytes, DWORD timeoutMs);
    // Reads for ms; returns what came. Answers each ESC e with ESC y if asked.
    std::string ReadFor(DWORD ms, bool answerChecks = false);
    bool ReadByte(char& byte);
    void Write(const std::string& bytes);
    void DrainQuietly();

    void Close();

    static const UINT_PTR NoSocket = ~UINT_PTR(0);  // INVALID_SOCKET, without winsock2.h here
    // The line: a port, or a connection's socket (a SOCKET). The player
    // thread's while a script runs, the owner's otherwise.
    HANDLE port_ = INVALID_HANDLE_VALUE;
    UINT_PTR socket_ = NoSocket;
    HANDLE abort_;  // manual-reset: set by Finish on timeout
    HANDLE done_;   // manual-reset: set when a script ends
    mutable std::mutex mutex_;  // guards received_ and failure_
    std::string received_;
    std::string failure_;
    std::thread player_;
};
