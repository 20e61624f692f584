// When a check searches for the stamp again: after a long run of frames it
// could not read (the stamp moved, or was never found), a bounded number of
// times so that a clip with no stamp is not searched frame after frame.
#pragma once

class RelocationPolicy {
 public:
  static constexpr int kAfterUnreadable = 50;
  static constexpr int kMaxSearches = 20;

  // Notes one frame's reading.
  void Read(bool readable) { unreadableRun_ = readable ? 0 : unreadableRun_ + 1; }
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
