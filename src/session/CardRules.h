#pragma once
// The rules of the card fields, apart from any window or device: what a site
// ID, a card number and an expiry must be, the message that names the first
// one in error, and the next number of a run with its width. Portable.
#include "vcl/System.h"

// True when every character is one of "0" to "9"; true for the empty text.
bool IsAllDigits(AnsiString text);
// A site ID as the program stores and writes it: exactly three digits.
bool IsSiteId(const AnsiString& text);

// The fixed-width forms "%0.4d" and "%0.6d": at least width digits, after the
// sign if there is one; a number that outgrows the width keeps all its digits.
AnsiString FixedWidth(int number, int width);

// A card as it goes on the line, taken from the operator's fields.
struct TCheckedCard {
    AnsiString Site;
    AnsiString CardNo;
    AnsiString Expiry;
    // The card-number field rewritten in its fixed-width form (a fixed card
    // length); empty when the field stays as it is.
    AnsiString WidenedCardNo;
};

// Checks the fields in the order the operator reads them. Returns the message
// that names the first field in error, or null with card filled in.
const char* CheckCardFields(const AnsiString& site, const AnsiString& cardNo, const AnsiString& expiry,
                            int cardLength, TCheckedCard& card);

// The number after cardNo in a run's width (four digits under "4 Digit", six
// under any other choice). Returns why there is none, or null with next set:
// no wrapped or negative-going number is ever written.
const char* NextCardNo(const AnsiString& cardNo, int cardLength, AnsiString& next);
