// A stamp of fewer cells where a wider one was: the picture beyond it and
// the numbers it shows, told apart for another clip's and a concealed cell.
#include "tools/check/narrower_stamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/check/glyph_pixels.h"

namespace {

constexpr int kWidth = 64, kHeight = 20;
constexpr int kTop = 4, kLeft = 30;  // the wider block's, three cells at scale 1

FoundStamp Block(int cells, double left) {
  FoundStamp g;
  g.left = left;
  g.top = kTop;
  g.cells = cells;
  return g;
}

// A picture of mid-grey texture with glyph g drawn as the stamp does (white
// on black) in cell i of the wider block.
struct Picture {
  std::vector<uint8_t> luma = std::vector<uint8_t>(kWidth * kHeight);
  Picture() {
    uint32_t state = 7;
    for (uint8_t& v : luma) {
      state = state * 1664525u + 1013904223u;
      v = static_cast<uint8_t>(90 + (state >> 24) % 80);
    }
  }
  void Cell(int i, int g) {
    for (int r = 0; r < kStampCellRows; ++r) {
      for (int c = 0; c < kStampCellColumns; ++c) {
        luma[(kTop + r) * kWidth + kLeft + i * kStampCellColumns + c] = GlyphAt(g, c, r) ? 235 : 16;
      }
    }
  }
  void Fill(int i, uint8_t v) {
    for (int r = 0; r < kStampCellRows; ++r) {
      for (int c = 0; c < kStampCellColumns; ++c) {
        luma[(kTop + r) * kWidth + kLeft + i * kStampCellColumns + c] = v;
      }
    }
  }
  LumaView View() const {
    LumaView v;
    v.first = luma.data();
    v.width = kWidth;
    v.height = kHeight;
    v.stride = kWidth;
    return v;
  }
};

TEST(NarrowerStamp, TellsTheVideoBeyondFromTheBlocksGround) {
  const NarrowerStamp narrower(Block(3, kLeft), Block(2, kLeft + kStampCellColumns), kWidth,
                               kHeight);
  struct Case {
    const char* what;
    int leading;  // the glyph in the leading cell, -1: the video's texture, -2: flat
    uint8_t flat;
    NarrowerStamp::Beyond shows;
  };
  const Case cases[] = {
      {"video", -1, 0, NarrowerStamp::Beyond::kVideo},
      {"a glyph", 7, 0, NarrowerStamp::Beyond::kBlock},
      {"the block's black", -2, 16, NarrowerStamp::Beyond::kBlock},
      {"a grey smear", -2, 128, NarrowerStamp::Beyond::kVideo},
  };
  for (const Case& c : cases) {
    Picture p;
    if (c.leading >= 0) p.Cell(0, c.leading);
    if (c.leading == -2) p.Fill(0, c.flat);
    p.Cell(1, 4);
    p.Cell(2, 2);
    EXPECT_EQ(narrower.Shows(p.View()), c.shows) << c.what;
  }
  // A block of no contrast tells nothing.
  Picture grey;
  for (int i = 0; i < 3; ++i) grey.Fill(i, 100);
  EXPECT_EQ(narrower.Shows(grey.View()), NarrowerStamp::Beyond::kUnknown);
}

TEST(NarrowerStamp, NumbersGoOnWithTheLostCellsDropped) {
  // The last two of three cells left, or the first two.
  const NarrowerStamp last(Block(3, kLeft), Block(2, kLeft + kStampCellColumns), kWidth, kHeight);
  const NarrowerStamp first(Block(3, kLeft), Block(2, kLeft), kWidth, kHeight);
  struct Case {
    const char* what;
    const NarrowerStamp& narrower;
    int64_t previous, shown, frames;
    bool goesOn;
  };
  const Case cases[] = {
      {"211 as 11", last, 210, 11, 1, true},
      {"frames lost", last, 210, 30, 5, true},
      {"past 99", last, 198, 1, 2, true},
      {"another clip from 0", last, 39, 0, 1, false},
      {"far ahead", last, 210, 60, 2, false},
      {"first cells, 211 as 21", first, 210, 21, 1, true},
      {"first cells, another clip", first, 210, 5, 1, false},
      {"a sign cell", last, -5, 5, 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.narrower.Continues(c.previous, c.shown, c.frames), c.goesOn) << c.what;
  }
}

}  // namespace
