// The check's report as lines of text: the stamp settled on, each event as it
// is proven, then the counts and the summary line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/check/check_result.h"
#include "tools/check/check_sink.h"

// Where the stamp lies and its scale, without the "stamp: " heading.
std::string StampPhrase(const SettledStamp& stamp);
std::string EventLine(const SequenceEvent& event);
// The frame count, missing ranges, then the summary line.
std::vector<std::string> SummaryLines(const SequenceSummary& summary);
// Why nothing was read, when that is so; empty otherwise.
std::string NothingReadLine(const CheckResult& result);

class TextReport : public CheckSink {
 public:
  explicit TextReport(std::FILE* out) : out_(out) {}
  void Stamp(const SettledStamp& stamp) override;
  void Frame(const FrameRecord& frame) override;
  void Event(const SequenceEvent& event) override;
  void Finish(const CheckResult& result) override;

 private:
  void Line(const std::string& line);

  std::FILE* out_;
  // Frames read so far: unreadable frames before the first read one are
  // told once, by the reason nothing was read.
  int64_t framesRead_ = 0;
};
