// What a check expects of the clip it reads, whoever asks for it.
#pragma once

#include <cstdint>
#include <optional>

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
};
