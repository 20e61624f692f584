#include "tools/check/grey_reader.h"

#include <algorithm>
#include <cmath>

#include "filter/digit_glyphs.h"

namespace {

// Far past any scale a stamp is found at: keeps a cell's size in pixels finite.
constexpr double kMaxScale = 1e4;

constexpr int kGlyphs = kMinusCell + 1;
// A cell looks like a glyph, for finding the stamp, when it correlates well
// with it, better than with any other glyph, and shows a real contrast.
constexpr float kLikeScore = 0.75f;
constexpr float kLikeMargin = 0.03f;
constexpr float kMinContrast = 40.0f;
// Reading: with the block's black and white levels, the glyph that fits a
// cell must leave this many times the block's noise less error than the
// next best one, and fit the cell about as well as the block's cells fit on
// average. The noise is taken as at least kMinNoise levels.
constexpr float kMinEvidence = 16.0f;
constexpr float kMaxFit = 3.0f;
constexpr float kMinNoise = 2.0f;
constexpr float kReadScore = 0.6f;
constexpr double kMaxNoiseShare = 0.35;
// Where the best glyph and the next differ, the pixels must be at least this
// share of the way from the next one's levels to the best one's.
constexpr double kMinStrokes = 0.6;
// Rounds of choosing glyphs and levels in turn.
constexpr int kRounds = 4;
// The share of a cell's rows and columns that must lie inside the picture.
constexpr double kMinInside = 0.85;

// Glyph g's pixel at column c, row r from the top, 1 for a stroke; the
// columns past the glyph's are black.
float GlyphAt(int g, int c, int r) {
  if (c >= kGlyphWidth) return 0;
  const uint8_t* glyph = g < 10 ? DigitGlyphs + g * kGlyphBytes : MinusGlyph;
  return glyph[(kGlyphHeight - 1 - r) * kGlyphWidth + c] ? 1.0f : 0.0f;
}

// Length of the overlap of [a0, a1) and [b0, b1).
double Overlap(double a0, double a1, double b0, double b1) {
  return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// A resampler's kernel at distance x, in units of the coarser of the two
// grids, and the distance beyond which it is zero.
double KernelAt(int kernel, double x) {
  x = std::fabs(x);
  switch (kernel) {
    case kBilinearKernel:
      return x < 1 ? 1 - x : 0;
    case kBicubicKernel: {  // as scalers commonly weigh (B = 0, C = 0.6)
      constexpr double c = 0.6;
      if (x < 1) return (2 - c) * x * x * x - (3 - c) * x * x + 1;
      if (x < 2) return -c * x * x * x + 5 * c * x * x - 8 * c * x + 4 * c;
      return 0;
    }
    case kLanczosKernel: {  // three lobes
      if (x >= 3) return 0;
      if (x < 1e-9) return 1;
      constexpr double pi = 3.14159265358979323846;
      return 3 * std::sin(pi * x) * std::sin(pi * x / 3) / (pi * pi * x * x);
    }
    default:
      return 0;
  }
}

double KernelReach(int kernel) {
  return kernel == kBilinearKernel ? 1 : kernel == kBicubicKernel ? 2 : 3;
}

// The weight of each of count stamp pixels (from 0, size scale pixels of
// the picture each, the first at origin) in the picture's pixels first to
// first + pixels - 1: kernel 0 by the share of the pixel each covers, the
// others as a scaler with that kernel would weigh them.
std::vector<double> Weights(int kernel, double origin, double scale, int first, int pixels,
                            int count, bool edgeAfter = false) {
  std::vector<double> w(static_cast<size_t>(pixels) * count, 0.0);
  for (int p = 0; p < pixels; ++p) {
    if (kernel == kBoxKernel) {
      for (int c = 0; c < count; ++c) {
        w[p * count + c] =
            Overlap(first + p, first + p + 1, origin + c * scale, origin + (c + 1) * scale);
      }
      continue;
    }
    // The pixel's centre on the stamp's grid; the kernel stretched over the
    // stamp's pixels when shrinking.
    const double u = (first + p + 0.5 - origin) / scale;
    const double stretch = std::min(1.0, scale);
    const double reach = KernelReach(kernel) / stretch;
    double total = 0;
    for (int c = static_cast<int>(std::floor(u - reach));
         c <= static_cast<int>(std::ceil(u + reach)); ++c) {
      const double k = KernelAt(kernel, (c + 0.5 - u) * stretch);
      total += k;
      if (c >= 0 && c < count) {
        w[p * count + c] += k;
      } else if (c >= count && edgeAfter) {
        w[p * count + count - 1] += k;  // the picture's last pixel repeated
      }
    }
    if (total != 0) {
      for (int c = 0; c < count; ++c) w[p * count + c] /= total;
    }
  }
  return w;
}

// Every glyph's pixels as GlyphAt gives them.
struct GlyphPixels {
  float at[kGlyphs][kStampCellRows][kStampCellColumns];  // [glyph][row][column]
};

const GlyphPixels& GlyphTable() {
  static const GlyphPixels table = [] {
    GlyphPixels t{};
    for (int g = 0; g < kGlyphs; ++g) {
      for (int r = 0; r < kStampCellRows; ++r) {
        for (int c = 0; c < kStampCellColumns; ++c) t.at[g][r][c] = GlyphAt(g, c, r);
      }
    }
    return t;
  }();
  return table;
}

// The stamp pixels [first, last) that carry all of a picture pixel's weight.
struct Span {
  int first, last;
};

std::vector<Span> Spans(const std::vector<double>& w, int pixels, int count) {
  std::vector<Span> spans(static_cast<size_t>(pixels), Span{0, 0});
  for (int p = 0; p < pixels; ++p) {
    int first = count, last = 0;
    for (int c = 0; c < count; ++c) {
      if (w[p * count + c] != 0) {
        first = std::min(first, c);
        last = c + 1;
      }
    }
    if (first < last) spans[p] = {first, last};
  }
  return spans;
}

// Weights along one axis of source pixels around a stamp of count pixels:
// source pixel c (from lo to hi - 1; 0 to count - 1 the stamp's, the
// others the picture's around it) in picture pixels first to first +
// pixels - 1, as Weights gives them. Past the picture's edge (size picture
// pixels) a scaler repeats the edge pixel.
struct AxisWeights {
  int lo = 0, hi = 0;
  std::vector<double> w;  // per picture pixel, hi - lo of them
  const double* Of(int p) const { return &w[static_cast<size_t>(p) * (hi - lo)]; }
};

AxisWeights WideWeights(int kernel, double origin, double scale, int first, int pixels, int count,
                        int size) {
  const double stretch = std::min(1.0, scale);
  const double reach = (kernel == kBoxKernel ? 1 : KernelReach(kernel)) / stretch;
  AxisWeights a;
  a.lo = -static_cast<int>(std::ceil(reach)) - 2;
  a.hi = count - a.lo;
  const int n = a.hi - a.lo;
  a.w.assign(static_cast<size_t>(pixels) * n, 0.0);
  const double lowEdge = std::round(-origin / scale);
  const double highEdge = std::round((size - origin) / scale);
  for (int p = 0; p < pixels; ++p) {
    double* w = &a.w[static_cast<size_t>(p) * n];
    if (kernel == kBoxKernel) {
      for (int c = a.lo; c < a.hi; ++c) {
        w[c - a.lo] =
            Overlap(first + p, first + p + 1, origin + c * scale, origin + (c + 1) * scale);
      }
      continue;
    }
    const double u = (first + p + 0.5 - origin) / scale;
    double total = 0;
    for (int c = static_cast<int>(std::floor(u - reach));
         c <= static_cast<int>(std::ceil(u + reach)); ++c) {
      const double k = KernelAt(kernel, (c + 0.5 - u) * stretch);
      total += k;
      double at = c;
      if (lowEdge < highEdge) at = std::min(std::max(at, lowEdge), highEdge - 1);
      if (at >= a.lo && at < a.hi) w[static_cast<int>(at) - a.lo] += k;
    }
    if (total != 0) {
      for (int c = 0; c < n; ++c) w[c] /= total;
    }
  }
  return a;
}

// How far, in picture pixels, a scaler's kernel reaches at that scale.
double PictureReach(int kernel, double scale) {
  return (kernel == kBoxKernel ? 1 : KernelReach(kernel)) * std::max(1.0, scale);
}

// The surround of cell index of a stamp of geometry g in a width x height
// picture, over the pixels of matcher.
CellSurround SurroundOf(const FoundStamp& g, int index, const CellMatcher& matcher, int width,
                        int height) {
  CellSurround s;
  const int columns = matcher.Columns(), rows = matcher.Rows();
  const size_t pixels = matcher.Pixels();
  const int count = g.cells * kStampCellColumns;
  const AxisWeights wx =
      WideWeights(g.kernel, g.left, g.scaleX, matcher.Left(), columns, count, width);
  const AxisWeights wy =
      WideWeights(g.kernel, g.top, g.scaleY, matcher.Top(), rows, kStampCellRows, height);
  s.cover.assign(3 * kGlyphs * pixels, 0.0f);
  s.stamp.assign(pixels, 0.0f);
  s.probeStart.assign(pixels + 1, 0);
  for (int slot = 0; slot < 3; ++slot) {
    s.reachFirst[slot] = columns;
    s.reachLast[slot] = 0;
  }
  // The picture pixels standing in for the picture around the stamp: as
  // near as the kernel lets them be without seeing the stamp.
  auto clampTo = [](double v, int size) {
    return static_cast<int>(std::min(std::max(v, 0.0), size - 1.0));
  };
  const double reachX = PictureReach(g.kernel, g.scaleX);
  const double reachY = PictureReach(g.kernel, g.scaleY);
  const int leftX = clampTo(std::floor(g.left - reachX - 0.5), width);
  const int rightX = clampTo(std::ceil(g.Right() + reachX - 0.5), width);
  const int aboveY = clampTo(std::floor(g.top - reachY - 0.5), height);
  const int belowY = clampTo(std::ceil(g.Bottom() + reachY - 0.5), height);
  s.probeTop = height;
  std::vector<double> cover(3 * kGlyphs);
  std::vector<CellSurround::Probe> probes;
  for (int py = 0; py < rows; ++py) {
    const double* ry = wy.Of(py);
    for (int px = 0; px < columns; ++px) {
      const double* rx = wx.Of(px);
      const size_t p = static_cast<size_t>(py) * columns + px;
      std::fill(cover.begin(), cover.end(), 0.0);
      double stamp = 0;
      probes.clear();
      for (int r = wy.lo; r < wy.hi; ++r) {
        if (ry[r - wy.lo] == 0) continue;
        for (int c = wx.lo; c < wx.hi; ++c) {
          const double w = ry[r - wy.lo] * rx[c - wx.lo];
          if (w == 0) continue;
          if (r >= 0 && r < kStampCellRows && c >= 0 && c < count) {
            stamp += w;
            const int slot = c / kStampCellColumns - index + 1;
            if (slot < 0 || slot > 2) continue;
            for (int glyph = 0; glyph < kGlyphs; ++glyph) {
              cover[slot * kGlyphs + glyph] += w * GlyphAt(glyph, c % kStampCellColumns, r);
            }
            continue;
          }
          const int x = c < 0        ? leftX
                        : c >= count ? rightX
                                     : clampTo(std::floor(g.left + (c + 0.5) * g.scaleX), width);
          const int y = r < 0 ? aboveY
                        : r >= kStampCellRows
                            ? belowY
                            : clampTo(std::floor(g.top + (r + 0.5) * g.scaleY), height);
          auto at = std::find_if(probes.begin(), probes.end(), [&](const CellSurround::Probe& q) {
            return q.x == x && q.y == y;
          });
          if (at == probes.end()) {
            probes.push_back({x, y, static_cast<float>(w)});
          } else {
            at->share += static_cast<float>(w);
          }
        }
      }
      s.stamp[p] = static_cast<float>(stamp);
      for (int slot = 0; slot < 3; ++slot) {
        bool any = false;
        for (int glyph = 0; glyph < kGlyphs; ++glyph) {
          const double v = cover[slot * kGlyphs + glyph];
          s.cover[(slot * kGlyphs + glyph) * pixels + p] = static_cast<float>(v);
          any = any || std::fabs(v) > 1e-6;
        }
        if (any) {
          s.reachFirst[slot] = std::min(s.reachFirst[slot], px);
          s.reachLast[slot] = std::max(s.reachLast[slot], px + 1);
        }
      }
      for (const CellSurround::Probe& q : probes) {
        s.probes.push_back(q);
        s.probeTop = std::min(s.probeTop, q.y);
        s.probeBottom = std::max(s.probeBottom, q.y);
        s.probeRight = std::max(s.probeRight, q.x);
      }
      s.probeStart[p + 1] = static_cast<uint32_t>(s.probes.size());
    }
  }
  return s;
}

}  // namespace

FoundStamp FoundStamp::InField(int parity) const {
  FoundStamp field = *this;
  // Frame row y is field row (y - parity) / 2, its centre a quarter row
  // below that field row's top.
  field.top = (top - parity) / 2 + 0.25;
  field.scaleY = scaleY / 2;
  return field;
}

FoundStamp FoundStamp::FromField(int parity) const {
  FoundStamp frame = *this;
  frame.top = (top - 0.25) * 2 + parity;
  frame.scaleY = scaleY * 2;
  return frame;
}

CellMatcher::CellMatcher(double left, double top, double scaleX, double scaleY, int width,
                         int height, int kernel) {
  if (!(scaleX > 0 && scaleY > 0 && scaleX < kMaxScale && scaleY < kMaxScale)) return;
  const double cellWidth = kStampCellColumns * scaleX;
  const double cellHeight = kStampCellRows * scaleY;
  // Only a cell that overlaps the picture; this also keeps NaN and huge
  // places out of the conversions to pixels below.
  if (!(left + cellWidth > 0 && left < width && top + cellHeight > 0 && top < height)) return;
  // The pixels whose centres lie in the cell.
  // A cell cut by the picture's edge (a row lost to a field shift, say) is
  // matched over the part inside, as long as most of it is there.
  const int x0 = static_cast<int>(std::ceil(left - 0.5));
  const int y0 = static_cast<int>(std::ceil(top - 0.5));
  const int x1 = static_cast<int>(std::ceil(left + cellWidth - 0.5));
  const int y1 = static_cast<int>(std::ceil(top + cellHeight - 0.5));
  x0_ = std::max(x0, 0);
  y0_ = std::max(y0, 0);
  columns_ = std::min(x1, width) - x0_;
  rows_ = std::min(y1, height) - y0_;
  if (columns_ < 2 || rows_ < 2 || columns_ < kMinInside * (x1 - x0) ||
      rows_ < kMinInside * (y1 - y0)) {
    return;
  }
  top_ = top;
  scaleX_ = scaleX;
  scaleY_ = scaleY;
  kernel_ = kernel;
  // A stamp at the picture's bottom: a scaler repeats its last row below.
  atBottom_ = std::fabs(top + cellHeight - height) < 0.5;
  const size_t pixels = static_cast<size_t>(columns_) * rows_;
  templates_.assign(pixels * kGlyphs, 0.0f);
  coverage_.assign(pixels * kGlyphs, 0.0f);
  const std::vector<double> rendered = Render(left);
  std::vector<double> t(pixels);
  for (int g = 0; g < kGlyphs; ++g) {
    double mean = 0;
    for (size_t i = 0; i < pixels; ++i) {
      t[i] = rendered[g * pixels + i];
      mean += t[i];
    }
    for (size_t i = 0; i < pixels; ++i) coverage_[g * pixels + i] = static_cast<float>(t[i]);
    mean /= static_cast<double>(pixels);
    double norm = 0;
    for (double& v : t) {
      v -= mean;
      norm += v * v;
    }
    norm = std::sqrt(norm);
    if (norm <= 0) return;
    norms_[g] = static_cast<float>(norm);
    const double unit = 1 / norm;
    for (size_t i = 0; i < pixels; ++i) {
      templates_[g * pixels + i] = static_cast<float>(t[i] * unit);
    }
  }
  valid_ = true;
}

std::vector<double> CellMatcher::Render(double left) const {
  const std::vector<double> wx = Weights(kernel_, left, scaleX_, x0_, columns_, kStampCellColumns);
  const std::vector<double> wy =
      Weights(kernel_, top_, scaleY_, y0_, rows_, kStampCellRows, atBottom_);
  const size_t pixels = Pixels();
  std::vector<double> out(pixels * kGlyphs);
  // Each pixel weighs few of the stamp's columns and rows: only those are
  // summed (a zero weight adds nothing).
  const std::vector<Span> spanX = Spans(wx, columns_, kStampCellColumns);
  const std::vector<Span> spanY = Spans(wy, rows_, kStampCellRows);
  const GlyphPixels& glyphs = GlyphTable();
  std::vector<double> across(static_cast<size_t>(kStampCellRows) * columns_);
  for (int g = 0; g < kGlyphs; ++g) {
    for (int r = 0; r < kStampCellRows; ++r) {
      for (int px = 0; px < columns_; ++px) {
        double sum = 0;
        for (int c = spanX[px].first; c < spanX[px].last; ++c) {
          sum += wx[px * kStampCellColumns + c] * glyphs.at[g][r][c];
        }
        across[r * columns_ + px] = sum;
      }
    }
    for (int py = 0; py < rows_; ++py) {
      for (int px = 0; px < columns_; ++px) {
        double sum = 0;
        for (int r = spanY[py].first; r < spanY[py].last; ++r) {
          sum += wy[py * kStampCellRows + r] * across[r * columns_ + px];
        }
        out[g * pixels + py * columns_ + px] = sum;
      }
    }
  }
  return out;
}

void CellMatcher::Gather(const LumaView& view, float* v) const {
  for (int py = 0; py < rows_; ++py) {
    for (int px = 0; px < columns_; ++px) {
      v[py * columns_ + px] = static_cast<float>(view.At(x0_ + px, y0_ + py));
    }
  }
}

CellScore CellMatcher::Correlate(const float* v) const {
  CellScore score;
  const size_t pixels = Pixels();
  float mean = 0;
  for (size_t i = 0; i < pixels; ++i) mean += v[i];
  mean /= static_cast<float>(pixels);
  float energy = 0;
  float dots[kGlyphs] = {};
  for (size_t i = 0; i < pixels; ++i) {
    const float d = v[i] - mean;
    energy += d * d;
    for (int g = 0; g < kGlyphs; ++g) dots[g] += d * templates_[g * pixels + i];
  }
  if (energy <= 0) return score;
  const float length = std::sqrt(energy);
  score.best = -2;
  score.second = -2;
  for (int g = 0; g < kGlyphs; ++g) {
    const float r = dots[g] / length;
    if (r > score.best) {
      score.second = score.best;
      score.best = r;
      score.glyph = g;
    } else if (r > score.second) {
      score.second = r;
    }
  }
  score.contrast = dots[score.glyph] / norms_[score.glyph];
  score.sure = score.best >= kLikeScore && score.best - score.second >= kLikeMargin &&
               score.contrast >= kMinContrast;
  return score;
}

bool CellMatcher::Fits(const LumaView& view) const {
  return valid_ && y0_ >= view.firstRow && x0_ + columns_ <= view.width &&
         y0_ + rows_ <= view.height;
}

CellScore CellMatcher::Match(const LumaView& view) const {
  if (!Fits(view)) return CellScore();
  std::vector<float> v(Pixels());
  Gather(view, v.data());
  return Correlate(v.data());
}

GreyReader::GreyReader(const FoundStamp& geometry, int width, int height) {
  if (geometry.cells < 1 || geometry.cells > kMaxStampCells) return;
  // Below this a glyph's 14 rows or 8 columns are too few pixels to tell
  // every glyph from every other beyond doubt (a field of a picture scaled
  // to half, say).
  if (!(geometry.scaleX >= kMinReadScale && geometry.scaleY >= kMinReadScale)) return;
  for (int i = 0; i < geometry.cells; ++i) {
    cells_.emplace_back(geometry.left + i * geometry.CellWidth(), geometry.top, geometry.scaleX,
                        geometry.scaleY, width, height, geometry.kernel);
    if (!cells_.back().Valid()) return;
  }
  for (int i = 0; i < geometry.cells; ++i) {
    surround_.push_back(SurroundOf(geometry, i, cells_[i], width, height));
  }
  // The cell just past the stamp's leading end, where no glyph may be.
  const double beyond = geometry.right ? geometry.left - geometry.CellWidth() : geometry.Right();
  beyond_ = CellMatcher(beyond, geometry.top, geometry.scaleX, geometry.scaleY, width, height,
                        geometry.kernel);
  valid_ = true;
}

std::vector<CellScore> GreyReader::Scores(const LumaView& view, bool beyond) const {
  std::vector<const CellMatcher*> cells;
  for (const CellMatcher& cell : cells_) cells.push_back(&cell);
  if (beyond && beyond_.Fits(view)) cells.push_back(&beyond_);
  std::vector<CellScore> scores(cells.size());
  if (!valid_) return scores;
  for (const CellMatcher* cell : cells) {
    if (!cell->Fits(view)) return scores;
  }
  for (const CellSurround& s : surround_) {
    if (s.probeTop < view.firstRow || s.probeBottom >= view.height || s.probeRight >= view.width) {
      return scores;
    }
  }
  // Every cell's pixels, and the glyph each correlates best with.
  std::vector<float>& samples = samples_;
  samples.clear();
  size_t at[kMaxStampCells + 1];
  for (size_t i = 0; i < cells.size(); ++i) {
    at[i] = samples.size();
    samples.resize(samples.size() + cells[i]->Pixels());
  }
  const size_t stampPixels = cells.size() > cells_.size() ? at[cells_.size()] : samples.size();
  for (size_t i = 0; i < cells.size(); ++i) {
    cells[i]->Gather(view, &samples[at[i]]);
    scores[i] = cells[i]->Correlate(&samples[at[i]]);
    if (scores[i].glyph < 0 && i < cells_.size()) return scores;
  }
  for (CellScore& score : scores) score.sure = false;
  const size_t n = cells_.size();
  // The stamp's pixels less what the picture around it gives them.
  std::vector<float>& fitted = fitted_;
  fitted.resize(stampPixels);
  for (size_t i = 0; i < n; ++i) {
    const CellSurround& s = surround_[i];
    for (size_t p = 0; p < cells_[i].Pixels(); ++p) {
      float outside = 0;
      for (uint32_t k = s.probeStart[p]; k < s.probeStart[p + 1]; ++k) {
        outside += s.probes[k].share * static_cast<float>(view.At(s.probes[k].x, s.probes[k].y));
      }
      fitted[at[i] + p] = samples[at[i] + p] - outside;
    }
  }
  // Each pixel's share of white under the glyphs chosen so far.
  int glyph[kMaxStampCells];
  for (size_t i = 0; i < n; ++i) glyph[i] = scores[i].glyph;
  std::vector<float>& covered = covered_;
  covered.assign(stampPixels, 0.0f);
  auto coverOf = [&](size_t j, int slot, int g) {
    return &surround_[j].cover[(static_cast<size_t>(slot) * kGlyphs + g) * cells_[j].Pixels()];
  };
  for (size_t j = 0; j < n; ++j) {
    for (int slot = 0; slot < 3; ++slot) {
      const size_t i = j + slot - 1;
      if (i >= n || !surround_[j].Reaches(slot)) continue;
      const float* c = coverOf(j, slot, glyph[i]);
      for (size_t p = 0; p < cells_[j].Pixels(); ++p) covered[at[j] + p] += c[p];
    }
  }
  // The block's black and white levels: the fitted pixels against the
  // stamp's share and the white share.
  double black = 0, span = 0;
  auto fitLevels = [&] {
    double ss = 0, sc = 0, cc = 0, sy = 0, cy = 0;
    for (size_t j = 0; j < n; ++j) {
      const float* stamp = surround_[j].stamp.data();
      for (size_t p = 0; p < cells_[j].Pixels(); ++p) {
        const double a = stamp[p], b = covered[at[j] + p], y = fitted[at[j] + p];
        ss += a * a;
        sc += a * b;
        cc += b * b;
        sy += a * y;
        cy += b * y;
      }
    }
    const double det = ss * cc - sc * sc;
    if (!(det > 1e-9 * ss * cc)) return false;
    black = (sy * cc - cy * sc) / det;
    span = (ss * cy - sc * sy) / det;
    return true;
  };
  // What is left of each pixel at those levels and glyphs.
  std::vector<float>& left = residual_;
  left.resize(stampPixels);
  auto residuals = [&] {
    for (size_t j = 0; j < n; ++j) {
      const float* stamp = surround_[j].stamp.data();
      for (size_t p = 0; p < cells_[j].Pixels(); ++p) {
        const size_t k = at[j] + p;
        left[k] = static_cast<float>(fitted[k] - black * stamp[p] - span * covered[k]);
      }
    }
  };
  // How much the squared error over the pixels cell i reaches changes when
  // its glyph becomes g.
  auto change = [&](size_t i, int g) {
    double delta = 0;
    const float s = static_cast<float>(span);
    for (int slot = 0; slot < 3; ++slot) {
      const size_t j = i + 1 - slot;  // the cell that sees cell i in this slot
      if (j >= n || !surround_[j].Reaches(slot)) continue;
      const CellMatcher& cell = cells_[j];
      const float* now = coverOf(j, slot, glyph[i]);
      const float* then = coverOf(j, slot, g);
      const float* r = &left[at[j]];
      const int columns = cell.Columns();
      for (int py = 0; py < cell.Rows(); ++py) {
        float sum = 0;
        for (int px = surround_[j].reachFirst[slot]; px < surround_[j].reachLast[slot]; ++px) {
          const int p = py * columns + px;
          const float d = s * (then[p] - now[p]);
          sum += d * (d - 2 * r[p]);
        }
        delta += sum;
      }
    }
    return delta;
  };
  auto choose = [&](size_t i, int g) {
    for (int slot = 0; slot < 3; ++slot) {
      const size_t j = i + 1 - slot;
      if (j >= n || !surround_[j].Reaches(slot)) continue;
      const float* now = coverOf(j, slot, glyph[i]);
      const float* then = coverOf(j, slot, g);
      for (size_t p = 0; p < cells_[j].Pixels(); ++p) {
        const float d = then[p] - now[p];
        covered[at[j] + p] += d;
        left[at[j] + p] -= static_cast<float>(span) * d;
      }
    }
    glyph[i] = g;
  };
  // Where cell i's glyph and glyph g differ, how far the pixels went from
  // g's levels towards the glyph's, weighed by how much they differ there:
  // 1 all the way, 0 not at all. Lossy coding can leave strokes half
  // there, fitting both about as ill.
  auto towards = [&](size_t i, int g) {
    double dd = 0, rd = 0;
    const float s = static_cast<float>(span);
    for (int slot = 0; slot < 3; ++slot) {
      const size_t j = i + 1 - slot;
      if (j >= n || !surround_[j].Reaches(slot)) continue;
      const float* now = coverOf(j, slot, glyph[i]);
      const float* then = coverOf(j, slot, g);
      const float* r = &left[at[j]];
      for (size_t p = 0; p < cells_[j].Pixels(); ++p) {
        const double d = s * (then[p] - now[p]);
        dd += d * d;
        rd += r[p] * d;
      }
    }
    return dd > 0 ? 1 - rd / dd : 0;
  };
  // Glyphs and levels in turn, each glyph chosen with its neighbours' in
  // place, until a round changes none; the least change to the error
  // another glyph would make is each cell's evidence.
  double least[kMaxStampCells];
  int runnerUp[kMaxStampCells] = {};
  bool settled = false;
  for (int round = 0; round < kRounds && !settled; ++round) {
    if (!fitLevels()) return scores;
    residuals();
    settled = true;
    for (size_t i = 0; i < n; ++i) {
      int best = glyph[i];
      double bestChange = 0;
      least[i] = -1;
      for (int g = 0; g < kGlyphs; ++g) {
        if (g == glyph[i]) continue;
        const double d = change(i, g);
        if (least[i] < 0 || d < least[i]) {
          least[i] = d;
          runnerUp[i] = g;
        }
        if (d < bestChange) {
          bestChange = d;
          best = g;
        }
      }
      if (best != glyph[i]) {
        choose(i, best);
        settled = false;
      }
    }
  }
  // Glyphs that kept changing are not known.
  if (!settled || span < kMinContrast) return scores;
  double residual = 0;
  for (size_t k = 0; k < stampPixels; ++k) residual += double{left[k]} * left[k];
  const double count = static_cast<double>(stampPixels);
  const double noise = std::max(residual / std::max(1.0, count - 2), double{kMinNoise * kMinNoise});
  // Black strokes on white blur and ring, but a block whose pixels stray
  // from its two levels this much is no stamp.
  if (std::sqrt(noise) > kMaxNoiseShare * span) return scores;
  for (size_t i = 0; i < n; ++i) {
    double own = 0;
    for (size_t p = 0; p < cells_[i].Pixels(); ++p)
      own += double{left[at[i] + p]} * left[at[i] + p];
    const double evidence = least[i] / noise;
    const double fit = own / (noise * static_cast<double>(cells_[i].Pixels()));
    CellScore& score = scores[i];
    score.sure = score.glyph == glyph[i] && score.best >= kReadScore && evidence >= kMinEvidence &&
                 fit <= kMaxFit && towards(i, runnerUp[i]) >= kMinStrokes;
    score.glyph = glyph[i];
    score.evidence = static_cast<float>(evidence);
    score.fit = static_cast<float>(fit);
  }
  // The cell past the stamp, alone, at the block's levels.
  for (size_t i = n; i < cells.size(); ++i) {
    const float* v = &samples[at[i]];
    float e[kGlyphs];
    for (int g = 0; g < kGlyphs; ++g) {
      const float* t = cells[i]->Coverage(g);
      double sse = 0;
      for (size_t k = 0; k < cells[i]->Pixels(); ++k) {
        const double d = v[k] - black - span * t[k];
        sse += d * d;
      }
      e[g] = static_cast<float>(sse);
    }
    int best = 0;
    for (int g = 1; g < kGlyphs; ++g) best = e[g] < e[best] ? g : best;
    float second = -1;
    for (int g = 0; g < kGlyphs; ++g) {
      if (g != best && (second < 0 || e[g] < second)) second = e[g];
    }
    const double evidence = (second - e[best]) / noise;
    const double fit = e[best] / (noise * static_cast<double>(cells[i]->Pixels()));
    CellScore& score = scores[i];
    score.sure = best == score.glyph && score.best >= kReadScore && evidence >= kMinEvidence &&
                 fit <= kMaxFit;
  }
  return scores;
}

StampReading GreyReader::Read(const LumaView& view) const {
  StampReading reading;
  if (!valid_) return reading;
  std::vector<CellScore> scores = Scores(view, true);
  // A glyph past the stamp's leading end: the stamp is wider than the
  // geometry, and its number is not the one the cells show.
  const bool wider = scores.size() > cells_.size() && scores.back().sure;
  scores.resize(cells_.size());
  reading.score = 1;
  for (const CellScore& s : scores) reading.score = std::min(reading.score, s.best);
  reading.readable = NumberOf(scores, &reading.number, &reading.text) && !wider;
  return reading;
}

bool NumberOf(const std::vector<CellScore>& cells, int64_t* number, std::string* text) {
  bool ok = !cells.empty();
  bool negative = false;
  int64_t magnitude = 0;
  text->clear();
  for (size_t i = 0; i < cells.size(); ++i) {
    const CellScore& cell = cells[i];
    const bool minusHere = cell.glyph == kMinusCell && i == 0 && cells.size() > 1;
    if (!cell.sure || (cell.glyph == kMinusCell && !minusHere)) {
      ok = false;
      *text += '?';
    } else if (minusHere) {
      negative = true;
      *text += '-';
    } else {
      magnitude = magnitude * 10 + cell.glyph;
      *text += static_cast<char>('0' + cell.glyph);
    }
  }
  *number = negative ? -magnitude : magnitude;
  return ok;
}
