// Compose a write frame, let a reader/writer keep its card data and read it
// back, and parse the answer: the operator's fields must come back.
#include "RoundTrip.h"

#include <gtest/gtest.h>

#include <random>

namespace {

class CardGenerator {
public:
    std::string Digits(std::size_t count)
    {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += static_cast<char>('0' + Pick(0, 9));
        return text;
    }

    // Track 1 style characters: capitals, digits and punctuation, never its end mark.
    std::string TrackText()
    {
        std::string text;
        for (int i = Pick(0, 20); i > 0; --i) {
            const char c = static_cast<char>(Pick(0x20, 0x5f));
            text += c == '?' ? '/' : c;
        }
        return text;
    }

    // Mostly success, sometimes another status byte.
    char Status() { return Pick(0, 3) == 0 ? static_cast<char>(Pick('1', 'z')) : '0'; }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }

private:
    std::mt19937 engine_{20240611};
};

TEST(CardDataRoundTrip, ReadBackGivesTheWrittenFields)
{
    CardGenerator gen;
    const int choices[] = {-1, CardLength4Digit, CardLength6Digit, CardLengthVariable, 3};
    for (int i = 0; i < 5000; ++i) {
        roundtrip::WrittenCard card;
        card.site = gen.Digits(3);
        card.cardNo = gen.Digits(gen.Pick(0, 12));
        card.expiry = gen.Pick(0, 1) ? gen.Digits(6) : "";
        roundtrip::DeviceAnswer answer;
        answer.track1 = gen.TrackText();
        answer.track3 = gen.Digits(gen.Pick(0, 30));
        answer.status = gen.Status();
        for (int cardLength : choices) {
            ASSERT_EQ(roundtrip::Fault(card, answer, cardLength), "")
                << "card " << card.site << "/" << card.cardNo << "/" << card.expiry
                << ", card length " << cardLength << ", status " << answer.status;
        }
    }
}

} // namespace
