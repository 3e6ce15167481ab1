#pragma once
// One write-then-read round trip through a reader/writer, shared by the unit
// test and the fuzzer.
#include "DeviceTrack.h"
#include "device/CardData.h"

#include <string>

namespace roundtrip {

struct WrittenCard {
    std::string site;   // 3 digits
    std::string cardNo; // digits, any number of them
    std::string expiry; // 6 digits or empty
};

// What else the reader/writer puts into its read reply.
struct DeviceAnswer {
    std::string track1; // no '?' and no ESC
    std::string track3; // no '?' and no FS
    char status = '0';
};

inline std::size_t CardNoWidth(int cardLength)
{
    return cardLength == CardLength4Digit ? 4 : cardLength == CardLength6Digit ? 6 : 0;
}

// Empty when reading the card back under cardLength gives what was written;
// otherwise a description of the first difference.
inline std::string Fault(const WrittenCard& card, const DeviceAnswer& answer, int cardLength)
{
    const std::string frame = ComposeWriteFrame(card.site, card.cardNo, card.expiry);
    const auto stored = devicetrack::CardDataOfWriteFrame(frame);
    const std::string joined = card.site + card.cardNo + card.expiry;
    if (!stored || *stored != joined)
        return "the frame does not carry " + joined;

    const TReadResult read = ParseReadReply(
        devicetrack::ReadReply(answer.track1, *stored, answer.track3, answer.status), cardLength);
    if (!read.HasData)
        return "no card data";
    if (read.Ok != (answer.status == '0'))
        return "Ok does not follow the status byte";
    if (read.Site + read.CardNo + read.Expiry != *stored)
        return "the parts do not make up the card data";

    const std::size_t width = CardNoWidth(cardLength);
    if (width == 0)
        return read.IsSplit ? "split without an expected length" : "";
    if (card.cardNo.size() != width)
        return "";
    if (!read.IsSplit || read.Site != card.site || read.CardNo != card.cardNo)
        return "site ID and card number not given back";
    if (read.HasExpiry != !card.expiry.empty() || read.Expiry != card.expiry)
        return "expiry not given back";
    return "";
}

} // namespace roundtrip
