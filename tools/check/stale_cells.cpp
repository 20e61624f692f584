#include "tools/check/stale_cells.h"

namespace {

// Numbers further apart than this are no damage of a few frames.
constexpr int64_t kMaxSpan = 1000;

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
  for (const int64_t n : shown) {
    do ++truth;
    while (truth < limit && !Fits(n, truth, before, cells));
    if (truth >= limit) return false;
  }
  return true;
}
