// When a check searches for the stamp again: after a run of frames it could
// not read (the stamp moved, another clip with another stamp was spliced
// on, or the stamp was never found), a bounded number of times so that a
// clip with no stamp is not searched frame after frame. The frames of the
// run are held back meanwhile and read with what the search finds.
#pragma once

class RelocationPolicy {
 public:
  // Unreadable frames in a row before the stamp is searched for again; they
  // are held back until then, so the run must stay short.
  static constexpr int kAfterUnreadable = 12;
  static constexpr int kMaxSearches = 20;

  // Notes one frame's reading.
  void Read(bool readable) { unreadableRun_ = readable ? 0 : unreadableRun_ + 1; }
  // Whether a frame that does not read may be held back for a search.
  bool MayHold() const { return searches_ < kMaxSearches; }
  // Whether to search again now; counts the search when so.
  bool SearchAgain() {
    if (unreadableRun_ < kAfterUnreadable || searches_ >= kMaxSearches) return false;
    ++searches_;
    unreadableRun_ = 0;
    return true;
  }

 private:
  int unreadableRun_ = 0;
  int searches_ = 0;
};
