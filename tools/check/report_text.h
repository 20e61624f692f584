// The check's report as lines of text: the stamp settled on, each event as it
// is proven, then the counts and the summary line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/check/check_result.h"
#include "tools/check/check_sink.h"
#include "tools/check/stream_time.h"

// Where the stamp lies and its scale, without the "stamp: " heading.
std::string StampPhrase(const SettledStamp& stamp);
std::string EventLine(const SequenceEvent& event);
// The frame count, missing ranges, then the summary line.
std::vector<std::string> SummaryLines(const SequenceSummary& summary);
// Why nothing was read, when that is so; empty otherwise.
std::string NothingReadLine(const CheckResult& result);

class TextReport : public CheckSink {
 public:
  // With the stream's frame rate, each event line starts with the time of
  // its frame. Each line is flushed as it is written. With a label (one of
  // several stamps: "stamp 2 of 4 (top right quarter)") the stamp and event
  // lines name it, and the closing lines are kept for Closing() instead.
  explicit TextReport(std::FILE* out, std::optional<FrameRate> rate = std::nullopt,
                      std::string label = "")
      : out_(out), rate_(rate), label_(std::move(label)) {}
  void Stamp(const SettledStamp& stamp) override;
  void Frame(const FrameRecord& frame) override;
  void Event(const SequenceEvent& event) override;
  void Finish(const CheckResult& result) override;

  // With a label, the closing lines after Finish.
  const std::vector<std::string>& Closing() const { return closing_; }

 private:
  void Line(const std::string& line);

  std::FILE* out_;
  std::optional<FrameRate> rate_;
  std::string label_;
  std::vector<std::string> closing_;
  // Frames read so far: unreadable frames before the first read one are
  // told once, by the reason nothing was read.
  int64_t framesRead_ = 0;
};
