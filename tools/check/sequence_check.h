// Follows the numbers read from a stamped clip, frame by frame, and judges
// them against the stamped sequence. It reports only what the frames read
// prove: a number is dropped when the readable frames around where it
// belongs show it missing; numbers that unreadable frames may hold are
// unverified, reported apart.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tools/check/check_result.h"
#include "tools/check/cut_stamp.h"
#include "tools/check/frame_numbers.h"
#include "tools/check/number_set.h"

class SequenceCheck {
 public:
  // start: the number the first frame was stamped with, when known (without
  // it the first number read is the start); expectedFrames: how many frames
  // were stamped, or -1 when unknown.
  SequenceCheck(std::optional<int64_t> start, int64_t expectedFrames);

  // Feeds the next frame; appends the events it makes. Events are deferred
  // while the numbers read could be those of a stamp cut by a crop, and
  // given once they cannot (for a clear clip, by its third frame).
  void Add(const FrameNumbers& frame, std::vector<SequenceEvent>* events);
  // Closes a run of unreadable frames at the end, if one is open, and gives
  // the events deferred, except what a cut stamp would make of them.
  void Finish(std::vector<SequenceEvent>* events);
  SequenceSummary Summary() const;
  // A run of unreadable frames is reported once it is this many frames
  // long (and again each time it doubles), not only where it ends; and
  // events a cut stamp may explain are deferred no longer than this (those
  // not of unreadable frames are then left out). 0: neither.
  void ReportRunsAfter(int64_t frames) { reportDelay_ = frames; }

 private:
  // Counts one frame's numbers and appends the events they make.
  void Account(const FrameNumbers& frame, std::vector<SequenceEvent>* events);
  // Passes on the events deferred while a cut stamp was possible.
  void ReleaseDeferred(std::vector<SequenceEvent>* events);
  void AddNumber(int64_t frame, int64_t number, std::vector<SequenceEvent>* events);
  void CloseUnreadableRun(std::vector<SequenceEvent>* events);
  void ReportOpenRun(std::vector<SequenceEvent>* events);
  // Numbers in (low, high) never read.
  int64_t UnseenBetween(int64_t low, int64_t high) const;
  // Numbers an unreadable frame may hold: two once fields showed two.
  int64_t NumbersPerFrame() const { return fields_ ? 2 : 1; }

  std::optional<int64_t> expectedStart_;
  std::optional<int64_t> start_;
  int64_t expectedFrames_;
  int64_t frames_ = 0;
  bool havePrevious_ = false;
  int64_t previous_ = 0;
  int64_t repeated_ = 0;
  int64_t outOfOrder_ = 0;
  int64_t unreadable_ = 0;
  int64_t reused_ = 0;
  bool wrongStart_ = false;
  bool fields_ = false;
  NumberSet seen_;  // as runs: memory grows with the gaps, not the frames
  // Unreadable frames since the last number read, and where their run began.
  int64_t openRun_ = 0;
  int64_t openRunFirst_ = 0;
  int64_t openRunUnreadable_ = 0;  // of them, frames not read (not reused stamps)
  int64_t openRunShown_ = 0;       // of them, frames reported already
  int64_t reportDelay_ = 0;
  // Runs of unreadable frames with the numbers read around them (none at
  // the clip's ends), for the numbers they may hold.
  struct Gap {
    std::optional<int64_t> before, after;
    int64_t frames;
  };
  std::vector<Gap> gaps_;
  CutStampWatch cut_;
  std::vector<SequenceEvent> deferred_;  // while a cut stamp explains what was read
  int cutDigits_ = 0;
};
