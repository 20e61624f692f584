/*
 * Keeps the set as a map from each run's first number to its last. Lookups find the one run that
 * can hold a number, Insert merges neighbours so runs never touch, and CountIn and GapsIn walk the
 * runs from the one that may reach low.
 */
#include "tools/check/number_set.h"

#include <algorithm>

bool NumberSet::Contains(int64_t n) const {
  // upper_bound gives the first run starting after n; only the run before it can hold n.
  auto it = runs_.upper_bound(n);
  if (it == runs_.begin()) return false;
  --it;
  return n <= it->second;
}

void NumberSet::Insert(int64_t n) {
  if (Contains(n)) return;
  ++size_;
  auto next = runs_.upper_bound(n);
  // Joins the run ending just before n, the one starting just after, or both.
  const bool joinsNext = next != runs_.end() && next->first == n + 1;
  if (next != runs_.begin()) {
    auto before = std::prev(next);
    if (before->second == n - 1) {
      // With runs 1..4 and 6..9, inserting 5 widens the first to 1..9 and erases the second.
      before->second = joinsNext ? next->second : n;
      if (joinsNext) runs_.erase(next);
      return;
    }
  }
  if (joinsNext) {
    const int64_t last = next->second;
    runs_.erase(next);
    runs_.emplace(n, last);
    return;
  }
  runs_.emplace(n, n);
}

int64_t NumberSet::CountIn(int64_t low, int64_t high) const {
  if (high < low) return 0;
  int64_t count = 0;
  auto it = runs_.upper_bound(low);
  // Stepping back takes in a run that starts below low but may reach into the range.
  if (it != runs_.begin()) --it;
  for (; it != runs_.end() && it->first <= high; ++it) {
    const int64_t from = std::max(it->first, low), to = std::min(it->second, high);
    if (to >= from) count += to - from + 1;
  }
  return count;
}

std::vector<std::pair<int64_t, int64_t>> NumberSet::GapsIn(int64_t low, int64_t high) const {
  std::vector<std::pair<int64_t, int64_t>> gaps;
  int64_t next = low;  // the first number not yet accounted for
  auto it = runs_.upper_bound(low);
  if (it != runs_.begin()) --it;
  for (; it != runs_.end() && it->first <= high && next <= high; ++it) {
    if (it->second < next) continue;
    if (it->first > next) gaps.emplace_back(next, it->first - 1);
    next = it->second + 1;
  }
  if (next <= high) gaps.emplace_back(next, high);
  return gaps;
}
