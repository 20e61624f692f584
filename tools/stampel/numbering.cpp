#include "tools/stampel/numbering.h"

#include <algorithm>
#include <climits>

#include "filter/stamp_geometry.h"
#include "tools/stampel/failure.h"

namespace {

// The largest number that digits cells show.
int64_t LastNumber(int digits) {
  int64_t last = 9;
  for (int d = 1; d < digits; ++d) last = last * 10 + 9;
  return std::min<int64_t>(last, INT_MAX);
}

// A frame count that makes the plugin count digits cells with offset; none
// when no count of at least one frame does (an offset at or past the last
// number the cells show).
std::optional<int> CountGiving(int digits, int offset) {
  const int64_t least = digits == 1 ? 0 : LastNumber(digits - 1) + 1;
  const int64_t count = std::max<int64_t>(1, least - offset);
  if (count > INT_MAX || count + offset > LastNumber(digits)) return std::nullopt;
  const int frames = static_cast<int>(count);
  // The plugin's own rule has the last word.
  if (StampDigits(frames, offset) != digits) return std::nullopt;
  return frames;
}

// The fewest cells from digits on that show first to last whole and that a
// frame count can give the plugin.
int DigitsFitting(int digits, int64_t first, int64_t last) {
  for (int d = digits; d < kMaxDigits; ++d) {
    if (NumberWidth(first) <= d && NumberWidth(last) <= d && CountGiving(d, first)) return d;
  }
  return kMaxDigits;
}

std::string Number(int64_t v) {
  return std::to_string(v);
}

std::string Digits(int d) {
  return Number(d) + (d == 1 ? " digit" : " digits");
}

}  // namespace

int NumberWidth(int64_t v) {
  int width = v < 0 ? 2 : 1;
  for (v = v < 0 ? -v : v; v > 9; v /= 10) ++width;
  return width;
}

Numbering NumberFrames(std::optional<int64_t> frames, std::optional<int> digits, int offset) {
  Numbering numbering;
  if (frames && *frames == 0) {  // nothing to number
    numbering.digits = digits ? *digits : StampDigits(0, offset);
    numbering.lastFrame = -1;
    return numbering;
  }
  if (frames) {
    numbering.digits = digits ? *digits : StampDigits(static_cast<int>(*frames), offset);
    numbering.lastFrame = *frames - 1;
  } else {
    numbering.digits = digits ? *digits : kDefaultDigits;
    numbering.lastFrame = std::min<int64_t>(LastNumber(numbering.digits) - offset, INT_MAX - 1);
  }
  const int d = numbering.digits;
  // The numbers shown run from the first frame's to the last one's; the
  // widest of them is one of the two.
  const int64_t first = offset;
  const int64_t last = std::max<int64_t>(first, numbering.lastFrame + offset);
  const std::string cells = digits   ? "--digits " + Number(d)
                            : frames ? "the " + Digits(d) + " of " + Number(*frames) + " frames"
                                     : "the default " + Digits(d);
  if (NumberWidth(first) > d) {
    UsageFail("--offset " + Number(offset) + " shows " + Number(first) + " on the first frame, " +
              "wider than " + cells + "; pass --digits " + Number(DigitsFitting(d, first, last)));
  }
  if (frames && NumberWidth(last) > d) {
    UsageFail(Number(*frames) + " frames from --offset " + Number(offset) + " end at " +
              Number(last) + ", wider than " + cells + "; pass --digits " +
              Number(DigitsFitting(d, first, last)));
  }
  if (!digits && frames) {
    numbering.clipFrames = static_cast<int>(*frames);
    return numbering;
  }
  const std::optional<int> count = CountGiving(d, offset);
  if (!count) {
    UsageFail("--offset " + Number(offset) + " leaves " + cells +
              " no frame to number; pass --digits " + Number(DigitsFitting(d + 1, first, last)));
  }
  numbering.clipFrames = *count;
  return numbering;
}

std::string PastLastNumber(const std::string& inputName, const Numbering& numbering, int64_t n,
                           int offset) {
  const int64_t number = n + offset;
  const int wanted = std::min(kMaxDigits, std::max(NumberWidth(number), numbering.digits + 1));
  return inputName + ": frame " + Number(n) + " would show " + Number(number) +
         ", wider than the stamp's " + Digits(numbering.digits) + "; pass --digits " +
         Number(wanted) + " or more, or --frames with the frame count";
}
