// The packages' custom actions. CheckFleetProperties, immediate and before
// anything is installed, ends the installation with a clear error for the first
// given property whose value the program could not use, and hands the given
// values on. WriteFleetSettings, deferred and in the system's context (the
// operator installing may not write the local-machine hive), makes the card
// journal's default folder and a given local one with their rights, writes the
// values and creates the settings that do not exist yet. Both run at install,
// repair and upgrade, never at removal.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>

#include "FleetProperties.h"
#include "FleetSettings.h"
#include "JournalFolderRights.h"

namespace {

// The deferred action reads its data from the property named after it.
const char* const WriteActionName = "WriteFleetSettings";

std::string Property(MSIHANDLE install, const char* name) {
    DWORD size = 0;
    char empty[1] = "";
    if (MsiGetPropertyA(install, name, empty, &size) != ERROR_MORE_DATA) return "";
    std::string value(size + 1, '\0');
    size = static_cast<DWORD>(value.size());
    MsiGetPropertyA(install, name, &value[0], &size);
    value.resize(size);
    return value;
}

// The installer reads a message as a template: brackets in a value given on the
// command line must stand for themselves.
std::string Literal(const std::string& text) {
    std::string literal;
    for (char c : text) {
        if (c == '[' || c == ']') {
            literal += std::string("[\\") + c + "]";
        } else {
            literal += c;
        }
    }
    return literal;
}

// Shown by the installer's user interface, written to its log in silent mode.
void ReportError(MSIHANDLE install, const std::string& text) {
    PMSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringA(record, 0, Literal(text).c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_ERROR, record);
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckFleetProperties(MSIHANDLE install) {
    GivenProperties given;
    for (int i = 0; i < FleetPropertyCount; ++i) {
        const FleetProperty& p = FleetProperties[i];
        std::string value = Property(install, p.property);
        if (value.empty()) continue;  // not given: the stored setting stays as it is
        std::string refusal = CheckFleetProperty(p, value);
        if (!refusal.empty()) {
            ReportError(install, refusal + " Nothing was installed.");
            return ERROR_INSTALL_FAILURE;
        }
        given[p.property] = value;
    }
    return MsiSetPropertyA(install, WriteActionName, EncodeGivenProperties(given).c_str());
}

extern "C" __declspec(dllexport) UINT __stdcall WriteFleetSettings(MSIHANDLE install) {
    const GivenProperties given = DecodeGivenProperties(Property(install, "CustomActionData"));
    const auto journalFolder = given.find("JOURNALFOLDER");
    // The folders first: a refused one leaves the settings as they were.
    std::string failure = MakeJournalFolder();
    if (failure.empty() && journalFolder != given.end()) failure = MakeGivenJournalFolder(journalFolder->second);
    if (failure.empty()) failure = WriteFleetSettings(given);
    if (failure.empty()) return ERROR_SUCCESS;
    ReportError(install, failure);
    return ERROR_INSTALL_FAILURE;
}
