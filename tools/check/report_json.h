// The check's report as one JSON document, written when the check ends: the
// stamp settled on, why nothing was read (if so), the events, each frame's
// numbers, the missing ranges and the summary.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/check/check_result.h"
#include "tools/check/check_sink.h"

// JSON text of a string.
std::string JsonString(const std::string& s);
std::string StampJson(const SettledStamp& stamp);
std::string EventJson(const SequenceEvent& event);
// The members "dropped_ranges" (proven drops only), "unverified_ranges"
// (numbers some frame may hold), "uncertain_ranges" (ranges of both, with
// their counts) and "summary".
std::string SummaryJson(const SequenceSummary& summary);

class JsonReport : public CheckSink {
 public:
  explicit JsonReport(std::FILE* out) : out_(out) {}
  void Stamp(const SettledStamp&) override {}
  void Frame(const FrameRecord& frame) override;
  void Event(const SequenceEvent& event) override;
  void Finish(const CheckResult& result) override;

 private:
  std::FILE* out_;
  std::vector<std::string> events_;
  std::string numbers_;
};
