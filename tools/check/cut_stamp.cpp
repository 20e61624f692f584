#include "tools/check/cut_stamp.h"

namespace {

constexpr int64_t Period(int cut) {
  int64_t p = 1;
  for (int i = 0; i < cut; ++i) p *= 10;
  return p;
}

}  // namespace

void CutStampWatch::RuleOut() {
  for (bool& fits : fits_) fits = false;
}

bool CutStampWatch::Open() const {
  for (const bool fits : fits_) {
    if (fits) return true;
  }
  return false;
}

void CutStampWatch::CloseRun(int64_t next) {
  for (int i = 0; i < kMaxCut; ++i) {
    const int64_t period = Period(i + 1);
    // A run between two others holds exactly `period` frames: no fewer than
    // were read, no more than lie between its neighbours.
    if (TooLong(period) || (closedRun_ && next - closedLast_ - 1 < period)) fits_[i] = false;
  }
  if (last_ > first_) heldRunClosed_ = true;
  closedRun_ = true;
  closedLast_ = last_;
}

void CutStampWatch::Add(int64_t frame, const FrameNumbers& read) {
  if (!Open() || read.kind == FrameNumbers::Kind::kUnreadable) return;
  // Fields of two numbers mean a number that changes from field to field.
  if (read.kind == FrameNumbers::Kind::kFields && read.number != read.bottom) {
    RuleOut();
    return;
  }
  const int64_t n = read.kind == FrameNumbers::Kind::kFields ? read.bottom : read.number;
  if (inRun_ && n == value_) {
    last_ = frame;
    for (int i = 0; i < kMaxCut; ++i) {
      if (TooLong(Period(i + 1))) fits_[i] = false;
    }
    return;
  }
  if (inRun_) {
    if (n != value_ + 1) {
      RuleOut();
      return;
    }
    CloseRun(frame);
  }
  inRun_ = true;
  value_ = n;
  first_ = last_ = frame;
}

int CutStampWatch::Finish() {
  if (!heldRunClosed_) return 0;
  for (int i = 0; i < kMaxCut; ++i) {
    if (fits_[i] && !TooLong(Period(i + 1))) return i + 1;
  }
  return 0;
}
