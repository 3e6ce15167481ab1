// VeskPass.exe run as an administrator's script runs it: its input on a pipe,
// its exit code and messages, and the hash it leaves in the registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "settings/RawRegistry.h"
#include "settings/SetupPassword.h"

namespace {

// This test's own program name, so its key is its own.
const std::string Program = "veskpass_test";
const std::string ProgramKey = "SOFTWARE\\Zelvantrik\\" + Program;

// The result of one run. The exit code starts at a value that no test expects, so a program that
// never started can't pass for one that returned 0, 1 or 2.
struct Outcome {
    DWORD exitCode = 0xFFFFFFFF;
    std::string out, err;
};

// Turns an absolute path with forward slashes into one on drive Z:, so /build/a.exe becomes
// Z:\build\a.exe.
std::string WindowsPath(std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return "Z:" + path;
}

// Reads until a read fails or brings nothing. On a pipe that happens when the last handle to its
// write end is closed, so the caller must have closed its own copy first or this would wait
// forever.
std::string ReadAll(HANDLE pipe) {
    std::string text;
    char buffer[512];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    return text;
}

// Runs VeskPass.exe with arguments, gives it input on standard input and waits.
Outcome RunVeskPass(const std::string& arguments, const std::string& input) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
    EXPECT_TRUE(CreatePipe(&inRead, &inWrite, &inherit, 0));
    EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inherit, 0));
    EXPECT_TRUE(CreatePipe(&errRead, &errWrite, &inherit, 0));
    // The pipes were created with both ends inheritable, but the child should get just its three.
    // If it inherited inWrite too, it would hold its own input open and never see the end of it,
    // as the case with empty input needs.
    for (HANDLE ours : {inWrite, outRead, errRead}) SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    // The quotes keep a path with blanks together as the first argument. CreateProcessA takes the
    // command line through a non-const pointer, hence the string of its own.
    std::string command = "\"" + WindowsPath(VESKPASS_EXE) + "\" " + arguments;
    PROCESS_INFORMATION process{};
    Outcome outcome;
    const bool started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    EXPECT_TRUE(started) << command;
    // The child has its own copies by now. Keeping outWrite or errWrite open here would stop
    // ReadAll from ever seeing the end of the output.
    for (HANDLE theirs : {inRead, outWrite, errWrite}) CloseHandle(theirs);
    if (started) {
        DWORD written = 0;
        // The result is not checked, because the program may stop reading early: in the case with
        // 1 MiB of input it refuses the line and can exit while bytes are still unsent, which
        // makes this write fail.
        WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
        // Closing the write end is what tells the program that its input is over.
        CloseHandle(inWrite);
        outcome.out = ReadAll(outRead);
        outcome.err = ReadAll(errRead);
        // The exit code is fetched after this wait, since a process that still runs reports
        // STILL_ACTIVE instead of a code of its own.
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
        GetExitCodeProcess(process.hProcess, &outcome.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    } else {
        CloseHandle(inWrite);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return outcome;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class VeskPass : public ::testing::Test {
protected:
    // Cleared before the test as well as after it, so a key left by an interrupted run can't make
    // a password match.
    void SetUp() override { DeleteKeyTree(ProgramKey); }
    void TearDown() override { DeleteKeyTree(ProgramKey); }
};

TEST_F(VeskPass, StoresTheHashOfAnAcceptedPassword) {
    struct Case {
        const char* arguments;
        std::string input;
        std::string password;  // what opens Setup afterwards
    };
    // The cases share one key and are not cleared in between. Each has a different password, so a
    // match proves that this run replaced the hash of the one before. They also show that blanks
    // around the word and a CR LF are dropped and that small letters match as capitals.
    const Case cases[] = {
        {"--program veskpass_test --stdin", "sparrow\n", "SPARROW"},
        {"--stdin --program veskpass_test", "  Finches \r\n", "FINCHES"},
        {"--program veskpass_test --stdin", "PUFFINS", "PUFFINS"},  // the last line needs no line end
        // Without --stdin it asks twice; not on a console, what it reads is not shown anyway.
        {"--program veskpass_test", "gannets\nGANNETS \n", "GANNETS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome o = RunVeskPass(c.arguments, c.input);
        EXPECT_EQ(o.exitCode, 0u) << o.err;
        EXPECT_TRUE(MatchesSetupPassword(Program, c.password));
        for (const RawValue& v : ValuesBelow(ProgramKey)) {
            EXPECT_FALSE(Contains(v.data, c.password)) << "the password itself is never stored";
        }
    }
    // The prompts are expected on stderr and the place of the stored hash on stdout. This run
    // stores GANNETS again, which the check after the next run relies on.
    const Outcome asked = RunVeskPass("--program veskpass_test", "gannets\ngannets\n");
    EXPECT_TRUE(Contains(asked.err, "New setup password: ")) << asked.err;
    EXPECT_TRUE(Contains(asked.err, "Type it again: ")) << asked.err;
    EXPECT_TRUE(Contains(asked.out, "HKLM\\SOFTWARE\\Zelvantrik\\veskpass_test\\Password")) << asked.out;
    // A second program name must get a key of its own and leave the first one's password alone.
    // That key lies beside ProgramKey, not below it, so the fixture doesn't remove it and the test
    // deletes it itself.
    EXPECT_EQ(RunVeskPass("--program veskpass_test_other --stdin", "puffins\n").exitCode, 0u);
    EXPECT_TRUE(MatchesSetupPassword(Program + "_other", "PUFFINS")) << "--program names the key";
    EXPECT_TRUE(MatchesSetupPassword(Program, "GANNETS"));
    DeleteKeyTree(ProgramKey + "_other");
}

TEST_F(VeskPass, RefusesWhatIsNotSevenLettersAndKeepsThePasswordBefore) {
    // Each refusal below is checked against this password, so the loop would mean nothing if it
    // had not been stored.
    ASSERT_EQ(StoreSetupPassword(Program, "SPARROW"), ERROR_SUCCESS);
    struct Case {
        const char* arguments;
        std::string input;
        const char* says;
    };
    // The near misses have six letters, eight letters, a blank inside and a digit. An empty line
    // counts as a wrong password, while no input at all gets its own message. Trimmed, "sparrow"
    // with 300 blanks would be a good password, so its refusal shows that the length limit comes
    // before trimming.
    const Case cases[] = {
        {"--program veskpass_test --stdin", "sparro\n", "exactly seven letters A to Z"},
        {"--program veskpass_test --stdin", "sparrows\n", "exactly seven letters A to Z"},
        {"--program veskpass_test --stdin", "spar ow\n", "exactly seven letters A to Z"},
        {"--program veskpass_test --stdin", "sparr0w\n", "exactly seven letters A to Z"},
        {"--program veskpass_test --stdin", "\n", "exactly seven letters A to Z"},
        {"--program veskpass_test --stdin", "", "no password on standard input"},
        // Only a short line is read: past 256 bytes it is refused, whatever follows.
        {"--program veskpass_test --stdin", "sparrow" + std::string(300, ' ') + "\n", "exactly seven letters A to Z"},
        {"--program veskpass_test --stdin", std::string(1 << 20, 'a'), "exactly seven letters A to Z"},
        {"--program veskpass_test", "finches\nfinchez\n", "the two entries differ"},
        {"--program veskpass_test", "finches\n", "no password was entered"},
        {"--program veskpass_test --bogus", "finches\n", "usage: VeskPass.exe [--program NAME] [--stdin]"},
        {"--stdin --program", "finches\n", "usage:"},
        {"--stdin --program veskpass_test\\x", "finches\n", "usage:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arguments) + " / " + c.input);
        const Outcome o = RunVeskPass(c.arguments, c.input);
        // A refused password and a wrong command line both give 1; a failure to store gives 2, as
        // the next test shows.
        EXPECT_EQ(o.exitCode, 1u);
        EXPECT_TRUE(Contains(o.err, c.says)) << o.err;
        EXPECT_TRUE(MatchesSetupPassword(Program, "SPARROW"));
    }
}

TEST_F(VeskPass, AKeyItMayNotWriteGivesTheSystemsErrorAndExitCode2) {
    ASSERT_EQ(StoreSetupPassword(Program, "SPARROW"), ERROR_SUCCESS);
    // Denies writing on the subkey that holds the hash. Reading must still work, as the last check
    // of this test matches the old password against it.
    DenyWriteAccess(ProgramKey + "\\Password");
    const Outcome o = RunVeskPass("--program veskpass_test --stdin", "finches\n");
    EXPECT_EQ(o.exitCode, 2u);
    char systemText[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED, 0,
                   systemText, sizeof systemText, nullptr);
    // The expected text is asked from the system, so the test holds in whatever language Windows
    // gives it. Such texts end in a line break, which is cut off below before comparing.
    std::string expected = systemText;
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
    EXPECT_TRUE(Contains(o.err, "cannot store the setup password under HKLM\\SOFTWARE\\Zelvantrik\\veskpass_test: " +
                                    expected))
        << o.err;
    EXPECT_TRUE(MatchesSetupPassword(Program, "SPARROW"));
}

}  // namespace
