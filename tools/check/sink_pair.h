// Two sinks fed as one, such as a report on standard output and the HTML
// page beside it.
#pragma once

#include "tools/check/check_sink.h"

class SinkPair : public CheckSink {
 public:
  SinkPair(CheckSink* first, CheckSink* second) : first_(first), second_(second) {}
  void Stamp(const SettledStamp& stamp) override {
    first_->Stamp(stamp);
    second_->Stamp(stamp);
  }
  void Picture(int64_t index, const LumaView& view) override {
    first_->Picture(index, view);
    second_->Picture(index, view);
  }
  void Frame(const FrameRecord& frame) override {
    first_->Frame(frame);
    second_->Frame(frame);
  }
  void Event(const SequenceEvent& event) override {
    first_->Event(event);
    second_->Event(event);
  }
  void Finish(const CheckResult& result) override {
    first_->Finish(result);
    second_->Finish(result);
  }

 private:
  CheckSink* first_;
  CheckSink* second_;
};
