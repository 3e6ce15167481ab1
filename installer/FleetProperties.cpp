#include "FleetProperties.h"

namespace {

using Rule = FleetProperty::Rule;
const char* const AllowMeaning = "0 (locked) or 1 (the operator may change it)";

std::string Refused(const FleetProperty& p, const std::string& rule, const std::string& value) {
    return std::string(p.property) + " " + rule + ", not \"" + value + "\".";
}

}  // namespace

const FleetProperty FleetProperties[] = {
    {"SITEID", "Default", "SiteId", Rule::SiteId, "", ""},
    {"COMPORT", "Default", "ComPort", Rule::PortName, "", ""},
    {"COERCIVITY", "Default", "Coercivity", Rule::Choice, "01", "0 (Low) or 1 (High)"},
    {"CARDLENGTH", "Default", "CardLength", Rule::Choice, "012", "0 (4 Digit), 1 (6 Digit) or 2 (Variable)"},
    {"ALLOWSITEID", "Allow", "SiteID", Rule::Choice, "01", AllowMeaning},
    {"ALLOWEXPIRY", "Allow", "ExpiryDate", Rule::Choice, "01", AllowMeaning},
    {"ALLOWCOERCIVITY", "Allow", "Coercivity", Rule::Choice, "01", AllowMeaning},
    {"ALLOWCARDLENGTH", "Allow", "CardLength", Rule::Choice, "01", AllowMeaning},
};
const int FleetPropertyCount = sizeof FleetProperties / sizeof FleetProperties[0];

std::string CheckFleetProperty(const FleetProperty& p, const std::string& value) {
    switch (p.rule) {
        case Rule::SiteId:
            if (value.size() == 3 && value.find_first_not_of("0123456789") == std::string::npos) return "";
            return Refused(p, "must be 3 digits (000 to 999)", value);
        case Rule::PortName:
            // The program reads the port name into 6 bytes, its terminating NUL included.
            if (!value.empty() && value.size() <= 5) return "";
            return Refused(p, "must be a port name of 1 to 5 characters (for example COM3: or COM12)", value);
        case Rule::Choice:
            if (value.size() == 1 && std::string(p.choices).find(value[0]) != std::string::npos) return "";
            return Refused(p, std::string("must be ") + p.meaning, value);
    }
    return "";
}
