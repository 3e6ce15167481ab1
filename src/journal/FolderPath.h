#pragma once
// Making a folder together with the folders above it that are missing.
#include <windows.h>

#include <string>

// Makes folder and every folder above it that is missing. ERROR_SUCCESS, or the
// error of the first one that cannot be made (a drive that is not there, no rights).
DWORD CreateFolderPath(const std::wstring& folder);
