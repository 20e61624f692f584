// Follows the numbers read from a stamped clip, frame by frame, and judges
// them against the stamped sequence. It reports only what the frames read
// prove: a number is dropped when the readable frames around where it
// belongs show it missing and no frame shows it; numbers that frames may
// hold (unreadable ones, stamps carried over, the ends of a range whose
// start was not given) are unverified, reported apart. No number outside
// the stamped range is ever counted missing.
#pragma once

#include <cstddef>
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
  // start: the number the first frame was stamped with, when given;
  // expectedFrames: how many frames were stamped, or -1 when unknown. With
  // the count alone the stamper's default start, 0, is taken when the
  // numbers read fit it, the range's ends unverified; with neither, the
  // numbers read are the range.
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
  // The frames from the next on show another stamp (one of another number
  // of cells: another clip, stamped apart). The numbers read so far are
  // judged as they stand, except that which of theirs the stamp held past
  // the last one read is not known; the frames after are checked as a
  // sequence of their own, with no start or count expected, and nothing is
  // judged across the change. Appends the events the first part still owes.
  void NewStamp(std::vector<SequenceEvent>* events);

  // Numbers a frame whose own number was not read may hold: it may mix two
  // frames' stamps (blended frames) or show one in each field.
  static constexpr int64_t kNumbersPerFrameNotRead = 2;

 private:
  // Counts one frame's numbers and appends the events they make.
  void Account(const FrameNumbers& frame, std::vector<SequenceEvent>* events);
  // Passes on the events deferred while a cut stamp was possible.
  void ReleaseDeferred(std::vector<SequenceEvent>* events);
  // Judges the first number read against the start given.
  void FirstNumber(int64_t frame, int64_t number, int64_t capacity,
                   std::vector<SequenceEvent>* events);
  void AddNumber(int64_t frame, int64_t number, std::vector<SequenceEvent>* events);
  void CloseUnreadableRun(std::vector<SequenceEvent>* events);
  void ReportOpenRun(std::vector<SequenceEvent>* events);
  // Numbers in (low, high) no frame showed.
  int64_t UnseenBetween(int64_t low, int64_t high) const;
  // The numbers the stamped range may hold and whether its ends are known.
  struct Range {
    int64_t first, last;
    bool endsKnown;
  };
  Range ExpectedRange() const;
  // Counts up to `capacity` numbers of the missing ones in (low, high) as
  // unverified; returns the capacity left.
  static int64_t Allot(int64_t low, int64_t high, int64_t capacity,
                       std::vector<MissingRange>* missing);
  void ClaimMissing(const Range& range, SequenceSummary* s) const;

  // The summary of the frames so far, this part's alone.
  SequenceSummary PartSummary() const;

  // The parts before the stamp last changed, judged.
  std::vector<SequenceSummary> parts_;
  int64_t partFirstFrame_ = 0;
  // This part ended at a change of stamp: numbers past its last read are
  // not known to be missing.
  bool endedEarly_ = false;

  std::optional<int64_t> expectedStart_;
  int64_t expectedFrames_;       // this part's
  int64_t wholeExpectedFrames_;  // the whole input's, as given
  int64_t frames_ = 0;           // over every part: the next frame's index
  bool havePrevious_ = false;
  int64_t previous_ = 0;
  int64_t repeated_ = 0;
  int64_t outOfOrder_ = 0;
  int64_t unreadable_ = 0;
  int64_t reused_ = 0;
  int64_t cutCellFrames_ = 0;
  bool wrongStart_ = false;
  bool fields_ = false;
  NumberSet seen_;  // as runs: memory grows with the gaps, not the frames
  // Numbers stamps carried over from other frames showed: present in some
  // frame, so never dropped.
  NumberSet shownCarried_;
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
  // Deferred past the report's delay, kept until a cut is ruled out or
  // found; bounded, as a stream that never rules it out may run for days.
  static constexpr size_t kMaxWithheld = 4096;
  std::vector<SequenceEvent> withheld_;
  int cutDigits_ = 0;
  // Leading digits a crop may have taken, judged from the first number read
  // against the start given: bit d set when the numbers read may be the
  // expected ones' last d digits.
  unsigned leadingCutFits_ = 0;
};
