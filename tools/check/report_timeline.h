// The whole input as the report's timeline draws it: frames gathered into a
// bounded number of bins, each with the range of numbers read in it and the
// kinds of event that fall in it, so that a clip of any length is drawn
// from at most a fixed number of columns and no event is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the timeline marks, each in a colour of its own.
enum class Mark {
  kDropped,
  kRepeated,
  kOutOfOrder,
  kWrongStart,
  kCarried,
  kUnverified,
  kUnreadable
};
inline constexpr int kMarkKinds = 7;

struct TimelineBin {
  int64_t frames = 0;  // frames fed into the bin
  int64_t read = 0;    // of them, frames with a number read
  int64_t low = 0;     // the least and greatest number read (when read > 0)
  int64_t high = 0;
  uint32_t marks = 0;  // bit (1 << Mark) for each kind marked in the bin

  bool Has(Mark mark) const { return (marks >> static_cast<int>(mark)) & 1u; }
};

class Timeline {
 public:
  // maxBins is rounded up to an even count of at least 2.
  explicit Timeline(int maxBins = 1000);

  // The next frame: numbers low to high read (the same for one number, the
  // two fields' for two), or none.
  void AddRead(int64_t low, int64_t high);
  void AddUnread();
  // Marks frames first to last (any frames, fed or still to come).
  void AddMark(Mark mark, int64_t first, int64_t last);

  int64_t Frames() const { return frames_; }
  // Frames each bin stands for: a power of two.
  int64_t FramesPerBin() const { return perBin_; }
  // Bin i holds frames i * FramesPerBin() to (i + 1) * FramesPerBin() - 1.
  const std::vector<TimelineBin>& Bins() const { return bins_; }

 private:
  // The bin that holds frame, made (and the bins merged in pairs, as often
  // as needed) when it is past the last.
  TimelineBin& BinOf(int64_t frame);

  size_t maxBins_;
  int64_t perBin_ = 1;
  int64_t frames_ = 0;
  std::vector<TimelineBin> bins_;
};
