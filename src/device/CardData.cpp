#include "device/CardData.h"

#include <algorithm>
#include <string_view>

namespace {

const char WriteCommand = 'w';
const char BlockStartBytes[] = {ESC, 's'};
const char TrackTagBytes[] = {ESC, '\x02'};
const std::string_view BlockStart(BlockStartBytes, sizeof BlockStartBytes);
const std::string_view TrackTag(TrackTagBytes, sizeof TrackTagBytes);
const char EndMark = '?';
const char SuccessByte = '0';

const std::size_t SiteLength = 3;
const std::size_t ExpiryLength = 6;

// Lengths alone decide: the card data is never checked for digits.
void LayOut(std::string_view data, int cardLength, TReadResult& result) {
    const std::size_t width = static_cast<std::size_t>(CardNoWidth(cardLength));
    const std::size_t withoutExpiry = SiteLength + width;
    const bool fits = width != 0 && (data.size() == withoutExpiry ||
                                     data.size() == withoutExpiry + ExpiryLength);
    if (!fits) {
        result.CardNo = AnsiString(data);
        return;
    }
    result.IsSplit = true;
    result.HasExpiry = data.size() > withoutExpiry;
    result.Site = AnsiString(data.substr(0, SiteLength));
    result.CardNo = AnsiString(data.substr(SiteLength, width));
    result.Expiry = AnsiString(data.substr(withoutExpiry));
}

// The status byte sits two places after the first FS from the end of the card data.
bool StatusIsSuccess(std::string_view reply, std::size_t cardDataEnd) {
    const std::size_t blockEnd = reply.find(FS, cardDataEnd);
    return blockEnd != std::string_view::npos && blockEnd + 2 < reply.size() &&
           reply[blockEnd + 2] == SuccessByte;
}

}  // namespace

int CardNoWidth(int cardLength) {
    switch (cardLength) {
    case CardLength4Digit: return 4;
    case CardLength6Digit: return 6;
    default: return 0;
    }
}

AnsiString ComposeWriteFrame(const AnsiString& siteId, const AnsiString& cardNo,
                             const AnsiString& expiry) {
    AnsiString frame(1, WriteCommand);
    frame.append(BlockStart).append(TrackTag);
    frame.append(siteId).append(cardNo).append(expiry);
    frame += EndMark;
    frame += FS;
    return frame;
}

TReadResult ParseReadReply(const AnsiString& received, int cardLength) {
    TReadResult result;
    // The listener never stores a 00 byte; one that is there all the same ends the reply.
    const std::string_view reply = std::string_view(received).substr(0, received.find('\0'));
    if (reply.substr(0, BlockStart.size()) != BlockStart) return result;
    const std::size_t tag = reply.find(TrackTag, BlockStart.size());
    if (tag == std::string_view::npos) return result;
    // The byte after the tag (the track's start sentinel) is skipped unseen. A reply
    // cut off before it is taken as one without card data, so that a broken reply
    // does not empty the operator's card-number field.
    const std::size_t dataStart = tag + TrackTag.size() + 1;
    if (dataStart > reply.size()) return result;
    const std::size_t dataEnd = std::min(reply.find(EndMark, dataStart), reply.size());
    // Longer card data keeps its first bytes, as many as the 256-byte area holds;
    // the block end is still looked for after the card data's real end.
    const std::size_t dataLength = std::min(dataEnd - dataStart, MaxCardDataLength);
    result.HasData = true;
    LayOut(reply.substr(dataStart, dataLength), cardLength, result);
    result.Ok = StatusIsSuccess(reply, dataEnd);
    return result;
}
