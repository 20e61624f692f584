// When a check searches for the stamp again: after a run of frames it could
// not read (the stamp moved, another clip with another stamp was spliced
// on, or the stamp was never found), a bounded number of times so that a
// clip with no stamp is not searched frame after frame. The frames of the
// run are held back meanwhile and read with what the search finds. Those
// searches look at the picture's edges only; while no stamp reads for
// longer (a player's window opened after the check began), the picture is
// searched inside too, less and less often.
#pragma once

#include <algorithm>
#include <cstdint>

#include "tools/check/stream_time.h"

class RelocationPolicy {
 public:
  // Unreadable frames in a row before the stamp is searched for again; they
  // are held back until then, so the run must stay short.
  static constexpr int kAfterUnreadable = 12;
  static constexpr int kMaxSearches = 20;
  // Seconds of video without a frame read before the picture is searched
  // inside again, counted from the last frame read or the last such search;
  // doubled after each search up to the longest gap. A search inside costs
  // several at the edges: a picture with no stamp anywhere stays cheap.
  static constexpr double kFirstInsideGap = 2;
  static constexpr double kLongestInsideGap = 32;

  explicit RelocationPolicy(FrameRate rate)
      : firstGap_(FramesIn(kFirstInsideGap, rate)),
        longestGap_(FramesIn(kLongestInsideGap, rate)),
        insideGap_(firstGap_) {}

  // Notes a reading of frame index (counted from 0 as the frames came).
  void Read(int64_t index, bool readable) {
    unreadableRun_ = readable ? 0 : unreadableRun_ + 1;
    if (readable && index > lastRead_) {
      lastRead_ = index;
      insideGap_ = firstGap_;
    }
  }
  // Whether a frame that does not read may be held back for a search.
  bool MayHold() const { return searches_ < kMaxSearches; }
  // Whether to search again now; counts the search when so.
  bool SearchAgain() {
    if (unreadableRun_ < kAfterUnreadable || searches_ >= kMaxSearches) return false;
    ++searches_;
    unreadableRun_ = 0;
    return true;
  }
  // Whether the picture is due to be searched inside from frame index on.
  // The first search, from the first frame, looks inside.
  bool InsideDue(int64_t index) const {
    return index - std::max(lastRead_, lastInside_) >= insideGap_;
  }
  // The first frame an inside search may be due at, whatever frames come
  // until then, when no frame before earliest is noted as read any more.
  int64_t InsideDueFrom(int64_t earliest) const {
    return std::min(std::max(lastRead_, lastInside_) + insideGap_, earliest + firstGap_);
  }
  // Notes a search inside from frame index on; it searches the edges too,
  // and counts as a search again.
  void SearchingInside(int64_t index) {
    lastInside_ = index;
    insideGap_ = std::min(insideGap_ * 2, longestGap_);
    unreadableRun_ = 0;
    ++searches_;
  }

 private:
  int64_t firstGap_, longestGap_;
  int64_t insideGap_;
  int64_t lastRead_ = -1;   // the last frame read
  int64_t lastInside_ = 0;  // where the last search inside began
  int unreadableRun_ = 0;
  int searches_ = 0;
};
