/*
 * Checks a write frame against the one kind of byte expected next and collects its tracks. For ESC
 * 's' ESC 02 "12" '?' FS, the tag opens track 2, '1' and '2' are appended, '?' ends the data and
 * FS completes the frame.
 */
#include "WriteFrame.h"

#include "Card.h"

namespace cardsim {

void WriteFrame::Reset() {
    expect_ = Expect::LeadEsc;
    tracks_ = {};
    current_ = nullptr;
}

WriteFrame::Step WriteFrame::Feed(char byte) {
    switch (expect_) {
    case Expect::LeadEsc:
        // Moves on before the byte is checked, so after Malformed the state is no longer usable
        // without Reset.
        expect_ = Expect::BlockStart;
        return byte == ESC ? Step::More : Step::Malformed;
    case Expect::BlockStart:
        expect_ = Expect::TrackEsc;
        return byte == 's' ? Step::More : Step::Malformed;
    case Expect::TrackEsc:
        expect_ = Expect::TrackTag;
        return byte == ESC ? Step::More : Step::Malformed;
    case Expect::TrackTag:
        return StartTrack(byte);
    case Expect::TrackData:
        return TrackByte(byte);
    case Expect::BlockEnd:
        return byte == FS ? Step::Complete : Step::Malformed;
    }
    return Step::Malformed;
}

WriteFrame::Step WriteFrame::StartTrack(char tag) {
    if (tag < '\x01' || tag > '\x03') return Step::Malformed;
    auto& track = tracks_[static_cast<size_t>(tag - 1)];
    track = std::string();
    // Points into tracks_, so it holds only until Reset clears them.
    current_ = &*track;
    expect_ = Expect::TrackData;
    return Step::More;
}

WriteFrame::Step WriteFrame::TrackByte(char byte) {
    if (byte == ESC) {
        // This ESC already leads in the next track, so its tag must follow directly.
        expect_ = Expect::TrackTag;
    } else if (byte == '?') {
        expect_ = Expect::BlockEnd;
    } else if (byte == FS) {
        return Step::Malformed;  // the block may only end after the '?' end mark
    } else {
        *current_ += byte;
    }
    return Step::More;
}

}  // namespace cardsim
