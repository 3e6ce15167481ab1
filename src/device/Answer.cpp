#include "device/Answer.h"

bool TAnswerCollector::AwaitsStatus() const { return !answer_.empty() && answer_.back() == ESC; }

void TAnswerCollector::Byte(char byte, std::uint64_t nowMs) {
    ++count_;
    if (whole_ || byte == 0) return;
    heard_ = true;
    lastByteAt_ = nowMs;
    switch (form_) {
    case AnswerForm::None:
        return;
    case AnswerForm::Reply:
        if (answer_.empty() && byte != ESC) return;  // noise before the answer
        answer_ += byte;
        return;
    case AnswerForm::Status:
        if (answer_.empty()) {
            if (byte == ESC) answer_ += byte;
        } else if (byte != ESC) {
            answer_ += byte;
            whole_ = true;
        }
        return;
    case AnswerForm::Check:
        if (AwaitsStatus() && byte == CheckAnswer[1]) {
            answer_ += byte;
            whole_ = true;
            return;
        }
        before_ += answer_;
        answer_.clear();
        if (byte == ESC) {
            answer_ += byte;
        } else {
            before_ += byte;
        }
        return;
    }
}

void TAnswerCollector::Silence() {
    if (form_ != AnswerForm::Reply || whole_ || answer_.empty()) return;
    whole_ = !AwaitsStatus();
}
