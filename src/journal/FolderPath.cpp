/*
 * Makes a folder path from the top down: each call tests its folder, has the one above made first,
 * then makes its own.
 */
#include "journal/FolderPath.h"

namespace {

// The length of the part of a path that cannot be made: "C:\" or "\\server\share\".
size_t RootLength(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':') return 3;
    if (path.compare(0, 2, L"\\\\") != 0) return 0;
    const size_t share = path.find(L'\\', 2);
    if (share == std::wstring::npos) return path.size();
    const size_t end = path.find(L'\\', share + 1);
    return end == std::wstring::npos ? path.size() : end + 1;
}

}  // namespace

DWORD CreateFolderPath(const std::wstring& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_SUCCESS : ERROR_DIRECTORY;
    }
    const size_t cut = folder.find_last_of(L'\\');
    // Stops at the root: "D:\A\B" cuts at 4 and recurses, "D:\A" cuts at 2, below root length 3.
    if (cut != std::wstring::npos && cut >= RootLength(folder)) {
        if (const DWORD error = CreateFolderPath(folder.substr(0, cut))) return error;
    }
    // Another process may make the folder after the test above; that counts as success.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
    return ERROR_SUCCESS;
}
