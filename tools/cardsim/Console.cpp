/*
 * Carries out one typed line for the simulator's operator. The first word chooses the command;
 * commands about cards act on the Device at once and return the text to show. Swiping, hanging up
 * and quitting change nothing here and just return a Kind for the caller to act on. The card in
 * hand is kept by the Device, so a pick or blank decides which card a later load writes to.
 */
#include "Console.h"

#include <cstdio>
#include <sstream>

namespace cardsim {

const char* const kConsoleHelp =
    "Enter or swipe   swipe the card in hand\n"
    "cards            list the cards, * = in hand\n"
    "pick N           take card N in hand\n"
    "blank            put a new blank card in hand\n"
    "load DATA        put DATA on track 2 of the card in hand (load1, load3: tracks 1 and 3)\n"
    "hangup           close the line and stop\n"
    "quit             stop\n";

namespace {

using Kind = ConsoleAction::Kind;

// Makes track data fit for the terminal. The backslash is escaped as well, so a typed \x41 shows
// as \x5Cx41 and can't be taken for an escaped byte.
std::string Printable(const std::string& bytes) {
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text;
}

std::string ListCards(const Device& device) {
    std::string text;
    for (size_t index = 0; index < device.Cards().size(); ++index) {
        const Card& card = device.Cards()[index];
        // The number shown counts from 0 and is the one that pick takes; tracks are stored from 0
        // but shown as t1 to t3.
        text += (index == device.InHand() ? "* " : "  ") + std::to_string(index);
        if (card.Blank()) text += "  blank";
        for (size_t track = 0; track < 3; ++track) {
            if (!card.tracks[track].empty()) {
                text += "  t" + std::to_string(track + 1) + "=" + Printable(card.tracks[track]);
            }
        }
        text += '\n';
    }
    return text;
}

ConsoleAction Pick(std::istringstream& words, Device& device) {
    size_t index = 0;
    // The device is asked only after a number was read, so "pick" alone or "pick x" leaves the
    // card in hand as it was.
    if (words >> index && device.Pick(index)) return {Kind::None, "card " + std::to_string(index) + " in hand\n"};
    return {Kind::None, "no such card; see cards\n"};
}

// The data is the rest of the line after the command and one blank, taken as typed.
ConsoleAction Load(const std::string& line, const std::string& command, size_t track, Device& device) {
    // Only blanks can stand before the command, so the first match is the command itself. For
    // "load  AB" with two blanks start is 5 and the data is " AB". For "load" alone start is 5 but
    // the line has 4 characters, so the track is emptied.
    const size_t start = line.find(command) + command.size() + 1;
    device.CardInHand().tracks[track] = start < line.size() ? line.substr(start) : std::string();
    return {Kind::None, "card " + std::to_string(device.InHand()) + ": t" + std::to_string(track + 1) + "=" +
                            Printable(device.CardInHand().tracks[track]) + "\n"};
}

}  // namespace

ConsoleAction RunConsoleCommand(const std::string& line, Device& device) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command.empty() || command == "swipe") return {Kind::Swipe, ""};
    if (command == "cards") return {Kind::None, ListCards(device)};
    if (command == "pick") return Pick(words, device);
    if (command == "blank") return {Kind::None, "card " + std::to_string(device.AddCard(Card())) + " (blank) in hand\n"};
    if (command == "load") return Load(line, command, 1, device);
    if (command == "load1") return Load(line, command, 0, device);
    if (command == "load3") return Load(line, command, 2, device);
    if (command == "hangup") return {Kind::HangUp, ""};
    if (command == "quit") return {Kind::Quit, ""};
    if (command == "help") return {Kind::None, kConsoleHelp};
    return {Kind::None, "unknown command " + command + "; try help\n"};
}

}  // namespace cardsim
