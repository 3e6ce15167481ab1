#include "journal/FolderRule.h"

#include <algorithm>
#include <cwctype>

namespace {

// Names that Windows takes for a device in any folder, with any extension.
bool IsDeviceName(std::wstring name) {
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && name.back() == L' ') name.pop_back();
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
    if (name == L"CON" || name == L"PRN" || name == L"AUX" || name == L"NUL" || name == L"CONIN$" ||
        name == L"CONOUT$") {
        return true;
    }
    return name.size() == 4 && (name.compare(0, 3, L"COM") == 0 || name.compare(0, 3, L"LPT") == 0) &&
           std::iswdigit(name[3]);
}

// The folders below the root, each a name of its own: none empty but a
// trailing one, none that steps up or stays (.. and .), none a device.
bool AreFolderNames(const std::wstring& path, size_t from) {
    while (from < path.size()) {
        const size_t end = std::min(path.find(L'\\', from), path.size());
        const std::wstring name = path.substr(from, end - from);
        if (name.empty() ? end != path.size() - 1 : name == L"." || name == L".." || IsDeviceName(name)) {
            return false;
        }
        from = end + 1;
    }
    return true;
}

// Where the folders below the root begin: after "D:\" or "\\server\share\";
// npos for any other beginning ("D:folder", "\folder", "folder", "\\.\", "\\?\").
size_t RootEnd(const std::wstring& path) {
    if (path.size() >= 3 && std::iswalpha(path[0]) && path[0] < 0x80 && path[1] == L':' && path[2] == L'\\') {
        return 3;
    }
    if (path.compare(0, 2, L"\\\\") != 0) return std::wstring::npos;
    const size_t share = path.find(L'\\', 2);
    if (share == std::wstring::npos || share == 2) return std::wstring::npos;
    const std::wstring server = path.substr(2, share - 2);
    if (server == L"." || server == L"?") return std::wstring::npos;
    const size_t end = std::min(path.find(L'\\', share + 1), path.size());
    return end == share + 1 ? std::wstring::npos : end + 1;
}

}  // namespace

bool IsJournalFolderPath(const std::wstring& path) {
    // A colon past the drive's would name a stream or a device; a slash would
    // open another way to write the same roots (//./ is a device path).
    for (size_t i = 0; i < path.size(); ++i) {
        const wchar_t c = path[i];
        if (c < 0x20 || std::wstring(L"*?<>|\"/").find(c) != std::wstring::npos || (c == L':' && i != 1)) {
            return false;
        }
    }
    const size_t root = RootEnd(path);
    return root != std::wstring::npos && AreFolderNames(path, root);
}
