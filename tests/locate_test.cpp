// Finding and reading stamps in luma pictures: frames stamped by the plugin,
// resampled, moved and blended here, then located and read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/plugin_host.h"
#include "tools/check/block_corners.h"
#include "tools/check/cell_matcher.h"
#include "tools/check/grey_reader.h"
#include "tools/check/locate_stamp.h"
#include "tools/check/oriented_locator.h"
#include "tools/check/scaler_model.h"
#include "tools/check/settled_reader.h"
#include "tools/check/stamp_fit.h"
#include "tools/check/stamp_search.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> luma;
  LumaView View() const { return LumaView{luma.data(), width, height, 0, width, 1, false}; }
};

// The luma plane of frame n of a noise clip stamped by the plugin.
Picture Stamped(int width, int height, int frames, int n, bool left) {
  PluginHost host;
  const VideoInfo vi = MakeVideoInfo(width, height, CS_I420, frames);
  const PClip clip = host.Stampel(new SourceClip(vi, host.env, Sharing::kUnshared), AVSValue(),
                                  AVSValue(left ? 1 : 0));
  const PVideoFrame frame = clip->GetFrame(n, &host.env);
  Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    std::copy_n(frame->GetReadPtr() + y * frame->GetPitch(), width, &p.luma[y * width]);
  }
  return p;
}

// Each new pixel the average of the old ones it covers, as a box filter
// scales.
Picture Resample(const Picture& src, int width, int height) {
  Picture out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  const double fx = static_cast<double>(src.width) / width;
  const double fy = static_cast<double>(src.height) / height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum = 0, area = 0;
      for (int sy = static_cast<int>(y * fy); sy < std::ceil((y + 1) * fy) && sy < src.height;
           ++sy) {
        const double wy = std::min(sy + 1.0, (y + 1) * fy) - std::max<double>(sy, y * fy);
        for (int sx = static_cast<int>(x * fx); sx < std::ceil((x + 1) * fx) && sx < src.width;
             ++sx) {
          const double w = wy * (std::min(sx + 1.0, (x + 1) * fx) - std::max<double>(sx, x * fx));
          sum += w * src.luma[sy * src.width + sx];
          area += w;
        }
      }
      out.luma[y * width + x] = static_cast<uint8_t>(std::lround(sum / area));
    }
  }
  return out;
}

// Each new pixel the old one under its centre, as a nearest-neighbour
// scaler takes it.
Picture Nearest(const Picture& src, int width, int height) {
  Picture out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>((y + 0.5) * src.height / height);
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>((x + 0.5) * src.width / width);
      out.luma[y * width + x] = src.luma[sy * src.width + sx];
    }
  }
  return out;
}

// The top rows of a picture, as a crop off the bottom leaves them.
Picture TopRows(const Picture& src, int rows) {
  return Picture{src.width, rows,
                 std::vector<uint8_t>(src.luma.begin(), src.luma.begin() + src.width * rows)};
}

// A cubic (B = 0, C = 0.6) at distance x.
double Cubic(double x) {
  constexpr double c = 0.6;
  x = std::fabs(x);
  if (x < 1) return (2 - c) * x * x * x - (3 - c) * x * x + 1;
  if (x < 2) return -c * x * x * x + 5 * c * x * x - 8 * c * x + 4 * c;
  return 0;
}

// A three-lobed lanczos window at distance x.
double Lanczos(double x) {
  constexpr double kPi = 3.14159265358979323846;
  x = std::fabs(x);
  if (x < 1e-9) return 1;
  if (x >= 3) return 0;
  return 3 * std::sin(kPi * x) * std::sin(kPi * x / 3) / (kPi * kPi * x * x);
}

// A resampler's kernel and how far it reaches, in source samples at scale 1.
struct Kernel {
  double (*weight)(double);
  double reach;
};
constexpr Kernel kCubic{Cubic, 2};
constexpr Kernel kLanczos{Lanczos, 3};

// One row or column of weights shrinking n samples to m with the kernel
// stretched over the source, edges repeated: w[i * n + s].
std::vector<double> Weights(int n, int m, const Kernel& kernel) {
  const double f = static_cast<double>(n) / m;
  std::vector<double> w(static_cast<size_t>(m) * n, 0.0);
  for (int i = 0; i < m; ++i) {
    const double u = (i + 0.5) * f - 0.5;
    double total = 0;
    for (int s = static_cast<int>(std::floor(u - kernel.reach * f));
         s <= std::ceil(u + kernel.reach * f); ++s) {
      const double k = kernel.weight((s - u) / f);
      w[i * n + std::clamp(s, 0, n - 1)] += k;
      total += k;
    }
    for (int s = 0; s < n; ++s) w[i * n + s] /= total;
  }
  return w;
}

// Shrunk as a bicubic or lanczos scaler does: ringing and all.
Picture Shrink(const Picture& src, int width, int height, const Kernel& kernel) {
  const std::vector<double> wx = Weights(src.width, width, kernel);
  const std::vector<double> wy = Weights(src.height, height, kernel);
  std::vector<double> rows(static_cast<size_t>(src.height) * width);
  for (int y = 0; y < src.height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum = 0;
      for (int s = 0; s < src.width; ++s)
        sum += wx[x * src.width + s] * src.luma[y * src.width + s];
      rows[y * width + x] = sum;
    }
  }
  Picture out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum = 0;
      for (int s = 0; s < src.height; ++s) sum += wy[y * src.height + s] * rows[s * width + x];
      out.luma[y * width + x] = static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
    }
  }
  return out;
}

// src placed at (x, y) in a grey picture of the given size.
Picture Pad(const Picture& src, int width, int height, int x, int y) {
  Picture out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 128)};
  for (int r = 0; r < src.height; ++r) {
    std::copy_n(&src.luma[r * src.width], src.width, &out.luma[(r + y) * width + x]);
  }
  return out;
}

struct LocateCase {
  const char* what;
  int width, height;  // stamped
  int scaledWidth, scaledHeight;
  int padRight, padBottom;
  bool left;
  // The bottom rows left of an unscaled right-aligned stamp flat, and a
  // left-aligned one looked for first: the block is where a left-aligned one
  // would start, and is found from there.
  bool flatBeside;
};

class Locate : public ::testing::TestWithParam<LocateCase> {};

TEST_P(Locate, FindsTheBlockAndReadsEveryFrame) {
  const LocateCase& c = GetParam();
  std::mt19937 random(3);
  StampLocator locator(c.left || c.flatBeside);
  std::vector<Picture> pictures;
  for (int n : {123, 124, 125, 126}) {
    const Picture scaled =
        Resample(Stamped(c.width, c.height, 1000, n, c.left), c.scaledWidth, c.scaledHeight);
    pictures.push_back(Pad(scaled, scaled.width + c.padRight, scaled.height + c.padBottom,
                           c.left ? c.padRight : 0, 0));
    if (c.flatBeside) {
      // Flat grey, and a little noise over it and the stamp, as a coarse
      // encoder leaves them.
      Picture& p = pictures.back();
      const int stampLeft = p.width - MinStampWidth(StampDigits(1000, 0));
      for (int y = p.height - 40; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
          uint8_t& v = p.luma[y * p.width + x];
          const int level = x < stampLeft ? 100 : v;
          v = static_cast<uint8_t>(std::clamp(level + static_cast<int>(random() % 13) - 6, 0, 255));
        }
      }
    }
    locator.Offer(pictures.back().View());
  }
  ASSERT_TRUE(locator.SettleNow()) << locator.WhyNot();
  const FoundStamp& g = locator.Geometry();
  EXPECT_EQ(g.cells, 4);  // 0123 to 0126
  EXPECT_EQ(g.right, !c.left) << g.cells << " cells at " << g.left << "," << g.top << " scale "
                              << g.scaleX << "x" << g.scaleY;
  EXPECT_NEAR(g.scaleX, static_cast<double>(c.scaledWidth) / c.width, 0.05 * g.scaleX);
  EXPECT_NEAR(g.scaleY, static_cast<double>(c.scaledHeight) / c.height, 0.05 * g.scaleY);
  // An axis left as stamped reports no scale: 1.00 in the report.
  if (c.scaledWidth == c.width) {
    EXPECT_NEAR(g.scaleX, 1.0, 0.005);
  }
  if (c.scaledHeight == c.height) {
    EXPECT_NEAR(g.scaleY, 1.0, 0.005);
  }
  const GreyReader reader(g, pictures[0].width, pictures[0].height);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const StampReading reading = reader.Read(pictures[i].View());
    EXPECT_TRUE(reading.readable) << i << " read " << reading.text;
    EXPECT_EQ(reading.number, 123 + static_cast<int64_t>(i));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Locate,
    ::testing::Values(LocateCase{"as_stamped", 320, 96, 320, 96, 0, 0, false, false},
                      LocateCase{"left", 320, 96, 320, 96, 0, 0, true, false},
                      LocateCase{"half", 320, 96, 160, 48, 0, 0, false, false},
                      LocateCase{"two_thirds", 480, 96, 320, 64, 0, 0, false, false},
                      LocateCase{"double", 160, 48, 320, 96, 0, 0, false, false},
                      LocateCase{"three_quarters_across", 320, 96, 240, 96, 0, 0, false, false},
                      LocateCase{"half_then_padded", 320, 96, 160, 48, 24, 16, false, false},
                      LocateCase{"left_padded", 320, 96, 320, 96, 30, 10, true, false},
                      LocateCase{"flat_beside", 320, 96, 320, 96, 0, 0, false, true}),
    [](const auto& info) { return std::string(info.param.what); });

// A stamp shrunk to a third by a bicubic or lanczos scaler: the locator
// keeps the block refined under each kernel, and every frame reads under one
// of them, under none as another number. Six cells, as a pipe is stamped,
// show mostly zeros: a cell is read with what its neighbours' strokes give
// its pixels, and the whole block is found although a zero alone at a
// larger scale may look like a block of its own. Searched from the clip's
// start, the block is settled on within its first frames.
struct ShrinkCase {
  const char* what;
  int frames;  // of the clip stamped: its digit count
  int first;   // the first frame offered
  bool left;
  Kernel kernel;
};

class ShrunkToAThird : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrunkToAThird, FoundAndReadEveryFrame) {
  const ShrinkCase& c = GetParam();
  const int cells = StampDigits(c.frames, 0);
  StampLocator locator(c.left);
  std::vector<Picture> pictures;
  int settledAt = -1;
  for (int n = c.first; n < c.first + 10; ++n) {
    pictures.push_back(Shrink(Stamped(480, 96, c.frames, n, c.left), 160, 32, c.kernel));
    if (locator.Offer(pictures.back().View()) && settledAt < 0) settledAt = n - c.first;
  }
  ASSERT_TRUE(locator.SettleNow()) << locator.WhyNot();
  // Two frames searched whole, three agreeing: five frames at least.
  EXPECT_GE(settledAt, 0) << "settled only when asked to";
  EXPECT_LE(settledAt, 6);
  const std::vector<FoundStamp>& geometries = locator.Geometries();
  ASSERT_EQ(geometries.size(), static_cast<size_t>(kStampKernels));
  EXPECT_EQ(geometries[0].kernel, locator.Geometry().kernel);
  EXPECT_EQ(locator.Geometry().cells, cells);
  EXPECT_EQ(locator.Geometry().right, !c.left);
  EXPECT_NEAR(locator.Geometry().scaleX, 1.0 / 3, 0.05 / 3);
  for (size_t i = 0; i < pictures.size(); ++i) {
    int reads = 0;
    for (const FoundStamp& g : geometries) {
      const StampReading reading = GreyReader(g, 160, 32).Read(pictures[i].View());
      if (!reading.readable) continue;
      ++reads;
      EXPECT_EQ(reading.number, c.first + static_cast<int64_t>(i))
          << "kernel " << KernelName(g.kernel);
    }
    EXPECT_GT(reads, 0) << "frame " << c.first + i;
  }
}

// Clips of 1000 frames (four cells), 100000 (six) and 250 (three).
INSTANTIATE_TEST_SUITE_P(
    Table, ShrunkToAThird,
    ::testing::Values(ShrinkCase{"four_cells_bicubic", 1000, 100, false, kCubic},
                      ShrinkCase{"six_cells_bicubic", 100000, 100, false, kCubic},
                      ShrinkCase{"six_cells_lanczos", 100000, 100, false, kLanczos},
                      ShrinkCase{"six_cells_lanczos_from_the_start", 100000, 0, false, kLanczos},
                      ShrinkCase{"left_from_the_start", 250, 0, true, kCubic},
                      ShrinkCase{"left_lanczos_from_the_start", 250, 0, true, kLanczos}),
    [](const auto& info) { return std::string(info.param.what); });

// One cell numbers ten frames at most: a single cell is settled on when it
// numbers every frame offered, and not over more frames, where it could only
// be part of a wider block read as the whole. A search begun again later in
// a clip (another clip spliced on) counts only its own frames.
TEST(Locate, ASingleCellOnlyWhereItNumbersTheFramesOffered) {
  for (const int frames : {9, 12}) {
    std::vector<Picture> pictures;
    for (int n = 0; n < frames; ++n) pictures.push_back(Stamped(320, 96, 9, n % 9, false));
    StampLocator locator(false);
    for (const Picture& picture : pictures) locator.Offer(picture.View());
    const bool settled = locator.SettleNow();
    EXPECT_EQ(settled, frames <= 10) << frames << " frames";
    if (settled) {
      EXPECT_EQ(locator.Geometry().cells, 1);
    }
  }
}

// The order of the numbers is not the search's business: a held first
// frame, a reversed clip and a shuffled one are found, and every frame reads
// its own number with what was found.
TEST(Locate, FoundWhateverTheOrderOfTheNumbers) {
  std::vector<int> shuffled(10);
  for (int i = 0; i < 10; ++i) shuffled[i] = 10 * i;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  const std::vector<std::pair<const char*, std::vector<int>>> orders = {
      {"held", std::vector<int>(10, 0)},
      {"reversed", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"shuffled", shuffled}};
  for (const auto& [what, numbers] : orders) {
    std::vector<Picture> pictures;
    for (const int n : numbers) pictures.push_back(Stamped(320, 96, 100, n, false));
    StampLocator locator(false);
    for (const Picture& picture : pictures) {
      if (locator.Offer(picture.View())) break;
    }
    ASSERT_TRUE(locator.SettleNow()) << what;
    EXPECT_EQ(locator.Geometry().cells, 3) << what;
    const GreyReader reader(locator.Geometry(), 320, 96);
    for (size_t i = 0; i < pictures.size(); ++i) {
      const StampReading reading = reader.Read(pictures[i].View());
      EXPECT_TRUE(reading.readable && reading.number == numbers[i]) << what << " frame " << i;
    }
  }
}

// A still digit in the picture (a logo, a stamp burnt in before) reads as a
// block of one cell, the same number in every frame. Found in the first
// frame, where the stamp is not yet shown, it must not stand in the way of
// the stamp found in the next: the locator settles on the stamp within the
// first frames.
TEST(Locate, AStillDigitDoesNotHideTheStampFoundAfterIt) {
  // A "0" of one cell at twice the stamped size, in the bottom right corner.
  const Picture digit = Resample(Stamped(12, 14, 1, 0, false), 24, 28);
  std::mt19937 random(7);
  StampLocator locator(true);
  std::vector<Picture> pictures;
  int settledAt = -1;
  for (int n = 0; n < 10; ++n) {
    Picture p = Stamped(320, 96, 1000, n, true);
    if (n == 0) {  // no stamp yet
      for (int y = 96 - kStampRows; y < 96; ++y) {
        for (int x = 0; x < 60; ++x) p.luma[y * 320 + x] = static_cast<uint8_t>(random() & 0xFF);
      }
    }
    for (int y = 0; y < digit.height; ++y) {
      std::copy_n(&digit.luma[y * digit.width], digit.width,
                  &p.luma[(96 - digit.height + y) * 320 + 320 - digit.width]);
    }
    pictures.push_back(std::move(p));
    if (locator.Offer(pictures.back().View()) && settledAt < 0) settledAt = n;
  }
  EXPECT_GE(settledAt, 0) << "settled only when asked to";
  EXPECT_LE(settledAt, 6);
  ASSERT_TRUE(locator.SettleNow()) << locator.WhyNot();
  const FoundStamp& g = locator.Geometry();
  EXPECT_EQ(g.cells, 4);
  EXPECT_FALSE(g.right);
  const GreyReader reader(g, 320, 96);
  for (int n = 1; n < 10; ++n) {
    const StampReading reading = reader.Read(pictures[n].View());
    EXPECT_TRUE(reading.readable) << n << " read " << reading.text;
    EXPECT_EQ(reading.number, n);
  }
}

// A cell that is half one digit and half another is unreadable, never read
// as either.
TEST(Read, ABlendOfTwoGlyphsIsUnreadable) {
  const Picture a = Stamped(320, 96, 1000, 123, false);
  const Picture b = Stamped(320, 96, 1000, 128, false);
  StampLocator locator(false);
  locator.Offer(a.View());
  ASSERT_TRUE(locator.SettleNow());
  const GreyReader reader(locator.Geometry(), a.width, a.height);
  ASSERT_TRUE(reader.Read(b.View()).readable);
  Picture blend = a;
  for (size_t i = 0; i < blend.luma.size(); ++i) {
    blend.luma[i] = static_cast<uint8_t>((a.luma[i] + b.luma[i] + 1) / 2);
  }
  const StampReading reading = reader.Read(blend.View());
  EXPECT_FALSE(reading.readable) << reading.text;
}

// Two fields of two frames: each field reads its own number.
TEST(Read, EachFieldOfAnInterlacedFrame) {
  const Picture a = Stamped(320, 96, 1000, 400, false);
  const Picture b = Stamped(320, 96, 1000, 401, false);
  Picture woven = a;
  for (int y = 1; y < woven.height; y += 2) {
    std::copy_n(&b.luma[y * b.width], b.width, &woven.luma[y * woven.width]);
  }
  StampLocator locator(false);
  locator.Offer(a.View());
  ASSERT_TRUE(locator.SettleNow());
  const FoundStamp& g = locator.Geometry();
  EXPECT_FALSE(GreyReader(g, 320, 96).Read(woven.View()).readable);
  for (int parity = 0; parity < 2; ++parity) {
    const GreyReader field(g.InField(parity), 320, 48);
    const StampReading reading = field.Read(woven.View().Field(parity));
    EXPECT_TRUE(reading.readable) << parity << " read " << reading.text;
    EXPECT_EQ(reading.number, 400 + parity);
  }
}

// Cells built one after another share the font rendered for the same place,
// scale, kernel and picture size: each must match as a cell built alone
// does beside cells that differ from it in one of them, a little.
TEST(Read, ACellMatchesAsBuiltAloneBesideCellsAlmostTheSame) {
  const Picture p = Stamped(320, 96, 1000, 437, false);
  struct Cell {
    double left, top, scaleX, scaleY;
    int width, height;
    StampKernel kernel;
  };
  const std::vector<Cell> cells = {
      {308.25, 82, 1, 1, 320, 96, StampKernel::kBox},
      {308.3, 82, 1, 1, 320, 96, StampKernel::kBox},
      {308.25, 81.95, 1, 1, 320, 96, StampKernel::kBox},
      {308.25, 82, 1.02, 1, 320, 96, StampKernel::kBox},
      {308.25, 82, 1, 0.98, 320, 96, StampKernel::kBox},
      {308.25, 82, 1, 1, 320, 96, StampKernel::kBilinear},
      {308.25, 82, 1, 1, 320, 96, StampKernel::kLanczos},
      // At the picture's bottom, where a scaler repeats the last row, and not.
      {308.25, 81.6, 1, 1, 320, 96, StampKernel::kBilinear},
      {308.25, 81.6, 1, 1, 320, 97, StampKernel::kBilinear},
      {308.25, 82, 1, 1, 317, 96, StampKernel::kBox},  // cut by the right edge
  };
  auto same = [](const CellScore& a, const CellScore& b) {
    return a.glyph == b.glyph && a.best == b.best && a.second == b.second &&
           a.contrast == b.contrast && a.sure == b.sure;
  };
  // Each one twice over, sharing with all the others; then each alone.
  std::vector<CellMatcher> shared;
  for (int round = 0; round < 2; ++round) {
    for (const Cell& c : cells) {
      shared.emplace_back(c.left, c.top, c.scaleX, c.scaleY, c.width, c.height, c.kernel);
    }
  }
  for (size_t i = 0; i < shared.size(); ++i) {
    const Cell& c = cells[i % cells.size()];
    CellMatcher::ForgetShared();
    const CellMatcher alone(c.left, c.top, c.scaleX, c.scaleY, c.width, c.height, c.kernel);
    ASSERT_EQ(shared[i].Valid(), alone.Valid()) << i;
    if (!alone.Valid()) continue;
    EXPECT_TRUE(same(shared[i].Match(p.View()), alone.Match(p.View()))) << i;
    EXPECT_TRUE(std::equal(shared[i].Coverage(0), shared[i].Coverage(0) + alone.Pixels(),
                           alone.Coverage(0)))
        << i;
  }
}

// What frames 120 to 129, each changed the same way, read as with the
// geometry settled on them: every frame's numbers, and how many read.
struct SettledReads {
  bool settled = false;
  std::vector<int64_t> wrong;  // numbers read that the frame does not show
  int read = 0;
  FoundStamp geometry;
};

template <typename Change>
SettledReads ReadSettled(int width, int height, Change change) {
  SettledReads out;
  std::vector<Picture> pictures;
  StampLocator locator(false);
  for (int n = 120; n < 130; ++n) {
    pictures.push_back(change(Stamped(width, height, 1000, n, false)));
    locator.Offer(pictures.back().View());
  }
  out.settled = locator.SettleNow();
  if (!out.settled) return out;
  out.geometry = locator.Geometry();
  SettledStampReader reader(locator.Geometries(), pictures[0].width, pictures[0].height,
                            ContentEdges(pictures[0].View()));
  for (size_t i = 0; i < pictures.size(); ++i) {
    const FrameNumbers read = reader.Read(pictures[i].View());
    if (read.kind == FrameNumbers::Kind::kUnreadable) continue;
    ++out.read;
    const int64_t own = 120 + static_cast<int64_t>(i);
    if (read.number != own) out.wrong.push_back(read.number);
    if (read.kind == FrameNumbers::Kind::kFields && read.bottom != own) {
      out.wrong.push_back(read.bottom);
    }
  }
  return out;
}

// Scaled pictures read with the geometry settled on them, each frame its own
// number. A nearest-neighbour scaler takes some of the stamp's rows and
// columns whole and drops the others: modelled as such, the block is found
// at its scale and reads; modelled as a resampler, a 0 missing its slash
// read as an 8. A real aspect change squashes the block down at the
// picture's bottom edge: there the block explains the picture better than
// a cut one, and reads.
TEST(Read, ScaledPicturesReadTheirOwnNumbers) {
  struct Case {
    bool nearest;  // else by area
    int width, height;
    int least;  // frames of 10 read
  };
  for (const Case& c : {Case{true, 131, 39, 8}, Case{true, 197, 58, 8}, Case{true, 480, 144, 8},
                        Case{false, 182, 48, 10}, Case{false, 320, 80, 10}}) {
    const SettledReads r = ReadSettled(320, 96, [&](const Picture& p) {
      return c.nearest ? Nearest(p, c.width, c.height) : Resample(p, c.width, c.height);
    });
    ASSERT_TRUE(r.settled) << c.width << "x" << c.height;
    EXPECT_TRUE(r.wrong.empty()) << c.width << "x" << c.height << " read " << r.wrong[0];
    EXPECT_GE(r.read, c.least) << c.width << "x" << c.height;
  }
}

// A nearest-neighbour scaler at 0.3 takes one stamp pixel in three: a block
// that takes single pixels scores alike wherever the same pixels fall under
// the picture's, and a climb started a few percent off stalls there. Refined
// from every sampling near it, it reads each frame as its own number.
TEST(Locate, ABlockOfSinglePixelsRefinedToItsSampling) {
  struct Case {
    int width, height;  // the picture shrunk from 480x270
    double offX, offY;  // the start's scales off the picture's, as a share
  };
  const int frames[] = {0, 1, 3, 8, 10, 11, 13, 16, 18, 21, 25, 33};
  for (const Case& c :
       {Case{148, 86, 0.03, 0.025}, Case{146, 84, -0.03, 0.02}, Case{150, 82, 0.025, -0.03}}) {
    std::vector<Picture> pictures;
    std::vector<LumaView> views;
    for (const int n : frames)
      pictures.push_back(Nearest(Stamped(480, 270, 40, n, false), c.width, c.height));
    for (const Picture& p : pictures) views.push_back(p.View());
    const double sx = c.width / 480.0, sy = c.height / 270.0;
    const FoundStamp start = Anchored(true, 478 * sx, c.height, sx * (1 + c.offX),
                                      sy * (1 + c.offY), 2, StampKernel::kPoint);
    const FoundStamp g = RefineEverySampling(views, start);
    const GreyReader reader(g, c.width, c.height);
    for (size_t i = 0; i < views.size(); ++i) {
      const StampReading r = reader.Read(views[i]);
      EXPECT_TRUE(r.readable && r.number == frames[i])
          << c.width << "x" << c.height << " frame " << frames[i] << " read " << r.text;
    }
  }
}

// A crop through the block's rows leaves the glyphs' tops, which a block
// squashed down to fit them reads as other digits (the top of a 2 as a 9):
// such a block is not read. One row lost (a field-order change) still reads.
TEST(Read, ABlockCutByTheBottomEdgeReadsNoOtherNumber) {
  for (const int cut : {1, 3, 4, 5, 6, 8}) {
    const SettledReads r =
        ReadSettled(320, 96, [&](const Picture& p) { return TopRows(p, p.height - cut); });
    EXPECT_TRUE(r.wrong.empty()) << cut << " rows cut: read " << r.wrong[0] << " with scale "
                                 << r.geometry.scaleX << " x " << r.geometry.scaleY;
    if (cut == 1) {
      EXPECT_EQ(r.read, 10);
    }
  }
}

// A picture stamped with 12 (two digits) at its left edge, or at its right
// one without the gap (as a left-aligned stamp stands in the mirror image),
// with the stamp rows of 34 stacked on its cells when taller: a block of
// the stamp's lower rows inside a larger stamp. Stretched across by a
// seventh, the block is squashed down, if less than parts of glyphs
// usually are.
Picture SquashedAtEdge(bool left, bool taller) {
  constexpr int kWidth = 168, kHeight = 64;      // 192 wide stretched
  const int width = left ? kWidth : kWidth + 2;  // a right-aligned stamp's gap, cut off
  const Picture low = Stamped(width, kHeight, 99, 12, left);
  const Picture high = Stamped(width, kHeight, 99, 34, left);
  Picture p{kWidth, kHeight, std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight)};
  for (int y = 0; y < kHeight; ++y) {
    const bool stacked =
        taller && y >= kHeight - 2 * kStampCellRows && y < kHeight - kStampCellRows;
    const Picture& from = stacked ? high : low;
    const int row = stacked ? y + kStampCellRows : y;
    std::copy_n(&from.luma[row * width], kWidth, &p.luma[y * kWidth]);
  }
  return Resample(p, kWidth * 8 / 7, kHeight);
}

// A block squashed down at the picture's left edge (or right-aligned to the
// mirror image's right one) may be the lower rows of what a crop left of a
// left-aligned stamp's glyphs: where the cells above it show glyphs at its
// levels it is not read; with the picture above it, it reads.
TEST(Read, ABlockSquashedAtTheLeftEdgeInsideALargerStampIsNotRead) {
  for (const bool left : {true, false}) {
    for (const bool taller : {false, true}) {
      const Picture p = SquashedAtEdge(left, taller);
      FoundStamp g;
      g.cells = 2;
      g.scaleX = 8.0 / 7;
      g.scaleY = 1;
      g.top = p.height - kStampCellRows;
      g.right = !left;
      g.mirrored = !left;
      g.left = left ? 0 : p.width - g.cells * g.CellWidth();
      ASSERT_TRUE(SquashedDown(g) && !SquashedLikeAPart(g));
      SettledStampReader reader({g}, p.width, p.height, ContentEdges(p.View()));
      const FrameNumbers read = reader.Read(p.View());
      if (taller) {
        EXPECT_EQ(read.kind, FrameNumbers::Kind::kUnreadable)
            << (left ? "left" : "mirrored") << ": read " << read.number;
      } else {
        EXPECT_EQ(read.kind, FrameNumbers::Kind::kNumber) << (left ? "left" : "mirrored");
        EXPECT_EQ(read.number, 12) << (left ? "left" : "mirrored");
      }
    }
  }
}

// A single cell with more than a row outside the picture is not read; a
// row lost to a field-order change is, and a wider block.
TEST(Read, RowsCut) {
  struct Case {
    int cells;
    double top, scale;
    bool cut;
  };
  // In a picture 100 rows high.
  for (const Case& c :
       {Case{1, 86, 1, false}, Case{1, 87, 1, false}, Case{1, 88, 1, true}, Case{1, -1, 1, false},
        Case{1, -2, 1, true}, Case{1, -3.9, 2, true}, Case{1, 100 - 7 + 1.4, 0.5, true},
        Case{1, 100 - 7 + 0.5, 0.5, false}, Case{3, 88, 1, false}}) {
    FoundStamp g;
    g.cells = c.cells;
    g.top = c.top;
    g.scaleX = g.scaleY = c.scale;
    EXPECT_EQ(RowsCut(g, 100), c.cut) << c.top << " at " << c.scale;
  }
}

// A cell more than a fraction of a stamp column past the picture's side
// edge is not read; past the right edge its two black columns may be. Past
// the left edge a leading glyph's first column is lost within half a stamp
// column, but a block flush with it strays a fifth of a pixel scaled down.
TEST(Read, ColumnsCut) {
  struct Case {
    double left, scale;
    bool cut;
  };
  // Three cells in a picture 100 pixels wide.
  for (const Case& c :
       {Case{0, 1, false}, Case{-0.5, 1, false}, Case{-0.6, 1, true}, Case{-2, 1, true},
        Case{-1, 0.67, true}, Case{-0.2, 0.5, false}, Case{-0.44, 0.5, true},
        Case{-0.25, 0.35, false}, Case{72, 1, false}, Case{74, 1, true}, Case{-3, 1.5, true}}) {
    FoundStamp g;
    g.cells = 3;
    g.left = c.left;
    g.scaleX = g.scaleY = c.scale;
    EXPECT_EQ(ColumnsCut(g, 100), c.cut) << c.left << " at " << c.scale;
  }
}

// Which blocks may be cut by the picture's edge: squashed down more than
// across, at the top or bottom edge, or short of it by no more than the block
// at its scale across would reach past it (fitted to the tops of glyphs whose
// cut rows leave nothing to fit).
TEST(Read, MayBeCut) {
  struct Case {
    double top, scaleX, scaleY;
    bool cut;
  };
  // In a picture 100 rows high; a cell is 14 rows at scale 1.
  for (const Case& c :
       {Case{86, 1, 1, false}, Case{100 - 14 * 0.6, 1, 0.6, true}, Case{-1, 1, 0.6, true},
        Case{60, 1, 0.6, false}, Case{86, 0.75, 1, false}, Case{100 - 14 * 0.45, 0.5, 0.45, true},
        Case{100 - 14 * 0.49, 0.5, 0.49, false}, Case{100 - 14 * 0.38 - 1, 0.5, 0.38, true},
        Case{100 - 14 * 0.4 - 2.5, 0.7, 0.4, true}, Case{100 - 14 * 0.4 - 5, 0.7, 0.4, false},
        Case{2.5, 0.7, 0.4, true}, Case{5, 0.7, 0.4, false}}) {
    FoundStamp g;
    g.cells = 3;
    g.top = c.top;
    g.scaleX = c.scaleX;
    g.scaleY = c.scaleY;
    EXPECT_EQ(MayBeCut(g, 100), c.cut) << c.top << " " << c.scaleX << " x " << c.scaleY;
  }
}

// Frames of noise hold no stamp: nothing is found in them, and the report
// says so.
TEST(Locate, FindsNothingInNoise) {
  std::mt19937 random(5);
  StampLocator locator(false);
  // The locator may search a frame after later ones are offered: every
  // picture is kept until it is done.
  std::vector<Picture> pictures;
  for (int i = 0; i < 3; ++i) {
    pictures.push_back(Picture{320, 96, std::vector<uint8_t>(320 * 96)});
    for (uint8_t& v : pictures.back().luma) v = static_cast<uint8_t>(random() & 0xFF);
    locator.Offer(pictures.back().View());
  }
  EXPECT_FALSE(locator.SettleNow())
      << locator.Geometry().cells << " cells at " << locator.Geometry().left << ","
      << locator.Geometry().top << " scale " << locator.Geometry().scaleX << "x"
      << locator.Geometry().scaleY;
  EXPECT_NE(locator.WhyNot().find("3 frames searched"), std::string::npos) << locator.WhyNot();
}

// Frame n of a 1000-frame clip stamped at the bottom right, its picture
// above the stamp a smooth ramp as video mostly is, scaled to scale.
Picture SmoothStamped(int width, int height, int n, double scale) {
  Picture p = Stamped(width, height, 1000, n, false);
  for (int y = 0; y < height - kStampRows; ++y) {
    for (int x = 0; x < width; ++x)
      p.luma[y * width + x] = static_cast<uint8_t>(170 + x * 40 / width);
  }
  return Resample(p, static_cast<int>(std::lround(width * scale)),
                  static_cast<int>(std::lround(height * scale)));
}

// video shown at (x, y) over a busy desktop: fine diagonal stripes and noise.
Picture OverBusyDesktop(const Picture& video, int width, int height, int x, int y) {
  std::mt19937 random(11);
  Picture out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      out.luma[r * width + c] = static_cast<uint8_t>(20 + (c + 2 * r) % 9 * 10 + random() % 16);
    }
  }
  for (int r = 0; r < video.height; ++r) {
    std::copy_n(&video.luma[r * video.width], video.width, &out.luma[(r + y) * width + x]);
  }
  return out;
}

struct WindowCase {
  const char* what;
  int width, height;  // stamped
  double scale;       // as shown
  int x, y;           // where, in a 640 x 480 picture
};

class InsideAPicture : public ::testing::TestWithParam<WindowCase> {};

// A player's window anywhere in a screen capture: the stamp is found at the
// video's bottom-right corner and every frame reads.
TEST_P(InsideAPicture, FoundAtTheVideosCornerAndReadEveryFrame) {
  const WindowCase& c = GetParam();
  OrientedLocator locator(false, true, true);
  std::vector<Picture> pictures;
  for (int n : {123, 124, 125, 126}) {
    pictures.push_back(
        OverBusyDesktop(SmoothStamped(c.width, c.height, n, c.scale), 640, 480, c.x, c.y));
    locator.Offer(pictures.back().View());
  }
  ASSERT_TRUE(locator.SettleNow()) << locator.WhyNot();
  const FoundStamp& g = locator.Geometries().front();
  EXPECT_FALSE(g.mirrored);
  EXPECT_EQ(g.cells, 4);
  EXPECT_NEAR(g.scaleX, c.scale, 0.05 * c.scale);
  EXPECT_NEAR(g.Bottom(), c.y + c.height * c.scale, 1.0);
  const GreyReader reader(g, 640, 480);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const StampReading reading = reader.Read(pictures[i].View());
    EXPECT_TRUE(reading.readable) << i << " read " << reading.text;
    EXPECT_EQ(reading.number, 123 + static_cast<int64_t>(i));
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, InsideAPicture,
                         ::testing::Values(WindowCase{"HalfSizeTopLeft", 320, 240, 0.5, 40, 30},
                                           WindowCase{"ThreeTimesOver", 100, 60, 3.0, 300, 100}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                           return info.param.what;
                         });

// A window over a desktop of the video's own luma shows no edge of its own:
// a patch of the stamp's block is the likeliest, and the stamp is found.
TEST(InsideAPicture, AWindowWithoutEdgesFoundByItsBlock) {
  OrientedLocator locator(false, true, true);
  std::vector<Picture> pictures;
  for (int n : {123, 124, 125, 126}) {
    Picture p = OverBusyDesktop(SmoothStamped(320, 240, n, 0.5), 640, 480, 200, 150);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const bool inside = x >= 200 && x < 360 && y >= 150 && y < 270;
        if (!inside) p.luma[y * p.width + x] = 190;
      }
    }
    pictures.push_back(p);
    locator.Offer(pictures.back().View());
  }
  // The likeliest patch stands on the block's bottom, within its columns
  // (a block of four cells at half size, 339 to 358, and a few columns of
  // the picture beside it).
  const std::vector<BlockPatch> patches = BlockPatches(pictures[0].View(), 4);
  ASSERT_FALSE(patches.empty());
  EXPECT_NEAR(patches[0].edges.bottom, 270, 1);
  EXPECT_GE(patches[0].edges.left, 330);
  EXPECT_LE(patches[0].edges.right, 362);
  ASSERT_TRUE(locator.SettleNow()) << locator.WhyNot();
  const FoundStamp& g = locator.Geometries().front();
  EXPECT_FALSE(g.mirrored);
  EXPECT_NEAR(g.Bottom(), 270, 1.0);
  const GreyReader reader(g, 640, 480);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const StampReading reading = reader.Read(pictures[i].View());
    EXPECT_TRUE(reading.readable) << i;
    EXPECT_EQ(reading.number, 123 + static_cast<int64_t>(i));
  }
}

// A stamp whose bottom rows a crop took, padded back by a black row: a patch
// of its steps stands at the picture's corner, where the search at the edges
// found nothing that reads. A smaller block inside it, read from there as if
// a window's, took the tops of 106 for 771; nothing is found inside.
TEST(InsideAPicture, NoBlockInsideAStampCutAtThePicturesCorner) {
  for (const int n : {106, 105, 104}) {
    Picture stamped = Stamped(320, 240, 108, n, false);
    // A smooth picture around the stamp, as video mostly is.
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < (y < 240 - kStampRows ? 320 : 288); ++x) {
        stamped.luma[y * 320 + x] = static_cast<uint8_t>(60 + x / 8 + y / 2);
      }
    }
    const Picture scaled = Nearest(stamped, 190, 142);
    Picture padded = Pad(TopRows(scaled, 139), 190, 140, 0, 0);
    std::fill(padded.luma.end() - 190, padded.luma.end(), 0);
    const std::vector<BlockPatch> patches = BlockPatches(padded.View(), 4);
    ASSERT_FALSE(patches.empty());
    // The likeliest patch is what the crop left of the stamp.
    EXPECT_EQ(patches[0].edges.bottom, 139) << n;
    EXPECT_GE(patches[0].edges.left, 168) << n;
    SearchReach reach;
    reach.larger = true;
    reach.corners = 4;
    const LocateResult r = LocateStamps({padded.View()}, false, reach)[0];
    EXPECT_FALSE(r.found && r.found->cells > 1)
        << n << " read " << r.number << ": " << r.found->cells << " cells at " << r.found->left
        << "," << r.found->top << " scale " << r.found->scaleX << " x " << r.found->scaleY;
  }
}

// Digits inside the picture that never change (a caption, a clock stopped)
// are no stamp, however well they read: a window's stamp is taken once it
// counts. At the picture's edges a held stamp is taken (above).
TEST(InsideAPicture, AStillBlockInsideIsTakenOnlyOnceItChanges) {
  for (const bool counting : {false, true}) {
    OrientedLocator locator(false, true, true);
    std::vector<Picture> pictures;
    for (int i = 0; i < 4; ++i) {
      const int n = counting ? 123 + i : 123;
      pictures.push_back(OverBusyDesktop(SmoothStamped(320, 240, n, 0.5), 640, 480, 40, 30));
      locator.Offer(pictures.back().View());
    }
    EXPECT_EQ(locator.SettleNow(), counting) << (counting ? "counting" : "still");
  }
}

// A picture flipped left to right (a front camera's preview): the stamp is
// read in the mirror image and flagged so, never as the numbers its mirrored
// glyphs resemble; the picture as it stands is not flagged.
TEST(Mirrored, ReadInTheMirrorImageOrAsItStands) {
  for (const bool flip : {false, true}) {
    OrientedLocator locator(false, true, true);
    std::vector<Picture> pictures;
    for (int n : {1, 2, 3, 11}) {
      Picture p = Stamped(320, 96, 1000, n, false);
      if (flip) {
        for (int y = 0; y < p.height; ++y)
          std::reverse(&p.luma[y * p.width], &p.luma[(y + 1) * p.width]);
      }
      pictures.push_back(p);
      locator.Offer(pictures.back().View());
    }
    ASSERT_TRUE(locator.SettleNow()) << flip << " " << locator.WhyNot();
    const FoundStamp& g = locator.Geometries().front();
    EXPECT_EQ(g.mirrored, flip);
    EXPECT_TRUE(g.right);
    const GreyReader reader(g, 320, 96);
    const int expected[] = {1, 2, 3, 11};
    for (size_t i = 0; i < pictures.size(); ++i) {
      const LumaView view = flip ? pictures[i].View().Mirrored() : pictures[i].View();
      const StampReading reading = reader.Read(view);
      EXPECT_TRUE(reading.readable) << flip << " " << i;
      EXPECT_EQ(reading.number, expected[i]) << flip;
    }
  }
}

// A fast scaler's bilinear blends the two stamp pixels beside each picture
// pixel's centre however much it shrinks, skipping the pixels between; a
// resampler's bilinear widens over them.
TEST(ScalerModel, FastBilinearBlendsTwoNeighboursAtAnyShrink) {
  constexpr int kCount = 20;
  for (const double scale : {0.3, 0.37, 0.5, 0.7, 1.0}) {
    SCOPED_TRACE(scale);
    const int pixels = static_cast<int>(kCount * scale) - 1;
    const AxisWeights fast = StampWeights(StampKernel::kFastBilinear, 0, scale, 0, pixels, kCount);
    const AxisWeights wide = StampWeights(StampKernel::kBilinear, 0, scale, 0, pixels, kCount);
    int widest = 0;
    for (int p = 0; p < pixels; ++p) {
      int first = -1, last = -1, taps = 0;
      double sum = 0;
      for (int c = 0; c < kCount; ++c) {
        if (fast.Of(p)[c] == 0) continue;
        first = first < 0 ? c : first;
        last = c;
        sum += fast.Of(p)[c];
        ++taps;
      }
      EXPECT_LE(taps, 2);
      EXPECT_LE(last - first, 1);
      EXPECT_NEAR(sum, 1, 1e-9);
      int wideTaps = 0;
      for (int c = 0; c < kCount; ++c) wideTaps += wide.Of(p)[c] != 0;
      widest = std::max(widest, wideTaps);
    }
    if (scale < 0.5) {
      EXPECT_GT(widest, 2);
    }
  }
}

}  // namespace
