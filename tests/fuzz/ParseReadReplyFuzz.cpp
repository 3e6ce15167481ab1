// libFuzzer target: any bytes as a read reply must give a consistent result,
// and any card written through the frame composer must read back.
#include "RoundTrip.h"
#include "device/CardData.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Ends in abort(), which libFuzzer reports as a crash, saving the input that caused it. Unlike
// assert, it still checks in builds that define NDEBUG.
void Require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The card lengths plus values outside them, out to both ends of int, to try a choice that no
// layout belongs to. The first input byte picks an entry by position, so reordering or extending
// the list gives saved inputs another meaning.
const int Choices[] = {-1, CardLength4Digit, CardLength6Digit, CardLengthVariable, 3, INT_MIN, INT_MAX};
const std::size_t ChoiceCount = sizeof Choices / sizeof Choices[0];

bool Same(const TReadResult& a, const TReadResult& b)
{
    return a.HasData == b.HasData && a.IsSplit == b.IsSplit && a.HasExpiry == b.HasExpiry &&
           a.Site == b.Site && a.CardNo == b.CardNo && a.Expiry == b.Expiry && a.Ok == b.Ok;
}

void CheckParse(const std::string& reply, int cardLength)
{
    const TReadResult r = ParseReadReply(reply, cardLength);
    // Without a 00, find gives npos and substr keeps the whole reply. The checks below search this
    // text rather than reply, so a mark behind a 00 cannot count as found.
    const std::string seen = reply.substr(0, reply.find('\0'));
    // Holds for both layouts: a split 123 and 0042 joins to 1230042, while unsplit data sits in
    // CardNo alone with the other two empty.
    const std::string cardData = r.Site + r.CardNo + r.Expiry;

    Require(Same(r, ParseReadReply(seen, cardLength)), "bytes from the first 00 on change the result");
    Require(!r.IsSplit || r.HasData, "split without card data");
    Require(!r.HasExpiry || r.IsSplit, "expiry without a split");
    Require(!r.Ok || r.HasData, "success without card data");
    Require(r.HasData || (cardData.empty() && !r.Ok), "fields filled without card data");
    Require(!r.HasData || seen.compare(0, 2, "\x1b" "s") == 0, "card data without the block start");
    Require(!r.HasData || seen.find("\x1b\x02", 2) != std::string::npos, "card data without a track tag");
    Require(cardData.size() <= MaxCardDataLength, "card data longer than its area");
    Require(cardData.find('?') == std::string::npos, "end mark inside the card data");
    Require(seen.find(cardData) != std::string::npos, "card data that is not in the reply");
    Require(!r.Ok || seen.find('\x1c') != std::string::npos, "success without a block end");
    if (r.IsSplit) {
        const std::size_t width = roundtrip::CardNoWidth(cardLength);
        Require(width != 0, "split without an expected length");
        Require(r.Site.size() == 3 && r.CardNo.size() == width, "site or card number of the wrong width");
        Require(r.Expiry.size() == (r.HasExpiry ? 6u : 0u), "expiry of the wrong width");
    } else {
        Require(r.Site.empty() && r.Expiry.empty() && !r.HasExpiry, "parts without a split");
    }
    // CardLengthVariable has no expected width and so must not split, which leaves the complete
    // card data in whole.CardNo to compare with the joined parts.
    const TReadResult whole = ParseReadReply(reply, CardLengthVariable);
    Require(whole.HasData == r.HasData && whole.Ok == r.Ok && whole.CardNo == cardData,
            "the card-length choice changes more than the layout");
}

std::string DigitsFrom(FuzzedDataProvider& input, std::size_t count)
{
    std::string digits;
    // Once the input runs out, the provider returns the lower bound, so a short input still gives
    // count digits, the rest of them '0'.
    for (std::size_t i = 0; i < count; ++i)
        digits += static_cast<char>('0' + input.ConsumeIntegralInRange(0, 9));
    return digits;
}

// Replaced bytes would fake structure: an ESC in track 1 could open a false ESC 02 tag, an FS in
// track 3 would pass for the block end, and a 00 would end the reply early.
std::string TrackFrom(FuzzedDataProvider& input, char forbidden)
{
    std::string text = input.ConsumeRandomLengthString(40);
    for (char& c : text) {
        if (c == '?' || c == forbidden || c == '\0')
            c = 'A';
    }
    return text;
}

void CheckRoundTrip(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    roundtrip::WrittenCard card;
    card.site = DigitsFrom(input, 3);
    card.cardNo = DigitsFrom(input, input.ConsumeIntegralInRange<std::size_t>(0, 20));
    card.expiry = input.ConsumeBool() ? DigitsFrom(input, 6) : "";
    roundtrip::DeviceAnswer answer;
    answer.status = input.ConsumeBool() ? '0' : input.ConsumeIntegralInRange<char>('1', '~');
    answer.track1 = TrackFrom(input, '\x1b');
    answer.track3 = TrackFrom(input, '\x1c');
    for (int cardLength : Choices) {
        const std::string fault = roundtrip::Fault(card, answer, cardLength);
        if (!fault.empty()) {
            std::fprintf(stderr, "round trip %s/%s/%s under %d: %s\n", card.site.c_str(),
                         card.cardNo.c_str(), card.expiry.c_str(), cardLength, fault.c_str());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An empty input has no data[0] to choose by, and size - 1 would wrap round.
    if (size == 0)
        return 0;
    const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckParse(reply, Choices[data[0] % ChoiceCount]);
    CheckRoundTrip(data, size);
    return 0;
}
