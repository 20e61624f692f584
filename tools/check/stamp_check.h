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
#include "tools/check/luma_rows.h"
#include "tools/check/luma_view.h"
#include "tools/check/oriented_locator.h"
#include "tools/check/relocation.h"
#include "tools/check/sequence_check.h"
#include "tools/check/settled_reader.h"

class StampCheck {
 public:
  // Pictures of width x height; sink must outlive the check.
  StampCheck(const CheckSettings& settings, int width, int height, CheckSink* sink);

  // The next frame's picture, valid during the call only; or, with copy,
  // a view of the whole picture in copy, which the check may keep.
  void Frame(const LumaView& view, const SharedLuma& copy = nullptr);
  // After the last frame: ends a search, passes on what is kept back, and
  // gives the sink the result, which it returns too.
  CheckResult Finish();
  // The rows of the frames to come that the check looks at, as they are
  // known after the frames offered so far.
  LumaRowPlan RowsAhead() const;

 private:
  // A frame kept while the stamp is searched for: a copy of the rows a
  // search looks at, its picture-change samples and its index; held back,
  // its reading (unreadable, perhaps with a cell cut), passed on as such.
  struct PendingPicture {
    SharedLuma luma;
    std::vector<uint8_t> changeSamples;
    LumaView view;
    int64_t index = 0;
    FrameNumbers read;
  };
  // whole: the whole picture, for a search inside it; copy, when given, a
  // copy of it that view shows, kept instead of a copy of its own.
  static PendingPicture Kept(const LumaView& view, std::vector<uint8_t> changeSamples, bool whole,
                             int64_t index, const SharedLuma& copy = nullptr);
  // Frame index when no search is under way: accounted for, held back, or
  // the first of a new search.
  void Take(const LumaView& view, std::vector<uint8_t> changeSamples, int64_t index);
  // Offers a kept frame to the search under way.
  void Locate(PendingPicture kept);
  // Ends a search: the pending pictures are read with what it found, or
  // with the stamp found before; without take, with the stamp before only
  // (a search cut short may have seen a block in a frame or two, which
  // proves nothing).
  void Settle(bool take = true);
  // A new search; inside: the picture searched inside too, not only at its
  // edges.
  void StartSearch(bool inside);
  // Starts a search over the frames held back since the last one read.
  void SearchAgain();
  // Accounts for frames that have waited as long as a frame may, now
  // frame index has come: a search settles with what it has, or gives them
  // up as unreadable.
  void Bound(int64_t index);
  // Passes the frames held back on, unreadable as they were read.
  void ReleaseHeld();
  void Adopt(const std::vector<FoundStamp>& geometries);
  // Whether a stamp of fewer cells found inside the one settled on, read by
  // reader, is another clip's spliced on: the frames the search kept show
  // the video beyond it and its numbers do not go on from those before.
  // Otherwise its leading cell may be concealed, or the two not told.
  bool Spliced(const FoundStamp& found, SettledStampReader* reader) const;
  // The picture as the stamp reads: a mirrored stamp reads the right way
  // round in the mirror image, and the report's pictures show it so.
  LumaView AsRead(const LumaView& view) const;
  // Reads frame index with the stamp settled on, if any, and notes the
  // reading for the relocation policy. A frame the wider stamp kept reads
  // settles on it again.
  FrameNumbers Read(const LumaView& view, int64_t index);
  // Passes a frame's reading to the inference.
  void Account(const FrameNumbers& read, const std::vector<uint8_t>& changeSamples,
               const LumaView& view);
  // Accounts for frames whose reading is final and hands them to the sink;
  // current is the frame just read, if it is among them.
  void Record(const std::vector<InferredFrame>& frames, const LumaView* current);
  void PassEvents();

  CheckSettings settings_;
  int width_, height_;
  CheckSink* sink_;
  std::unique_ptr<OrientedLocator> locator_;
  bool locating_ = true;
  bool inside_ = true;     // the search under way looks inside the picture
  bool searched_ = false;  // a search has ended
  std::vector<PendingPicture> pending_;
  std::vector<PendingPicture> held_;  // unreadable frames since the last read
  std::optional<SettledStamp> stamp_;
  std::unique_ptr<SettledStampReader> reader_;
  // The settled stamp is of fewer cells inside the wider one before. The
  // wider stamp is kept with its reader: a frame it reads shows the wider
  // block again. Not told for another clip's (spliced_ false), the
  // narrower stamp's numbers prove nothing (unverified) and such a frame
  // settles on the wider stamp again (the decode recovered); told for one,
  // such a frame is not read (a search finds what it shows).
  std::unique_ptr<SettledStampReader> wider_;
  std::optional<SettledStamp> widerStamp_;
  bool spliced_ = false;
  CarriedStampInference inference_;
  SequenceCheck sequence_;
  RelocationPolicy relocation_;
  std::vector<SequenceEvent> events_;
  std::vector<uint8_t> previousSamples_;
  int64_t frames_ = 0;      // offered to Frame
  int64_t pictures_ = 0;    // read, their pictures given to the sink
  int64_t recorded_ = 0;    // given to the sink
  int64_t readFrames_ = 0;  // of them, frames with a number
  // The last number a frame showed, as read, and that frame's index.
  bool haveRead_ = false;
  int64_t lastRead_ = 0, lastReadIndex_ = 0;
};
