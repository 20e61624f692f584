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

std::vector<float> CellMatcher::Reach(double left) const {
  if (!valid_) return {};
  const std::vector<double> rendered = Render(left);
  // None at all (an unscaled stamp's neighbours): nothing to add.
  if (std::all_of(rendered.begin(), rendered.end(), [](double v) { return v == 0; })) return {};
  return std::vector<float>(rendered.begin(), rendered.end());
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
  for (int i = 0; i < geometry.cells; ++i) {
    cells_.emplace_back(geometry.left + i * geometry.CellWidth(), geometry.top, geometry.scaleX,
                        geometry.scaleY, width, height, geometry.kernel);
    if (!cells_.back().Valid()) return;
  }
  // The cell just past the stamp's leading end, where no glyph may be.
  const double beyond = geometry.right ? geometry.left - geometry.CellWidth() : geometry.Right();
  beyond_ = CellMatcher(beyond, geometry.top, geometry.scaleX, geometry.scaleY, width, height,
                        geometry.kernel);
  // What each cell's neighbours in the block give its pixels; the beyond
  // cell's neighbour is the block's leading cell.
  const double w = geometry.CellWidth();
  for (int i = 0; i < geometry.cells; ++i) {
    const double left = geometry.left + i * w;
    reachLeft_.push_back(i > 0 ? cells_[i].Reach(left - w) : std::vector<float>());
    reachRight_.push_back(i + 1 < geometry.cells ? cells_[i].Reach(left + w)
                                                 : std::vector<float>());
  }
  beyondRight_ = geometry.right;
  beyondReach_ = beyond_.Reach(geometry.right ? geometry.left : geometry.Right() - w);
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
  // Every cell's pixels, and the glyph each correlates best with.
  std::vector<float>& samples = samples_;
  samples.clear();
  std::vector<size_t> at;
  for (const CellMatcher* cell : cells) {
    at.push_back(samples.size());
    samples.resize(samples.size() + cell->Pixels());
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    cells[i]->Gather(view, &samples[at[i]]);
    scores[i] = cells[i]->Correlate(&samples[at[i]]);
    if (scores[i].glyph < 0 && i < cells_.size()) return scores;
  }
  // What the neighbours' glyphs, as first matched, give each cell's pixels.
  std::vector<float>& model = model_;
  model.assign(samples.size(), 0.0f);
  auto addReach = [&](size_t i, const std::vector<float>& reach, size_t neighbour) {
    if (reach.empty()) return;
    const size_t pixels = cells[i]->Pixels();
    const float* r = &reach[static_cast<size_t>(scores[neighbour].glyph) * pixels];
    for (size_t k = 0; k < pixels; ++k) model[at[i] + k] += r[k];
  };
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i < cells_.size()) {
      if (i > 0) addReach(i, reachLeft_[i], i - 1);
      if (i + 1 < cells_.size()) addReach(i, reachRight_[i], i + 1);
    } else {
      addReach(i, beyondReach_, beyondRight_ ? 0 : cells_.size() - 1);
    }
  }
  // The block's black and white levels: a line through the pixels of all
  // cells against the coverage of their glyphs.
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < cells_.size(); ++i) {
    const float* t = cells_[i].Coverage(scores[i].glyph);
    const float* v = &samples[at[i]];
    const float* m = &model[at[i]];
    for (size_t k = 0; k < cells_[i].Pixels(); ++k) {
      const double x = double{t[k]} + m[k];
      n += 1;
      sx += x;
      sy += v[k];
      sxx += x * x;
      sxy += x * v[k];
    }
  }
  const double det = n * sxx - sx * sx;
  if (det <= 0 || n < 3) return scores;
  const double span = (n * sxy - sx * sy) / det;
  const double black = (sy - span * sx) / n;
  for (CellScore& score : scores) score.sure = false;
  if (span < kMinContrast) return scores;
  // Each cell's error against every glyph at those levels, its
  // neighbours' part taken off its pixels first.
  for (size_t k = 0; k < samples.size(); ++k) {
    samples[k] = static_cast<float>(samples[k] - span * model[k]);
  }
  std::vector<float> errors(cells.size() * kGlyphs);
  double residual = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    const float* v = &samples[at[i]];
    for (int g = 0; g < kGlyphs; ++g) {
      const float* t = cells[i]->Coverage(g);
      double sse = 0;
      for (size_t k = 0; k < cells[i]->Pixels(); ++k) {
        const double d = v[k] - black - span * t[k];
        sse += d * d;
      }
      errors[i * kGlyphs + g] = static_cast<float>(sse);
    }
    if (i < cells_.size()) residual += errors[i * kGlyphs + scores[i].glyph];
  }
  const double noise = std::max(residual / std::max(1.0, n - 2), double{kMinNoise * kMinNoise});
  // Black strokes on white blur and ring, but a block whose pixels stray
  // from its two levels this much is no stamp.
  if (std::sqrt(noise) > kMaxNoiseShare * span) return scores;
  for (size_t i = 0; i < cells.size(); ++i) {
    const float* e = &errors[i * kGlyphs];
    int best = 0;
    for (int g = 1; g < kGlyphs; ++g) best = e[g] < e[best] ? g : best;
    float second = -1;
    int runnerUp = -1;
    for (int g = 0; g < kGlyphs; ++g) {
      if (g != best && (second < 0 || e[g] < second)) {
        second = e[g];
        runnerUp = g;
      }
    }
    // Where the two glyphs differ, how far the pixels went from the
    // runner-up's levels towards the best one's, weighed by how much they
    // differ there: 1 all the way, 0 not at all.
    // Lossy coding can leave strokes half there, fitting both about as ill.
    double towards = 0;
    if (runnerUp >= 0) {
      const float* v = &samples[at[i]];
      const float* tb = cells[i]->Coverage(best);
      const float* ts = cells[i]->Coverage(runnerUp);
      double num = 0, den = 0;
      for (size_t k = 0; k < cells[i]->Pixels(); ++k) {
        const double w = tb[k] - ts[k];
        num += (v[k] - black - span * ts[k]) * w;
        den += span * w * w;
      }
      towards = den > 0 ? num / den : 0;
    }
    const double evidence = (second - e[best]) / noise;
    const double fit = e[best] / (noise * static_cast<double>(cells[i]->Pixels()));
    CellScore& score = scores[i];
    score.sure = best == score.glyph && score.best >= kReadScore && evidence >= kMinEvidence &&
                 fit <= kMaxFit && towards >= kMinStrokes;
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
