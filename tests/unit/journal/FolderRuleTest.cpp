// Which texts may name the journal's folder: absolute local folders and shares,
// nothing relative to the current folder or drive, no device, no stream.
#include <gtest/gtest.h>

#include "journal/FolderRule.h"

namespace {

struct FolderCase {
    const wchar_t* path;
    bool allowed;
    const char* why;
};

TEST(IsJournalFolderPath, AbsoluteLocalFoldersAndSharesOnly) {
    const FolderCase cases[] = {
        {L"D:\\Journals", true, "a local folder"},
        {L"d:\\Journals\\Desk 7\\", true, "a trailing backslash"},
        {L"C:\\", true, "a drive's root"},
        {L"\\\\server\\journals", true, "a share"},
        {L"\\\\server\\journals\\desks\\", true, "a folder on a share"},
        {L"C:\\Journ\u00E4le", true, "any letter in a name"},
        {L"C:\\COM10\\nullable.d", true, "names that only begin like a device's"},
        {L"", false, "empty"},
        {L"journals", false, "relative to the current folder"},
        {L"..\\journals", false, "relative, upwards"},
        {L"\\journals", false, "relative to the current drive"},
        {L"C:journals", false, "relative to drive C's current folder"},
        {L"C:", false, "drive C's current folder"},
        {L"%ProgramData%\\x", false, "relative, whatever the environment says"},
        {L"C:\\ProgramData\\..\\Users\\op", false, "a step up"},
        {L"C:\\.\\journals", false, "a step that stays"},
        {L"C:\\a\\\\b", false, "an empty name"},
        {L"\\\\.\\COM1", false, "a device"},
        {L"\\\\?\\C:\\journals", false, "the long-path namespace"},
        {L"\\\\?\\UNC\\server\\share", false, "the long-path namespace of shares"},
        {L"//./PhysicalDrive0", false, "a device, with slashes"},
        {L"C:/journals", false, "slashes"},
        {L"C:\\journals\\NUL", false, "the null device"},
        {L"C:\\journals\\con.csv", false, "the console, with an extension"},
        {L"C:\\LPT1 \\x", false, "a printer, with a space"},
        {L"C:\\journals:stream", false, "a stream"},
        {L"\\\\server", false, "a server without a share"},
        {L"\\\\server\\", false, "an empty share"},
        {L"\\\\\\share", false, "an empty server"},
        {L"C:\\jour*", false, "a wildcard"},
        {L"C:\\a|b", false, "a pipe"},
        {L"C:\\a\tb", false, "a control character"},
        {L"1:\\journals", false, "no drive letter"},
    };
    for (const FolderCase& c : cases) EXPECT_EQ(IsJournalFolderPath(c.path), c.allowed) << c.why;
}

}  // namespace
