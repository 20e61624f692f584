// The progress line on a terminal's standard error: frames done, of the
// total when it is known, and frames per second, redrawn a few times a
// second.
#pragma once

#include <chrono>
#include <cstdint>

class Progress {
 public:
  // Shows nothing unless enabled and standard error is a terminal. total:
  // -1 when unknown.
  Progress(int64_t total, bool enabled);
  ~Progress();

  void Done(int frames);
  // Ends the line, so that what follows on standard error starts afresh.
  void Finish();

 private:
  void Draw(int frames);

  using Clock = std::chrono::steady_clock;
  int64_t total_;
  bool shown_;
  int done_ = 0;
  int drawn_ = -1;  // the count last drawn; -1 before the first
  Clock::time_point start_;
  Clock::time_point nextDraw_;
};
