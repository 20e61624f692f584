// The check's report as JSON Lines, for a reader that follows a stream (jq,
// a log shipper, a monitoring agent): one JSON object a line, each written
// and flushed as soon as it is made. The stamp settled on
// ({"kind": "stamp", ...}), each event with the time of its frame in the
// stream ({"time": "00:00:01.200", "frame": 30, "kind": "skip", ...}), and
// at the end the summary ({"kind": "summary", ...}). Nothing is kept a
// frame.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "tools/check/check_result.h"
#include "tools/check/check_sink.h"
#include "tools/check/stream_time.h"

class JsonLinesReport : public CheckSink {
 public:
  // tag: members each object starts with, naming one of several stamps
  // ("\"stamp_index\": 2, \"position\": \"top right quarter\"").
  JsonLinesReport(std::FILE* out, FrameRate rate, std::string tag = "")
      : out_(out), rate_(rate), tag_(std::move(tag)) {}
  void Stamp(const SettledStamp& stamp) override;
  void Frame(const FrameRecord&) override {}
  void Event(const SequenceEvent& event) override;
  void Finish(const CheckResult& result) override;

 private:
  void Line(const std::string& json);

  std::FILE* out_;
  FrameRate rate_;
  std::string tag_;
};
