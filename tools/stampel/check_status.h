// The status line of a check on a terminal: passes the check's findings on
// to the report, keeps what the line shows (the last number read, the
// events so far) and wipes the line before the report writes to the
// terminal.
#pragma once

#include <cstdint>
#include <string>

#include "tools/check/check_sink.h"
#include "tools/check/stream_time.h"
#include "tools/stampel/progress.h"

class CheckStatus : public CheckSink {
 public:
  // Both must outlive it.
  CheckStatus(CheckSink* report, Progress* progress, FrameRate rate)
      : report_(report), progress_(progress), rate_(rate) {}

  void Stamp(const SettledStamp& stamp) override;
  void Picture(int64_t index, const LumaView& view) override { report_->Picture(index, view); }
  void Frame(const FrameRecord& frame) override;
  void Event(const SequenceEvent& event) override;
  void Finish(const CheckResult& result) override;

  // Frames read so far (the line's count): the line after the frame rate,
  // such as "00:01:23.480, last 2086, 2 events".
  std::string Line(int64_t frames) const;
  int64_t Events() const { return events_; }

 private:
  CheckSink* report_;
  Progress* progress_;
  FrameRate rate_;
  bool haveLast_ = false;
  int64_t last_ = 0;
  int64_t events_ = 0;
};
