// What a check expects of the clip it reads, whoever asks for it.
#pragma once

#include <cstdint>
#include <optional>

#include "tools/check/stream_time.h"

struct CheckSettings {
  // The number the first frame was stamped with; without it the first
  // number read is the start.
  std::optional<int> start;
  // How many frames were stamped; fewer or more are reported.
  std::optional<int> expectedFrames;
  // A left-aligned stamp is searched for first.
  bool left = false;
  // A run of unreadable frames is reported once it is this many frames long
  // (and each time it doubles), not only where it ends; 0: only where it
  // ends. What a reader following a stream waits at most.
  int64_t reportRunsAfter = 0;
  // The longest a frame waits while the stamp is searched for before it is
  // accounted for, in frames: the wait an event is allowed.
  int64_t maxWait = 25;
  // The stream's frame rate, for waits given in seconds of video.
  FrameRate rate;
};
