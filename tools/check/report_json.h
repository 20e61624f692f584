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
  // Without out, the document is kept for Document() instead (one of
  // several stamps' entries).
  explicit JsonReport(std::FILE* out) : out_(out) {}
  void Stamp(const SettledStamp&) override {}
  void Frame(const FrameRecord& frame) override;
  void Event(const SequenceEvent& event) override;
  void Finish(const CheckResult& result) override;

  // After Finish: the document written, "{\n  \"stamp\": ...\n}\n".
  const std::string& Document() const { return document_; }

 private:
  std::FILE* out_;
  std::string document_;
  std::vector<std::string> events_;
  std::string numbers_;
};
