/*
 * Turns frame indices into a clock by the frame rate, and seconds into a frame count; a rate with
 * a zero part counts as 25 a second.
 */
#include "tools/check/stream_time.h"

#include <cmath>

#include "tools/check/format.h"

namespace {

FrameRate Usable(FrameRate rate) {
  if (rate.numerator == 0 || rate.denominator == 0) return FrameRate{};
  return rate;
}

}  // namespace

std::string StreamTime(int64_t index, FrameRate rate) {
  rate = Usable(rate);
  // Long doubles keep the milliseconds of weeks of frames exact.
  const long double ms =
      static_cast<long double>(index < 0 ? 0 : index) * rate.denominator * 1000 / rate.numerator;
  // Rounds half up: frame 2087 at 25/1 is 83480 ms, so 00:01:23.480.
  const auto total = static_cast<long long>(std::floor(ms + 0.5L));
  return Format("%02lld:%02lld:%02lld.%03lld", total / 3600000, total / 60000 % 60,
                total / 1000 % 60, total % 1000);
}

int64_t FramesIn(double seconds, FrameRate rate) {
  rate = Usable(rate);
  // Rounded up: 0.1 s at 25/1 is 2.5, so 3 frames.
  const double frames = std::ceil(seconds * rate.numerator / rate.denominator);
  return frames < 1 ? 1 : static_cast<int64_t>(frames);
}
