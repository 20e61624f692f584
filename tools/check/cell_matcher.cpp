#include "tools/check/cell_matcher.h"

#include <algorithm>
#include <cmath>

#include "tools/check/scaler_model.h"

namespace {

// Far past any scale a stamp is found at: keeps a cell's size in pixels finite.
constexpr double kMaxScale = 1e4;
// A cell looks like a glyph, for finding the stamp, when it correlates well
// with it, better than with any other glyph, and shows a real contrast
// (kMinContrast).
constexpr float kLikeScore = 0.75f;
constexpr float kLikeMargin = 0.03f;
// The share of a cell's rows and columns that must lie inside the picture.
constexpr double kMinInside = 0.85;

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

// The glyphs' rows, each distinct one once: many are alike, and rendering
// each only once leaves every sum as it would be.
struct GlyphRows {
  std::vector<const float*> distinct;
  int of[kGlyphs][kStampCellRows];      // which distinct row each glyph row is
  bool blank[kGlyphs][kStampCellRows];  // all black: adds nothing
};

const GlyphRows& DistinctRows() {
  static const GlyphRows rows = [] {
    const GlyphPixels& glyphs = GlyphTable();
    GlyphRows t{};
    for (int g = 0; g < kGlyphs; ++g) {
      for (int r = 0; r < kStampCellRows; ++r) {
        const float* row = glyphs.at[g][r];
        t.blank[g][r] = std::all_of(row, row + kStampCellColumns, [](float v) { return v == 0; });
        const auto same = std::find_if(
            t.distinct.begin(), t.distinct.end(),
            [&](const float* seen) { return std::equal(row, row + kStampCellColumns, seen); });
        t.of[g][r] = static_cast<int>(same - t.distinct.begin());
        if (same == t.distinct.end()) t.distinct.push_back(row);
      }
    }
    return t;
  }();
  return rows;
}

}  // namespace

CellMatcher::CellMatcher(double left, double top, double scaleX, double scaleY, int width,
                         int height, StampKernel kernel, double minInside) {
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
  const double inside = minInside >= 0 ? minInside : kMinInside;
  if (columns_ < 2 || rows_ < 2 || columns_ < inside * (x1 - x0) || rows_ < inside * (y1 - y0)) {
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
  const std::vector<double> wx =
      StampWeights(kernel_, left, scaleX_, x0_, columns_, kStampCellColumns).w;
  const std::vector<double> wy =
      StampWeights(kernel_, top_, scaleY_, y0_, rows_, kStampCellRows, atBottom_).w;
  const size_t pixels = Pixels();
  std::vector<double> out(pixels * kGlyphs);
  // Each pixel weighs few of the stamp's columns and rows: only those are
  // summed (a zero weight adds nothing).
  const std::vector<Span> spanX = Spans(wx, columns_, kStampCellColumns);
  const std::vector<Span> spanY = Spans(wy, rows_, kStampCellRows);
  const GlyphRows& rows = DistinctRows();
  std::vector<double> across(rows.distinct.size() * columns_);
  for (size_t k = 0; k < rows.distinct.size(); ++k) {
    const float* row = rows.distinct[k];
    for (int px = 0; px < columns_; ++px) {
      double sum = 0;
      for (int c = spanX[px].first; c < spanX[px].last; ++c) {
        if (row[c] != 0) sum += wx[px * kStampCellColumns + c] * row[c];
      }
      across[k * columns_ + px] = sum;
    }
  }
  // A whole picture row at a time, each pixel's terms in the same order.
  for (int g = 0; g < kGlyphs; ++g) {
    for (int py = 0; py < rows_; ++py) {
      double* to = &out[g * pixels + py * columns_];
      for (int r = spanY[py].first; r < spanY[py].last; ++r) {
        if (rows.blank[g][r]) continue;
        const double w = wy[py * kStampCellRows + r];
        const double* from = &across[rows.of[g][r] * columns_];
        for (int px = 0; px < columns_; ++px) to[px] += w * from[px];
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
