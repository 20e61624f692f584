// What the check saw, gathered for its HTML report (html_report.h): each
// frame's read, fed to the timeline, the stamp's region of each frame, to
// the crop keeper, the events, and at the end the verdict and the counts.
// Only a check asked for the report makes one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/check/crop_keeper.h"
#include "tools/check/frame_numbers.h"
#include "tools/check/grey_reader.h"
#include "tools/check/luma_view.h"
#include "tools/check/report_timeline.h"
#include "tools/check/sequence_check.h"

class CheckReport {
 public:
  // left: the stamp is looked for at the left edge (where its region is
  // cropped from before it is found).
  explicit CheckReport(bool left) : left_(left) {}

  // A stamp settled on, in words; one entry per stamp where there are
  // several.
  void Stamp(const std::string& description);
  // The next frame as the reader sees it, with the stamp's geometry, or
  // none before one is found. Frames in order, before their Read.
  void Frame(const LumaView& view, const FoundStamp* geometry);
  // What the next frame read.
  void Read(const FrameNumbers& frame);
  void Event(const SequenceEvent& event, const std::string& text);

  // The page, once every frame was read and every event given.
  std::string Page(const std::string& input, const SequenceSummary& summary, int exitStatus,
                   const std::vector<std::string>& notes);

  // The region of view a crop is taken from: the stamp with a margin, or
  // the bottom corner where it is looked for; x, y, width, height.
  struct Region {
    int x = 0, y = 0, width = 0, height = 0;
  };
  static Region RegionOf(const LumaView& view, const FoundStamp* geometry, bool left);
  static Mark MarkOf(const SequenceEvent& event);
  static std::string Verdict(const SequenceSummary& summary, int exitStatus);

 private:
  bool left_;
  std::vector<std::string> stamps_;
  Timeline timeline_;
  CropKeeper crops_;
  ::Crop crop_;  // reused for every frame
  int64_t framesSeen_ = 0;
  int64_t framesRead_ = 0;
  // The run of frames without a number read since the last number read.
  int64_t runFrames_ = 0;
  int64_t runFirst_ = 0;
  bool haveLast_ = false;
  int64_t lastNumber_ = 0;
};
