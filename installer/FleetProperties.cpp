#include "FleetProperties.h"

#include <cctype>
#include <cstdlib>

#include "journal/FolderRule.h"

namespace {

using Rule = FleetProperty::Rule;
const char* const AllowMeaning = "0 (locked) or 1 (the operator may change it)";

// As long as the program reads it, without its terminating NUL.
const size_t MaxPortNameLength = SettingOf(Setting::ComPort).capacity - 1;
const int MaxPortNumber = 256;
// Longer than any connection string a site writes; the drivers' own limits lie beyond.
const size_t MaxConnectionStringLength = 1024;

std::string Refused(const FleetProperty& p, const std::string& rule, const std::string& value) {
    return std::string(p.property) + " " + rule + ", not \"" + value + "\".";
}

bool IsDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// COM1 to COM256, with or without the colon, any letter case, no leading zero.
bool IsPortName(const std::string& value) {
    if (value.size() > MaxPortNameLength || value.size() < 4) return false;
    std::string number = value.substr(3);
    if (!number.empty() && number.back() == ':') number.pop_back();
    for (size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(value[i])) != "COM"[i]) return false;
    }
    return IsDigits(number) && number[0] != '0' && std::atoi(number.c_str()) <= MaxPortNumber;
}

// The program's own rule for its journal folder: what the installer writes, the
// program takes. The property's bytes, each as the character of that code.
bool IsFolderPath(const std::string& value) {
    std::wstring path;
    for (unsigned char c : value) path.push_back(c);
    return IsJournalFolderPath(path);
}

// An ODBC connection string that names its driver (or a data source), on one
// line: the value goes into the registry as one REG_SZ.
bool IsConnectionString(const std::string& value) {
    if (value.size() > MaxConnectionStringLength) return false;
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    std::string lower;
    for (char c : value) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* keyword : {"driver=", "dsn="}) {
        const size_t at = lower.find(keyword);
        if (at != std::string::npos && (at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ')) return true;
    }
    return false;
}

}  // namespace

// JournalFolder, which the program only reads, has no default: it is written only when given.
const FleetProperty FleetProperties[] = {
    {"CARDLENGTH", Setting::CardLength, Rule::Choice, "012", "0 (4 Digit), 1 (6 Digit) or 2 (Variable)"},
    {"COMPORT", Setting::ComPort, Rule::PortName, "", ""},
    {"SITEID", Setting::SiteId, Rule::SiteId, "", ""},
    {"ALLOWCOERCIVITY", Setting::AllowCoercivity, Rule::Choice, "01", AllowMeaning},
    {"ALLOWEXPIRY", Setting::AllowExpiryDate, Rule::Choice, "01", AllowMeaning},
    {"ALLOWSITEID", Setting::AllowSiteId, Rule::Choice, "01", AllowMeaning},
    {"ALLOWCARDLENGTH", Setting::AllowCardLength, Rule::Choice, "01", AllowMeaning},
    {"COERCIVITY", Setting::Coercivity, Rule::Choice, "01", "0 (Low) or 1 (High)"},
    {"JOURNALFOLDER", Setting::JournalFolder, Rule::Folder, "", ""},
    {"CARDDATABASE", Setting::CardDatabase, Rule::ConnectionString, "", ""},
};
const int FleetPropertyCount = sizeof FleetProperties / sizeof FleetProperties[0];

const char* const FleetProgramKey = "SOFTWARE\\Zelvantrik\\Vesk";

std::string CheckFleetProperty(const FleetProperty& p, const std::string& value) {
    switch (p.rule) {
        case Rule::SiteId:
            if (value.size() == 3 && IsDigits(value)) return "";
            return Refused(p, "must be 3 digits (000 to 999)", value);
        case Rule::PortName:
            if (IsPortName(value)) return "";
            return Refused(p, "must name a port: COM1 to COM99, or COM1: to COM9: (5 characters at most)", value);
        case Rule::Choice:
            if (value.size() == 1 && std::string(p.choices).find(value[0]) != std::string::npos) return "";
            return Refused(p, std::string("must be ") + p.meaning, value);
        case Rule::Folder:
            if (IsFolderPath(value)) return "";
            return Refused(p, "must be a local folder (C:\\Journals) or a share (\\\\server\\share\\folder), "
                              "without * ? \" < > |", value);
        case Rule::ConnectionString:
            if (IsConnectionString(value)) return "";
            return Refused(p, "must be an ODBC connection string that names its driver "
                              "(Driver={...};Server=...;Database=...;Trusted_Connection=yes), on one line, "
                              "at most 1024 characters", value);
    }
    return "";
}
