// What a check expects of the clip it reads, whoever asks for it.
#pragma once

#include <optional>

struct CheckSettings {
  // The number the first frame was stamped with; without it the first
  // number read is the start.
  std::optional<int> start;
  // How many frames were stamped; fewer or more are reported.
  std::optional<int> expectedFrames;
  // A left-aligned stamp is searched for first.
  bool left = false;
};
