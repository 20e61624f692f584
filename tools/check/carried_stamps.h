// Tells stamps an encoder carried over from other frames from frames that
// really are dropped, repeated or reordered. An encoder may copy a stamp's
// blocks from the frame a frame refers to: the frame then shows the frame
// before's stamp again, or another frame's. Frames whose stamp is out of
// step with the numbers before form an out-of-step run, kept back until a
// frame tells what the run was: a frame showing the number it would if the
// run hid its frames' own numbers, or no number, makes the run carried-over
// stamps (their frames' numbers unverified), unless the run is copies of
// the frame before (true repeats) or the hidden numbers in another order (a
// true reorder). Anything else leaves the run as read. A decode that lost
// data shows stamps alike: cells left stale (see stale_cells.h), or the
// stamp before concealing its frames' while frames were lost; such runs are
// carried over too.
//
// In: each frame's numbers as read and how much its picture changed from
// the frame before (see picture_change.h). Out: the same frames in order,
// those found carried over marked FrameNumbers::Kind::kReused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "tools/check/frame_numbers.h"

struct InferredFrame {
  int64_t index;  // counted from 0 over the frames added
  FrameNumbers numbers;
};

class CarriedStampInference {
 public:
  // The longest out-of-step run kept back before it is taken as read.
  static constexpr size_t kMaxRun = 12;

  // changed: samples of the picture that moved since the frame before.
  // Appends the frames whose reading is final by now.
  void Add(const FrameNumbers& read, int changed, std::vector<InferredFrame>* out);
  // Gives the frames still kept back, as read (unless stale cells explain
  // them).
  void Finish(std::vector<InferredFrame>* out);
  // Gives the frames still kept back where another stamp follows: the
  // out-of-step run, never told for, as carried over.
  void Interrupt(std::vector<InferredFrame>* out);
  // Frames kept back: the out-of-step run and the frame that told for it.
  size_t Pending() const { return run_.size() + (told_.waiting ? 1 : 0); }
  // The stamp's cells, once it is settled on: for stale cells.
  void SetCells(int cells) { cells_ = cells; }

 private:
  // Gives the run a frame told for, and that frame, if one waits.
  void GiveTold(std::vector<InferredFrame>* out);

  struct OutOfStepFrame {
    InferredFrame frame;
    int changed;
    bool again;  // the stamp of the last frame read in step again
    bool own;    // a number no frame could have lent it (see OwnNumber)
    // The stamp of the frame just before again, that frame read but out of
    // step itself (after frames carried over or unreadable).
    bool againInRun;
  };

  // The rules, each a guard against a wrong claim.
  // A number that is not the one expected after the last read in step.
  // (Without it, a carried-over stamp reports a drop, repeat or reorder.)
  bool OutOfStep(const FrameNumbers& read) const;
  // The frame shows what it would if the run hid its frames' own numbers,
  // and no number the run shows. (A run is never carried over on its own
  // word: a later frame must account for it.)
  bool TellsForRun(const FrameNumbers& read) const;
  // The run's stamps, sorted, are exactly the numbers hidden. (A true
  // reorder is not passed off as carried-over stamps.)
  bool RunIsHiddenNumbersReordered() const;
  // A number below the one expected that no frame showed before, while
  // every frame near enough to lend a stamp was read: no other frame's
  // stamp, so the frame's own. (A true reorder of numbers already passed,
  // such as a clip whose first frames were swapped, is not passed off as
  // carried-over stamps.)
  bool OwnNumber(const FrameNumbers& read) const;
  // The frame shows a number the run was found to hide, never shown
  // before. (A run of later frames moved forward is not passed off as
  // stamps carried back from them.)
  bool ShowsAHiddenNumber(const FrameNumbers& read) const;
  // The frame counts on from the run's last stamp. (A true jump in the
  // numbers is not kept back as if carried over.)
  bool CountsOnFromRun(const FrameNumbers& read) const;
  // The run, and next when given, may all show stamps with cells left
  // stale since the last frame read, before `after` when known. (Numbers a
  // damaged decode showed are not taken for repeats and drops.)
  bool StaleRun(std::optional<int64_t> next, std::optional<int64_t> after) const;
  // The run is stamps shown again, then a number beyond what they could
  // hide, which read counts on from: the stamp before concealed frames
  // while others were lost. Ends the run and takes read if so. (Not the
  // run's own word: the frame after its jump must count on from it.)
  bool ConcealedThenLost(const InferredFrame& read, std::vector<InferredFrame>* out);

  // beforeShown: the number the frame before showed, if any.
  void Extend(const InferredFrame& frame, int changed, std::optional<int64_t> beforeShown);
  // Ends the run: strays and repeats each carried over or as read.
  void ResolveRun(bool straysCarried, bool repeatsCarried, std::vector<InferredFrame>* out);
  // Frames in the run neither repeating the last stamp nor their own, and
  // frames in it not their own.
  int64_t Strays() const;
  int64_t NotOwn() const;
  // own: a frame showing its own number moved back (see OwnNumber).
  void Emit(const InferredFrame& frame, std::vector<InferredFrame>* out, bool own = false);

  // How far back an encoder may take a stamp from, in frames.
  static constexpr int64_t kLendingReach = 32;

  // A run told for with stamps ahead of the numbers, waiting for the next
  // frame: how it resolves unless that frame shows a number it hid.
  struct Told {
    bool waiting = false;
    InferredFrame frame{};
    bool straysCarried = false, repeatsCarried = false;
    int64_t hiddenFrom = 0, hiddenTo = 0;  // the numbers hidden, [from, to)
  };

  int64_t frames_ = 0;
  // The number the frame added last showed, when it showed one.
  std::optional<int64_t> lastAdded_;
  std::vector<OutOfStepFrame> run_;
  Told told_;
  std::set<int64_t> shown_;                   // numbers frames read as their own showed
  int64_t lastUnread_ = -kLendingReach - 1;   // the last frame with no number read
  int64_t lastCarried_ = -kLendingReach - 1;  // the last frame judged a stamp carried over
  // The number the last frame read showed.
  bool havePrevious_ = false;
  int64_t previous_ = 0;
  // The number the next frame holds if none is missing since the last read.
  bool haveExpected_ = false;
  int64_t expected_ = 0;
  // The number the last frame read showed, across unreadable frames since:
  // what stale cells of a damaged decode show.
  bool haveLastRead_ = false;
  int64_t lastRead_ = 0;
  int cells_ = 0;
};

// Whether frames that showed the stamp before them again are copies of that
// frame: each barely changed, while the frame after them clearly moved, at
// least eight times as much. (True repeated frames are not passed off as
// carried-over stamps; lossy coding changes a copy a little, and a busy
// picture coded heavily, or one that hardly moves, proves nothing.)
bool ProvenCopies(int mostChanged, int changedAfter);
// A picture that clearly moved. (A stamp shown again over it is no repeated
// frame, though it hid no number.)
bool ClearlyMoved(int changed);
