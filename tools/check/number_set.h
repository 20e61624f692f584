// A set of numbers kept as runs of consecutive numbers: the numbers a check
// has read, in memory that grows with the gaps between them, not with the
// frames, however long the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class NumberSet {
 public:
  bool Contains(int64_t n) const;
  void Insert(int64_t n);
  bool Empty() const { return runs_.empty(); }
  int64_t Size() const { return size_; }
  // The smallest and the largest held; only when not empty.
  int64_t First() const { return runs_.begin()->first; }
  int64_t Last() const { return runs_.rbegin()->second; }
  // How many are held in [low, high].
  int64_t CountIn(int64_t low, int64_t high) const;
  // The runs of [low, high] not held, in order, as first and last.
  std::vector<std::pair<int64_t, int64_t>> GapsIn(int64_t low, int64_t high) const;
  // Runs held: what the memory grows with.
  size_t Runs() const { return runs_.size(); }

 private:
  // First to last of each run; runs neither overlap nor touch.
  std::map<int64_t, int64_t> runs_;
  int64_t size_ = 0;
};
