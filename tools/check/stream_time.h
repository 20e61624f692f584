// Where a frame is in the stream, as a clock: its index over the frame rate.
#pragma once

#include <cstdint>
#include <string>

// Frame rate as a fraction of frames per second; a zero part stands for the
// usual 25 frames a second.
struct FrameRate {
  unsigned numerator = 25;
  unsigned denominator = 1;
};

// The time frame `index` (counted from 0) starts at: HH:MM:SS.mmm, hours
// growing past 99 as needed.
std::string StreamTime(int64_t index, FrameRate rate);
// Frames in `seconds` of video, at least 1.
int64_t FramesIn(double seconds, FrameRate rate);
