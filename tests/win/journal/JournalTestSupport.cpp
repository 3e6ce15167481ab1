#include "JournalTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "journal/JournalLine.h"
#include "settings/Settings.h"
#include "vcl/VclTestSupport.h"

namespace journaltest {

std::string FileBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

void RemovePath(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") RemovePath(path + L"\\" + name);
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

std::wstring FreshFolder(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"vesk-" + name;
    RemovePath(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::vector<Record> CsvRecords(const std::string& text) {
    std::vector<Record> records;
    Record record;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    EXPECT_TRUE(record.empty() && field.empty() && !quoted) << "the text ends inside a record";
    return records;
}

std::vector<Record> JournalRecords(const std::wstring& path) {
    const std::string bytes = FileBytes(path);
    const std::string start = JournalFileStart;
    if (bytes.compare(0, start.size(), start) != 0) {
        ADD_FAILURE() << "the journal does not begin with its header: " << bytes.substr(0, 100);
        return {};
    }
    return CsvRecords(bytes.substr(start.size()));
}

HeldLock::HeldLock(const std::wstring& path, DWORD offsetHigh)
    : file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr)) {
    at.OffsetHigh = offsetHigh;
    held = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

HeldLock::~HeldLock() {
    if (held) UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
}

std::wstring Environment(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD size = GetEnvironmentVariableW(name, value, 32768);
    return std::wstring(value, size);
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

namespace {

void CheckDesk(const Record& r) {
    EXPECT_TRUE(std::regex_match(r[0], std::regex("[0-9A-F]{16}-[0-9A-F]+-[0-9]+"))) << r[0];
    EXPECT_TRUE(std::regex_match(r[1], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << r[1];
    EXPECT_EQ(r[2], Narrow(Environment(L"COMPUTERNAME")));
    EXPECT_EQ(r[3], Narrow(Environment(L"USERDOMAIN") + L"\\" + Environment(L"USERNAME")));
    EXPECT_EQ(r[4], "1.1.0");
}

}  // namespace

ProgramJournal::ProgramJournal() {
    const std::wstring program = L"\\Zelvantrik\\" + Wide(GetExeBaseName());
    journal = Environment(L"ProgramData") + program + L"\\cards-" + Environment(L"COMPUTERNAME") + L".csv";
    pending = Environment(L"LOCALAPPDATA") + program + L"\\cards-pending.csv";
    RemovePath(journal);
    RemovePath(pending);
}

ProgramJournal::~ProgramJournal() {
    RemovePath(journal);
    RemovePath(pending);
}

std::vector<CardColumns> ProgramJournal::CardsWhen(size_t count) {
    EXPECT_TRUE(PumpUntil([&] { return CsvRecords(FileBytes(journal)).size() >= count + 1; }, 10000));
    return Cards();
}

std::vector<CardColumns> ProgramJournal::Cards() {
    std::vector<CardColumns> cards;
    if (!FileExists(journal)) return cards;
    std::set<std::string> events;
    for (const Record& r : JournalRecords(journal)) {
        EXPECT_EQ(r.size(), 11u);
        if (r.size() != 11) continue;
        CheckDesk(r);
        EXPECT_TRUE(events.insert(r[0]).second) << "event ids are unique: " << r[0];
        cards.emplace_back(r.begin() + 5, r.end());
    }
    return cards;
}

}  // namespace journaltest
