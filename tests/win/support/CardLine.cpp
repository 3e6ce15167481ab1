/*
 * Joins the escape sequences and the card data into whole byte strings, and puts the steps of a
 * cancelled wait in order.
 */
#include "support/CardLine.h"

#include "settings/Settings.h"

namespace cardline {

std::string WriteFrame(const std::string& cardData) {
    return Esc + "w" + Esc + "s" + Esc + "\x02" + cardData + "?\x1c";
}

std::string ReadReply(const std::string& cardData, char status) {
    return Esc + "s" + Esc + "\x01" + Esc + "\x02;" + cardData + "?" + Esc + "\x03?\x1c" + Esc + status;
}

// The crossing steps play after the abandon is heard and before the check is expected.
Script CancelSettled(Script crossing) {
    Script s{D::Expect(Esc + "a")};
    s.insert(s.end(), crossing.begin(), crossing.end());
    s.push_back(D::Expect(Esc + "e"));
    s.push_back(D::Send(Esc + "y"));
    return s;
}

std::string ProgramKey() { return "SOFTWARE\\Zelvantrik\\" + GetExeBaseName(); }

std::string Key(const char* section) { return ProgramKey() + "\\" + section; }

}  // namespace cardline
