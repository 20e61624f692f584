// The check's report as one HTML page (html_page.h), made when the check
// ends: each frame's reading fed to the timeline, the stamp's region of each
// frame's picture to the crop keeper, the events, the verdict and the
// counts. Only a check asked for the page has this sink.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/check/check_result.h"
#include "tools/check/check_sink.h"
#include "tools/check/crop_keeper.h"
#include "tools/check/html_page.h"
#include "tools/check/report_timeline.h"

class HtmlReport : public CheckSink {
 public:
  // input: the input's name, as the page shows it; left: the stamp is
  // looked for at the left edge (whose corner is cropped until a stamp is
  // found).
  HtmlReport(std::string input, bool left) : input_(std::move(input)), left_(left) {}

  void Stamp(const SettledStamp& stamp) override;
  void Picture(int64_t index, const LumaView& view) override;
  void Frame(const FrameRecord& frame) override;
  void Event(const SequenceEvent& event) override;
  void Finish(const CheckResult& result) override;

  // The page, after Finish.
  const std::string& Page() const { return page_; }
  // Its parts, after Finish, for a page of several stamps.
  const ReportHead& Head() const { return head_; }
  const Timeline& TimelineOf() const { return timeline_; }
  const CropKeeper& Crops() const { return crops_; }

  // The region of view a crop is taken from: the stamp with a margin, or
  // the bottom corner where it is looked for; x, y, width, height.
  struct Region {
    int x = 0, y = 0, width = 0, height = 0;
  };
  static Region RegionOf(const LumaView& view, const FoundStamp* geometry, bool left);
  static Mark MarkOf(const SequenceEvent& event);
  static std::string Verdict(const SequenceSummary& summary, int exitStatus);

 private:
  std::string input_;
  bool left_;
  std::vector<std::string> stamps_;
  std::optional<FoundStamp> stamp_;  // the last settled on
  Timeline timeline_;
  CropKeeper crops_;
  ::Crop crop_;  // reused for every frame
  // The run of frames without a number read since the last number read.
  int64_t runFrames_ = 0;
  int64_t runFirst_ = 0;
  bool haveLast_ = false;
  int64_t lastNumber_ = 0;
  ReportHead head_;
  std::string page_;
};
