/*
 * Forwards each finding to the wrapped report, clearing the progress line first for stamps and
 * events and finishing it at the end, while counting events and remembering the last frame number
 * read for Line.
 */
#include "tools/stampel/check_status.h"

#include "tools/check/format.h"

void CheckStatus::Stamp(const SettledStamp& stamp) {
  progress_->Clear();
  report_->Stamp(stamp);
}

void CheckStatus::Frame(const FrameRecord& frame) {
  const FrameNumbers& n = frame.numbers;
  if (n.kind == FrameNumbers::Kind::kNumber || n.kind == FrameNumbers::Kind::kFields) {
    haveLast_ = true;
    // For field frames, the bottom field's number is kept.
    last_ = n.kind == FrameNumbers::Kind::kFields ? n.bottom : n.number;
  }
  report_->Frame(frame);
}

void CheckStatus::Event(const SequenceEvent& event) {
  ++events_;
  progress_->Clear();
  report_->Event(event);
}

void CheckStatus::Finish(const CheckResult& result) {
  progress_->Finish();
  report_->Finish(result);
}

std::string CheckStatus::Line(int64_t frames) const {
  std::string line = StreamTime(frames, rate_);
  if (haveLast_) line += Format(", last %lld", static_cast<long long>(last_));
  return line + Format(", %lld event%s", static_cast<long long>(events_), events_ == 1 ? "" : "s");
}
