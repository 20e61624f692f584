#include "tools/check/narrower_stamp.h"

#include <algorithm>
#include <cmath>

#include "tools/check/cell_matcher.h"
#include "tools/check/frame_numbers.h"

namespace {

// A pixel within this share of the contrast of the block's black or white
// shows the block's ground or a stroke.
constexpr double kNear = 0.2;
// The cells beyond show the video when they hold less than this share of
// the block's own pixels' of black and white, and the block when they hold
// at least the second share.
constexpr double kVideoShare = 0.5;
constexpr double kBlockShare = 0.8;
// Frames a damaged decode may lose besides those counted.
constexpr int64_t kMaxLost = 25;

// The picture pixels under the centres of cells [from, to) of block g,
// each once.
std::vector<std::pair<int, int>> CentresOf(const FoundStamp& g, int from, int to) {
  std::vector<std::pair<int, int>> pixels;
  for (int r = 0; r < kStampCellRows; ++r) {
    const int y = static_cast<int>(std::floor(g.top + (r + 0.5) * g.scaleY));
    for (int c = from * kStampCellColumns; c < to * kStampCellColumns; ++c) {
      pixels.emplace_back(static_cast<int>(std::floor(g.left + (c + 0.5) * g.scaleX)), y);
    }
  }
  std::sort(pixels.begin(), pixels.end());
  pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
  return pixels;
}

}  // namespace

NarrowerStamp::NarrowerStamp(const FoundStamp& wider, const FoundStamp& narrower, int width,
                             int height)
    : cells_(narrower.cells), width_(width), height_(height) {
  own_ = CentresOf(narrower, 0, narrower.cells);
  // The wider block's cells whose middle lies outside the narrower one.
  for (int i = 0; i < wider.cells; ++i) {
    const double middle = wider.left + (i + 0.5) * wider.CellWidth();
    if (middle >= narrower.left && middle <= narrower.Right()) continue;
    ++lost_;
    if (i == 0) keepsLeading_ = false;
    for (const Pixel& p : CentresOf(wider, i, i + 1)) beyond_.push_back(p);
  }
}

NarrowerStamp::Beyond NarrowerStamp::Shows(const LumaView& view) const {
  if (beyond_.empty() || own_.empty()) return Beyond::kUnknown;
  auto held = [&](const Pixel& p) {
    return p.first >= 0 && p.first < width_ && p.first < view.width && p.second >= view.firstRow &&
           p.second < height_ && p.second < view.height;
  };
  std::vector<int> own;
  for (const Pixel& p : own_) {
    if (!held(p)) return Beyond::kUnknown;
    own.push_back(view.At(p.first, p.second));
  }
  // The block's black and white, from its own pixels: a twentieth of them
  // at each end, so a few outliers of a lossy coding do not set them.
  std::sort(own.begin(), own.end());
  const int black = own[own.size() / 20], white = own[own.size() - 1 - own.size() / 20];
  if (white - black < kMinContrast) return Beyond::kUnknown;
  const double near = kNear * (white - black);
  auto blackOrWhite = [&](int v) { return v <= black + near || v >= white - near; };
  const auto ownShare =
      static_cast<double>(std::count_if(own.begin(), own.end(), blackOrWhite)) / own.size();
  int64_t beyond = 0;
  for (const Pixel& p : beyond_) {
    if (!held(p)) return Beyond::kUnknown;
    beyond += blackOrWhite(view.At(p.first, p.second)) ? 1 : 0;
  }
  const double share = static_cast<double>(beyond) / static_cast<double>(beyond_.size());
  if (share < kVideoShare * ownShare) return Beyond::kVideo;
  if (share >= kBlockShare * ownShare) return Beyond::kBlock;
  return Beyond::kUnknown;
}

bool NarrowerStamp::Continues(int64_t previous, int64_t first, int64_t frames) const {
  // A sign cell dropped is not told from a digit: taken as going on.
  if (previous < 0 || first < 0) return true;
  if (lost_ <= 0 || lost_ > 17 || cells_ > 17) return false;
  const int64_t most = previous + std::max<int64_t>(frames, 0) + kMaxLost;
  if (keepsLeading_) {
    // The leading cells left: the number with its last digits dropped.
    const int64_t unit = PowerOfTen(lost_);
    return first >= previous / unit && first <= most / unit;
  }
  // The last cells left: the number with its leading digits dropped, of
  // some number from previous to most.
  const int64_t period = PowerOfTen(cells_);
  const int64_t ahead = ((first - previous) % period + period) % period;
  return ahead <= most - previous;
}
