#include "tools/check/report_timeline.h"

#include <algorithm>

namespace {

void Merge(TimelineBin& into, const TimelineBin& from) {
  if (from.read > 0) {
    into.low = into.read > 0 ? std::min(into.low, from.low) : from.low;
    into.high = into.read > 0 ? std::max(into.high, from.high) : from.high;
  }
  into.frames += from.frames;
  into.read += from.read;
  into.marks |= from.marks;
}

}  // namespace

Timeline::Timeline(int maxBins)
    : maxBins_(static_cast<size_t>(std::max(2, maxBins + maxBins % 2))) {
  bins_.reserve(maxBins_);
}

TimelineBin& Timeline::BinOf(int64_t frame) {
  while (frame / perBin_ >= static_cast<int64_t>(maxBins_)) {
    // Twice the frames a bin: bins 2i and 2i + 1 become bin i.
    for (size_t i = 0; i < bins_.size(); ++i) {
      if (i % 2 == 0) {
        bins_[i / 2] = bins_[i];
      } else {
        Merge(bins_[i / 2], bins_[i]);
      }
    }
    bins_.resize((bins_.size() + 1) / 2);
    perBin_ *= 2;
  }
  const size_t index = static_cast<size_t>(frame / perBin_);
  if (index >= bins_.size()) bins_.resize(index + 1);
  return bins_[index];
}

void Timeline::AddRead(int64_t low, int64_t high) {
  TimelineBin read;
  read.frames = 1;
  read.read = 1;
  read.low = std::min(low, high);
  read.high = std::max(low, high);
  Merge(BinOf(frames_++), read);
}

void Timeline::AddUnread() {
  ++BinOf(frames_++).frames;
}

void Timeline::AddMark(Mark mark, int64_t first, int64_t last) {
  if (first < 0 || last < first) return;
  const uint32_t bit = 1u << static_cast<int>(mark);
  BinOf(last);  // merges first, so that the range's bins are final
  for (int64_t bin = first / perBin_; bin <= last / perBin_; ++bin) {
    bins_[static_cast<size_t>(bin)].marks |= bit;
  }
}
