#include "tools/check/grey_reader.h"

#include <algorithm>
#include <cmath>

#include "filter/digit_glyphs.h"
#include "filter/stampel_filter.h"

const int kStampCellColumns = StampelFilter::kCellPixels;
const int kStampCellRows = StampelFilter::kCellRows;

namespace {

constexpr int kGlyphs = kMinusGlyph + 1;
// A cell reads as a glyph when it correlates well with it, clearly better
// than with any other glyph, and shows a real contrast. The closest glyphs
// differ in 15 of 140 pixels; the margin keeps blur from tipping one into
// another.
constexpr float kMinScore = 0.72f;
constexpr float kMinMargin = 0.07f;
constexpr float kMinContrast = 40.0f;
// Fewer pixels than this (a cell at a third of its size has 15) cannot tell
// the glyphs apart reliably.
constexpr size_t kMinPixels = 30;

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

}  // namespace

StampGeometry StampGeometry::InField(int parity) const {
  StampGeometry field = *this;
  // Frame row y is field row (y - parity) / 2, its centre a quarter row
  // below that field row's top.
  field.top = (top - parity) / 2 + 0.25;
  field.scaleY = scaleY / 2;
  return field;
}

CellMatcher::CellMatcher(double left, double top, double scaleX, double scaleY, int width,
                         int height) {
  if (!(scaleX > 0 && scaleY > 0)) return;
  const double cellWidth = kStampCellColumns * scaleX;
  const double cellHeight = kStampCellRows * scaleY;
  // The pixels whose centres lie in the cell.
  x0_ = static_cast<int>(std::ceil(left - 0.5));
  y0_ = static_cast<int>(std::ceil(top - 0.5));
  columns_ = static_cast<int>(std::ceil(left + cellWidth - 0.5)) - x0_;
  rows_ = static_cast<int>(std::ceil(top + cellHeight - 0.5)) - y0_;
  if (columns_ < 2 || rows_ < 2 || x0_ < 0 || y0_ < 0 || x0_ + columns_ > width ||
      y0_ + rows_ > height) {
    return;
  }
  std::vector<double> wx(static_cast<size_t>(columns_) * kStampCellColumns);
  for (int px = 0; px < columns_; ++px) {
    for (int c = 0; c < kStampCellColumns; ++c) {
      wx[px * kStampCellColumns + c] = Overlap(x0_ + px, x0_ + px + 1, left + c * scaleX,
                                               left + (c + 1) * scaleX);
    }
  }
  std::vector<double> wy(static_cast<size_t>(rows_) * kStampCellRows);
  for (int py = 0; py < rows_; ++py) {
    for (int r = 0; r < kStampCellRows; ++r) {
      wy[py * kStampCellRows + r] =
          Overlap(y0_ + py, y0_ + py + 1, top + r * scaleY, top + (r + 1) * scaleY);
    }
  }
  const size_t pixels = static_cast<size_t>(columns_) * rows_;
  templates_.assign(pixels * kGlyphs, 0.0f);
  std::vector<double> across(static_cast<size_t>(kStampCellRows) * columns_);
  std::vector<double> t(pixels);
  for (int g = 0; g < kGlyphs; ++g) {
    for (int r = 0; r < kStampCellRows; ++r) {
      for (int px = 0; px < columns_; ++px) {
        double sum = 0;
        for (int c = 0; c < kStampCellColumns; ++c) {
          sum += wx[px * kStampCellColumns + c] * GlyphAt(g, c, r);
        }
        across[r * columns_ + px] = sum;
      }
    }
    double mean = 0;
    for (int py = 0; py < rows_; ++py) {
      for (int px = 0; px < columns_; ++px) {
        double sum = 0;
        for (int r = 0; r < kStampCellRows; ++r) {
          sum += wy[py * kStampCellRows + r] * across[r * columns_ + px];
        }
        t[py * columns_ + px] = sum;
        mean += sum;
      }
    }
    mean /= static_cast<double>(pixels);
    double norm = 0;
    for (double& v : t) {
      v -= mean;
      norm += v * v;
    }
    norm = std::sqrt(norm);
    if (norm <= 0) return;
    norms_[g] = static_cast<float>(norm);
    for (size_t i = 0; i < pixels; ++i) {
      templates_[g * pixels + i] = static_cast<float>(t[i] / norm);
    }
  }
  valid_ = true;
}

CellScore CellMatcher::Match(const LumaView& view) const {
  CellScore score;
  if (!valid_ || y0_ < view.firstRow || x0_ + columns_ > view.width ||
      y0_ + rows_ > view.height) {
    return score;
  }
  const size_t pixels = static_cast<size_t>(columns_) * rows_;
  float samples[64 * 64];
  std::vector<float> large;
  float* v = samples;
  if (pixels > sizeof samples / sizeof samples[0]) {
    large.resize(pixels);
    v = large.data();
  }
  float mean = 0;
  for (int py = 0; py < rows_; ++py) {
    for (int px = 0; px < columns_; ++px) {
      const float s = static_cast<float>(view.At(x0_ + px, y0_ + py));
      v[py * columns_ + px] = s;
      mean += s;
    }
  }
  mean /= static_cast<float>(pixels);
  float energy = 0;
  for (size_t i = 0; i < pixels; ++i) {
    v[i] -= mean;
    energy += v[i] * v[i];
  }
  if (energy <= 0) return score;
  const float length = std::sqrt(energy);
  float dots[kGlyphs];
  for (int g = 0; g < kGlyphs; ++g) {
    const float* t = &templates_[g * pixels];
    float dot = 0;
    for (size_t i = 0; i < pixels; ++i) dot += v[i] * t[i];
    dots[g] = dot;
  }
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
  score.sure = score.best >= kMinScore && score.best - score.second >= kMinMargin &&
               score.contrast >= kMinContrast && pixels >= kMinPixels;
  return score;
}

GreyReader::GreyReader(const StampGeometry& geometry, int width, int height) {
  if (geometry.cells < 1 || geometry.cells > kMaxStampCells) return;
  for (int i = 0; i < geometry.cells; ++i) {
    cells_.emplace_back(geometry.left + i * geometry.CellWidth(), geometry.top, geometry.scaleX,
                        geometry.scaleY, width, height);
    if (!cells_.back().Valid()) return;
  }
  valid_ = true;
}

std::vector<CellScore> GreyReader::Scores(const LumaView& view) const {
  std::vector<CellScore> scores;
  scores.reserve(cells_.size());
  for (const CellMatcher& cell : cells_) scores.push_back(cell.Match(view));
  return scores;
}

StampReading GreyReader::Read(const LumaView& view) const {
  StampReading reading;
  if (!valid_) return reading;
  const std::vector<CellScore> scores = Scores(view);
  reading.score = 1;
  for (const CellScore& s : scores) reading.score = std::min(reading.score, s.best);
  reading.readable = NumberOf(scores, &reading.number, &reading.text);
  return reading;
}

bool NumberOf(const std::vector<CellScore>& cells, int64_t* number, std::string* text) {
  bool ok = !cells.empty();
  bool negative = false;
  int64_t magnitude = 0;
  text->clear();
  for (size_t i = 0; i < cells.size(); ++i) {
    const CellScore& cell = cells[i];
    const bool minusHere = cell.glyph == kMinusGlyph && i == 0 && cells.size() > 1;
    if (!cell.sure || (cell.glyph == kMinusGlyph && !minusHere)) {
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
