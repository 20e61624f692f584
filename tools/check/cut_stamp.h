// Watches for the sign of a stamp whose last cells a crop cut off: the
// numbers left change only once every 10 (100, 1000) frames, each the next
// one up. A clip whose every frame is held ten times looks the same, so
// such a reading proves neither repeats nor a cut, and no frame's own
// number is known.
#pragma once

#include <cstdint>

#include "tools/check/frame_numbers.h"

class CutStampWatch {
 public:
  static constexpr int kMaxCut = 3;  // digits

  // Feeds frame number `frame` (counted from 0) as read.
  void Add(int64_t frame, const FrameNumbers& read);
  // Whether some number of cut digits still explains everything read.
  bool Open() const;
  // After the last frame: the fewest cut digits that explain what was read
  // with at least one number shown on two frames or more and then followed
  // by the next; 0 when none does.
  int Finish();

 private:
  void RuleOut();
  // The run of frames showing value_ ended at frame `next`, which shows the
  // number after it.
  void CloseRun(int64_t next);
  // Whether the run read so far is too long for period p.
  bool TooLong(int64_t period) const { return last_ - first_ + 1 > period; }

  bool fits_[kMaxCut] = {true, true, true};
  bool inRun_ = false;
  int64_t value_ = 0, first_ = 0, last_ = 0;  // the run being read
  bool closedRun_ = false;
  int64_t closedLast_ = 0;      // the last frame of the run before
  bool heldRunClosed_ = false;  // a run of two frames or more ended by the next number
};
