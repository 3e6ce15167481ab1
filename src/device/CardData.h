#pragma once
// Card data on the track: the write frame that carries it to the reader/writer
// and the read reply in which the reader/writer returns it.
#include "device/DeviceBytes.h"

// Card-length choice, as the card-length radio group and the settings index it.
// Any other value (-1: nothing selected) is laid out like CardLengthVariable.
const int CardLength4Digit = 0;
const int CardLength6Digit = 1;
const int CardLengthVariable = 2;

// Width of the card-number part of a card-length choice; 0 for one without a
// fixed width.
int CardNoWidth(int cardLength);

// The reader/writer keeps the card data of one read in a 256-byte area:
// longer card data is cut to this many bytes.
const std::size_t MaxCardDataLength = 255;

struct TReadResult {
    bool HasData = false;
    bool IsSplit = false;
    bool HasExpiry = false;
    AnsiString Site;
    AnsiString CardNo;
    AnsiString Expiry;
    bool Ok = false;
};

// Everything of the write command after its leading ESC. No validation: the
// caller passes texts that passed its own checks (expiry empty when absent).
AnsiString ComposeWriteFrame(const AnsiString& siteId, const AnsiString& cardNo,
                             const AnsiString& expiry);

// Takes one read reply apart; never fails, every malformed reply is told
// through the result.
TReadResult ParseReadReply(const AnsiString& reply, int cardLength);
