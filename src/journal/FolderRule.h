#pragma once
// Which text may name the journal's folder: an absolute local folder (D:\Journals)
// or a share (\\server\share\folder), nothing that Windows would take relative
// to the current folder or drive, and no device. Portable: no Win32.
#include <string>

bool IsJournalFolderPath(const std::wstring& path);
