// The rows a check says it looks at in frames to come: frames with every
// other row replaced, as a reader from a pipe that passes them over leaves
// them, read and account exactly as whole frames do, however far ahead of
// the check they were read.
#include "tools/check/luma_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/plugin_host.h"
#include "tools/check/stamp_check.h"

namespace {

// Frames read ahead of the check at most: the reader's ring.
constexpr int kReadAhead = 16;

struct Recorder : CheckSink {
  std::vector<std::string> calls;
  void Stamp(const SettledStamp& s) override {
    calls.push_back("stamp " + std::to_string(s.geometry.cells) + " at " +
                    std::to_string(s.geometry.top));
  }
  void Picture(int64_t, const LumaView&) override {}
  void Frame(const FrameRecord& f) override {
    calls.push_back("frame " + std::to_string(f.index) + " " +
                    std::to_string(static_cast<int>(f.numbers.kind)) + " " +
                    std::to_string(f.numbers.number) + " " + std::to_string(f.numbers.bottom));
  }
  void Event(const SequenceEvent& e) override {
    calls.push_back("event " + std::to_string(static_cast<int>(e.kind)) + " " +
                    std::to_string(e.frame));
  }
  void Finish(const CheckResult&) override { calls.push_back("finish"); }
};

// Video of its own under the stamp: mid-grey bands that move every frame.
void Bands(int n, VideoFrame& f) {
  for (int i = 0; i < f.vfb->data_size; ++i) {
    f.vfb->data[i] = static_cast<uint8_t>(100 + (i / 7 + 3 * n) % 60);
  }
}

// What frame k of a case shows.
struct Shown {
  int n;       // the stamped clip's frame
  bool plain;  // the video without its stamp
  int raised;  // rows the picture's bottom is shown higher up by
};

TEST(LumaRows, FramesReadToThePlanReadAsWholeFrames) {
  PluginHost host;
  constexpr int kWidth = 96, kHeight = 600, kFrames = 200;
  const VideoInfo vi = MakeVideoInfo(kWidth, kHeight, CS_I420, kFrames);
  const PClip plain = new SourceClip(vi, host.env, Sharing::kUnshared, Bands);
  const PClip stamped = host.Stampel(new SourceClip(vi, host.env, Sharing::kUnshared, Bands));
  struct Case {
    const char* what;
    std::vector<Shown> frames;
  };
  auto run = [](int from, int to, bool plain = false, int raised = 0) {
    std::vector<Shown> frames;
    for (int n = from; n < to; ++n) frames.push_back({n, plain, raised});
    return frames;
  };
  auto join = [](std::vector<std::vector<Shown>> parts) {
    std::vector<Shown> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Case cases[] = {
      {"drops and a freeze",
       join({run(0, 30), run(35, 60), run(60, 61), run(60, 61), run(61, 90)})},
      // Back after seconds well up the picture, where only a search inside
      // finds it.
      {"stamp lost, then higher", join({run(0, 30), run(30, 70, true), run(70, 120, false, 450)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder whole, rows;
    StampCheck wholeCheck(CheckSettings{}, kWidth, kHeight, &whole);
    StampCheck rowsCheck(CheckSettings{}, kWidth, kHeight, &rows);
    std::vector<LumaRowPlan> plans{rowsCheck.RowsAhead()};
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight);
    std::vector<uint8_t> kept(kHeight);
    int passedOver = 0;
    uint32_t noise = 12345;
    for (size_t k = 0; k < c.frames.size(); ++k) {
      const Shown& s = c.frames[k];
      const PVideoFrame frame = (s.plain ? plain : stamped)->GetFrame(s.n, &host.env);
      for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = &picture[static_cast<size_t>(y) * kWidth];
        // Raised: the picture's bottom rows shown higher up, as a window
        // over grey.
        const int source = y + s.raised;
        if (s.raised && (source >= kHeight || y < kHeight - 2 * s.raised)) {
          std::memset(row, 120, kWidth);
          continue;
        }
        std::memcpy(row, frame->GetReadPtr() + static_cast<ptrdiff_t>(source) * frame->GetPitch(),
                    kWidth);
      }
      const LumaView view{picture.data(), kWidth, kHeight, 0, kWidth, 1, false};
      wholeCheck.Frame(view);
      // Read as the plan of the check some frames before said.
      const LumaRows wanted =
          plans[static_cast<size_t>(std::max<int64_t>(0, static_cast<int64_t>(k) - kReadAhead))]
              .For(static_cast<int64_t>(k));
      std::fill(kept.begin(), kept.end(), uint8_t{0});
      for (int y = std::max(wanted.from, 0); y < kHeight; ++y) kept[y] = 1;
      for (const int y : wanted.above) kept[y] = 1;
      for (int y = 0; y < kHeight; ++y) {
        if (kept[y]) continue;
        for (int x = 0; x < kWidth; ++x) {
          noise = noise * 1664525u + 1013904223u;
          picture[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(noise >> 24);
        }
      }
      passedOver += wanted.Whole() ? 0 : 1;
      rowsCheck.Frame(view);
      plans.push_back(rowsCheck.RowsAhead());
    }
    wholeCheck.Finish();
    rowsCheck.Finish();
    EXPECT_EQ(rows.calls, whole.calls);
    // A good part of the frames were read in part.
    EXPECT_GT(passedOver, static_cast<int>(c.frames.size()) / 3);
  }
}

// A stamp well up the picture (a window's) has the whole picture read.
TEST(LumaRows, AStampAboveTheEdgesBandHasTheWholePictureRead) {
  FoundStamp low, high;
  low.cells = high.cells = 3;
  low.scaleX = low.scaleY = high.scaleX = high.scaleY = 1;
  low.top = 1080 - kStampCellRows - 2;
  high.top = 300;
  const LumaRows rows = SettledRows(1080, {low});
  EXPECT_GT(rows.from, 0);
  EXPECT_LT(rows.from, 1080 * 2 / 3);
  EXPECT_TRUE(SettledRows(1080, {high}).Whole());
  EXPECT_TRUE(SettledRows(1080, {low, high}).Whole());
  // A picture so low that the band is most of it is read whole.
  EXPECT_TRUE(SettledRows(240, {low}).Whole());
}

}  // namespace
