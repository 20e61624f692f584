#include "tools/check/stale_cells.h"

#include <algorithm>

namespace {

// Numbers further apart than this are no damage of a few frames.
constexpr int64_t kMaxSpan = 1000;
// Frames a damaged decode may lose besides those it shows stale: each
// number explained is at most this far past where it would be if none was
// lost. Stale cells that would need more explain nothing (a loop back or a
// swap shows digits of the number before too).
constexpr int64_t kMaxLost = 4;

// The digit in cell `cell` counted from the right.
int Digit(int64_t number, int cell) {
  for (int i = 0; i < cell; ++i) number /= 10;
  return static_cast<int>(number % 10);
}

// Whether a frame showing `shown` can hold `truth`: every cell that differs
// shows before's digit.
bool Fits(int64_t shown, int64_t truth, int64_t before, int cells) {
  for (int cell = 0; cell < cells; ++cell) {
    const int d = Digit(shown, cell);
    if (d != Digit(truth, cell) && d != Digit(before, cell)) return false;
  }
  return true;
}

}  // namespace

bool StaleCellsExplain(const std::vector<int64_t>& shown, int64_t before, int64_t floor,
                       std::optional<int64_t> after, int cells) {
  if (shown.empty() || before < 0 || cells < 1 || cells > 18) return false;
  bool back = false;
  for (const int64_t n : shown) {
    if (n < 0) return false;
    back = back || n < floor;
  }
  if (!back) return false;
  const int64_t limit = after ? *after : before + kMaxSpan;
  if (limit - before > kMaxSpan) return false;
  // Each the least that fits after the one before: if any rising choice
  // exists, this one does.
  int64_t truth = before;
  int64_t inStep = floor;  // where the next would be with nothing lost
  for (const int64_t n : shown) {
    const int64_t most = std::min(limit - 1, inStep + kMaxLost);
    do ++truth;
    while (truth <= most && !Fits(n, truth, before, cells));
    if (truth > most) return false;
    inStep = std::max(inStep, truth) + 1;
  }
  return true;
}
