// A check of a stamped clip, frame by frame: finds the stamp (again when it
// is lost), reads each frame with it, tells carried-over stamps from real
// events and accounts for the sequence. What it finds goes to a sink as
// values (see check_sink.h); it writes no text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tools/check/carried_stamps.h"
#include "tools/check/check_result.h"
#include "tools/check/check_settings.h"
#include "tools/check/check_sink.h"
#include "tools/check/luma_view.h"
#include "tools/check/oriented_locator.h"
#include "tools/check/relocation.h"
#include "tools/check/sequence_check.h"
#include "tools/check/settled_reader.h"

class StampCheck {
 public:
  // Pictures of width x height; sink must outlive the check.
  StampCheck(const CheckSettings& settings, int width, int height, CheckSink* sink);

  // The next frame's picture, valid during the call only.
  void Frame(const LumaView& view);
  // After the last frame: ends a search, passes on what is kept back, and
  // gives the sink the result, which it returns too.
  CheckResult Finish();

 private:
  // A frame kept while the stamp is searched for: a copy of the rows a
  // search looks at, and its picture-change samples.
  struct PendingPicture {
    std::vector<uint8_t> luma;
    std::vector<uint8_t> changeSamples;
    LumaView view;
  };
  void KeepPending(const LumaView& view, std::vector<uint8_t> changeSamples);
  // Ends a search: the pending pictures are read with what it found, or
  // with the stamp found before.
  void Settle();
  void Adopt(const std::vector<FoundStamp>& geometries);
  // Reads a frame with the stamp settled on and passes it to the inference.
  void ReadFrame(const LumaView& view, const std::vector<uint8_t>& changeSamples);
  // Accounts for frames whose reading is final and hands them to the sink;
  // current is the frame just read, if it is among them.
  void Record(const std::vector<InferredFrame>& frames, const LumaView* current);
  void PassEvents();

  CheckSettings settings_;
  int width_, height_;
  CheckSink* sink_;
  std::unique_ptr<OrientedLocator> locator_;
  bool locating_ = true;
  std::vector<PendingPicture> pending_;
  std::optional<SettledStamp> stamp_;
  std::unique_ptr<SettledStampReader> reader_;
  CarriedStampInference inference_;
  SequenceCheck sequence_;
  RelocationPolicy relocation_;
  std::vector<SequenceEvent> events_;
  std::vector<uint8_t> previousSamples_;
  int64_t frames_ = 0;      // offered to Frame
  int64_t pictures_ = 0;    // read, their pictures given to the sink
  int64_t recorded_ = 0;    // given to the sink
  int64_t readFrames_ = 0;  // of them, frames with a number
};
