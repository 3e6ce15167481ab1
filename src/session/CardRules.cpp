#include "session/CardRules.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "device/CardData.h"
#include "vcl/StrUtils.h"

bool IsAllDigits(AnsiString text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsSiteId(const AnsiString& text) { return text.size() == 3 && IsAllDigits(text); }

AnsiString FixedWidth(int number, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%.*d", width, number);
    return text;
}

const char* CheckCardFields(const AnsiString& site, const AnsiString& cardNo, const AnsiString& expiry,
                            int cardLength, TCheckedCard& card) {
    card = {Trim(site), cardNo, Trim(expiry), AnsiString()};
    if (!IsSiteId(card.Site)) return "Site ID MUST BE 3 Digits";
    if (const int width = CardNoWidth(cardLength)) {
        try {
            card.WidenedCardNo = FixedWidth(StrToInt(cardNo), width);
        } catch (const EConvertError&) {
            return "Card No. NOT Numeric";
        }
        card.CardNo = card.WidenedCardNo;
    }
    card.CardNo = Trim(card.CardNo);
    if (!IsAllDigits(card.CardNo)) return "Card No. MUST BE Numeric";
    if (!card.Expiry.empty() && (card.Expiry.size() != 6 || !IsAllDigits(card.Expiry))) {
        return "Date MUST BE of the form YYMMDD";
    }
    return nullptr;
}

const char* NextCardNo(const AnsiString& cardNo, int cardLength, AnsiString& next) {
    int number;
    try {
        number = StrToInt(cardNo);
    } catch (const EConvertError&) {
        return "Card No. NOT Numeric";
    }
    if (number == INT_MAX) return "Card No. 2147483647 is the Largest";
    next = FixedWidth(number + 1, CardNoWidth(cardLength == CardLength4Digit ? CardLength4Digit : CardLength6Digit));
    return nullptr;
}
