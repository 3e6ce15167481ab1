// Proves the test rig: a null-modem pair of COM ports under Wine carries bytes
// both ways, one byte per read; the line that hangs up carries bytes, hangs up
// when its device leaves and comes back for the next device; and message boxes
// are seen and dismissed.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "support/MessageBoxWatcher.h"
#include "support/ScriptedDevice.h"
#include "vcl/Dialogs.h"

namespace {

HANDLE OpenPort(const char* name, DWORD readTimeoutMs) {
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h, &dcb);
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    SetCommState(h, &dcb);
    COMMTIMEOUTS t{0, 0, readTimeoutMs, 10, 10};
    SetCommTimeouts(h, &t);
    // The pair is shared with earlier tests: start from an empty line.
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return h;
}

std::string ReadBytes(HANDLE h, size_t count) {
    std::string got;
    for (int tries = 0; got.size() < count && tries < 100; ++tries) {
        char c;
        DWORD n = 0;
        if (ReadFile(h, &c, 1, &n, nullptr) && n == 1) got += c;
    }
    return got;
}

TEST(Rig, NullModemPairCarriesBytesBothWays) {
    HANDLE program = OpenPort("COM5", 50);
    ASSERT_NE(program, INVALID_HANDLE_VALUE);
    HANDLE device = OpenPort("COM6", 50);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);

    DWORD n = 0;
    ASSERT_TRUE(WriteFile(program, "\x1b" "e", 2, &n, nullptr));
    EXPECT_EQ(ReadBytes(device, 2), "\x1b" "e");
    ASSERT_TRUE(WriteFile(device, "\x1b" "y", 2, &n, nullptr));
    EXPECT_EQ(ReadBytes(program, 2), "\x1b" "y");

    // Silence: a one-byte read comes back empty after its timeout.
    char c;
    n = 7;
    EXPECT_TRUE(ReadFile(program, &c, 1, &n, nullptr));
    EXPECT_EQ(n, 0u);

    CloseHandle(device);
    CloseHandle(program);
}

// As an unplugged adapter or a far end that hangs up: writes fail, and the
// port's status can no longer be read.
bool HungUp(HANDLE port) {
    DWORD written = 0, errors = 0;
    return !WriteFile(port, "x", 1, &written, nullptr) && !ClearCommError(port, &errors, nullptr);
}

TEST(Rig, LineThatHangsUpDoesSoWhenItsDeviceLeavesAndIsThereForTheNext) {
    const std::string port = std::string("\\\\.\\") + ScriptedDevice::HangUpPort;
    for (int line = 0; line < 3; ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        ScriptedDevice device{ScriptedDevice::HangUpLine{}};
        ASSERT_TRUE(device.IsOpen()) << "no line that hangs up in this session";
        HANDLE program = OpenPort(port.c_str(), 50);
        ASSERT_NE(program, INVALID_HANDLE_VALUE);
        device.Run({ScriptedDevice::Expect("\x1b" "e"), ScriptedDevice::Send("\x1b" "y")});
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(program, "\x1b" "e", 2, &n, nullptr));
        EXPECT_EQ(ReadBytes(program, 2), "\x1b" "y");
        EXPECT_EQ(device.Finish(), "");
        EXPECT_FALSE(HungUp(program));

        device.Run({ScriptedDevice::HangUp()});
        EXPECT_EQ(device.Finish(), "");
        const ULONGLONG deadline = GetTickCount64() + 5000;
        while (!HungUp(program) && GetTickCount64() < deadline) Sleep(10);
        EXPECT_TRUE(HungUp(program));
        char c;
        n = 7;
        EXPECT_TRUE(!ReadFile(program, &c, 1, &n, nullptr) || n == 0) << "nothing comes from a line that is gone";
        CloseHandle(program);
    }
}

TEST(Rig, WatcherRecordsAndDismissesMessageBoxes) {
    MessageBoxWatcher watcher;
    ShowMessage("first");
    ShowMessage("second \x1b" "y");
    auto texts = watcher.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "first");
    EXPECT_EQ(texts[1], "second \x1b" "y");
    EXPECT_EQ(watcher.Messages()[0].caption, "rig_test");
}

}  // namespace
