// The progress line on a terminal's standard error: frames done, of the
// total when it is known, and frames per second, redrawn a few times a
// second; a check adds what it has read so far.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class Progress {
 public:
  // Shows nothing unless enabled and standard error is a terminal. total:
  // -1 when unknown.
  Progress(int64_t total, bool enabled);
  ~Progress();

  void Done(int64_t frames);
  // The same with more of the line after the frame rate: detail is asked
  // only when the line is drawn.
  void Done(int64_t frames, const std::function<std::string()>& detail);
  // Wipes the line, for other text on the same terminal; the next Done
  // draws it again.
  void Clear();
  // Ends the line, so that what follows on standard error starts afresh.
  void Finish();

 private:
  void Draw(int64_t frames);

  using Clock = std::chrono::steady_clock;
  int64_t total_;
  bool shown_;
  int64_t done_ = 0;
  int64_t drawn_ = -1;  // the count last drawn; -1 before the first
  size_t width_ = 0;    // of the line on the terminal
  std::string detail_;  // what the last line drawn had after the rate
  Clock::time_point start_;
  Clock::time_point nextDraw_;
};
