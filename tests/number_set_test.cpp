// The numbers read, kept as runs, against a plain set.
#include "tools/check/number_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

// After each of 3000 random inserts in [-100, 299], every query is checked against std::set. The
// ranges start in [-150, 349] with high = low + [-10, 69], so about one in eight has high below
// low; there the loop never runs and the expected count and gaps are empty.
TEST(NumberSet, AnswersAsAPlainSetDoes) {
  std::mt19937 draw(7);
  NumberSet runs;
  std::set<int64_t> plain;
  for (int i = 0; i < 3000; ++i) {
    const int64_t n = static_cast<int64_t>(draw() % 400) - 100;
    runs.Insert(n);
    plain.insert(n);
    const int64_t low = static_cast<int64_t>(draw() % 500) - 150;
    const int64_t high = low + static_cast<int64_t>(draw() % 80) - 10;
    int64_t count = 0;
    std::vector<std::pair<int64_t, int64_t>> gaps;
    for (int64_t k = low; k <= high; ++k) {
      count += plain.count(k);
      if (plain.count(k)) continue;
      // Missing numbers next to each other extend the last gap, and gaps are inclusive pairs: if
      // 4, 5 and 6 are missing, the gap is {4, 6}.
      if (!gaps.empty() && gaps.back().second == k - 1) {
        gaps.back().second = k;
      } else {
        gaps.emplace_back(k, k);
      }
    }
    ASSERT_EQ(runs.CountIn(low, high), count) << low << " " << high;
    ASSERT_EQ(runs.GapsIn(low, high), gaps) << low << " " << high;
    ASSERT_EQ(runs.Contains(low), plain.count(low) == 1);
    ASSERT_EQ(runs.Size(), static_cast<int64_t>(plain.size()));
    ASSERT_EQ(runs.Last(), *plain.rbegin());
  }
}

TEST(NumberSet, KeepsAStreamInOneRun) {
  NumberSet runs;
  for (int64_t n = 0; n < 100000; ++n) runs.Insert(n);
  runs.Insert(100005);
  runs.Insert(100004);  // joins the run after it
  runs.Insert(100002);
  runs.Insert(100003);  // joins both sides
  // The 100000 numbers in order form one run. 100002 to 100005 form the second run, because 100003
  // joined 100002 to the 100004..100005 run. That gives 100000 + 4 numbers in all.
  EXPECT_EQ(runs.Runs(), 2u);
  EXPECT_EQ(runs.Size(), 100004);
  // Gaps are clipped to the query: the second one ends at 100010, the query's high end, not at
  // some end of the set.
  EXPECT_EQ(runs.GapsIn(99990, 100010),
            (std::vector<std::pair<int64_t, int64_t>>{{100000, 100001}, {100006, 100010}}));
}

}  // namespace
