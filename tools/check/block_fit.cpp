/*
 * Explains a stamp's cells together as black level times the stamp's share of each pixel plus
 * white-minus-black times the glyphs' white cover, after the picture around the stamp is taken
 * away. The calls run in order: Sample gathers pixels and sets the offsets in at_,
 * SubtractSurround fills fitted, StartFrom sets glyphs and covered, and Settle alternates
 * FitLevels with glyph choices that keep covered and residual current. Noise, JudgeCells,
 * JudgeBeyond and ShowsStrokes then read the settled glyph_, black_, span_ and residual. All
 * buffers live in the shared Scratch, indexed through at_.
 */
#include "tools/check/block_fit.h"

#include <algorithm>
#include <cmath>

namespace {

// Reading: with the block's black and white levels, the glyph that fits a
// cell must leave this many times the block's noise less error than the
// next best one, and fit the cell about as well as the block's cells fit on
// average. The noise is taken as at least kMinNoise levels.
constexpr float kMinEvidence = 16.0f;
// fit is a cell's own squared error per pixel over the noise, so a cell may be left with at most
// three times the block's noise per pixel.
constexpr float kMaxFit = 3.0f;
constexpr float kMinNoise = 2.0f;
// The least correlation of a cell read.
constexpr float kReadScore = 0.6f;
// Where the best glyph and the next differ, the pixels must be at least this
// share of the way from the next one's levels to the best one's. Lossy
// coding can leave strokes half there, fitting both about as ill.
constexpr double kMinStrokes = 0.6;
// Rounds of choosing glyphs and levels in turn.
constexpr int kRounds = 4;
// The levels are not determined when the fit's determinant is this small a
// share of what it would be with unrelated shares.
constexpr double kLevelsDegenerate = 1e-9;

}  // namespace

// Only references are kept, so cells, surround and scratch must outlive this object; surround
// needs an entry for each of the n_ cells.
BlockFit::BlockFit(const std::vector<CellMatcher>& cells, const std::vector<CellSurround>& surround,
                   Scratch* scratch)
    : cells_(cells), surround_(surround), scratch_(*scratch), n_(cells.size()) {}

bool BlockFit::Sample(const std::vector<const CellMatcher*>& matchers, const LumaView& view,
                      std::vector<CellScore>* scores) {
  std::vector<float>& samples = scratch_.samples;
  samples.clear();
  for (size_t i = 0; i < matchers.size(); ++i) {
    // at_ has kMaxStampCells + 1 entries, so matchers may hold at most one more than the stamp's
    // largest cell count.
    at_[i] = samples.size();
    samples.resize(samples.size() + matchers[i]->Pixels());
  }
  // Three stamp cells of 40 pixels and one cell past them give at_ = 0, 40, 80, 120 and
  // stampPixels_ = 120; with no cell past, every sample is the stamp's.
  stampPixels_ = matchers.size() > n_ ? at_[n_] : samples.size();
  for (size_t i = 0; i < matchers.size(); ++i) {
    matchers[i]->Gather(view, &samples[at_[i]]);
    (*scores)[i] = matchers[i]->Correlate(&samples[at_[i]]);
    // Only a stamp cell without a glyph fails, and the scores after it stay as they were; cells
    // past the stamp may correlate with none.
    if ((*scores)[i].glyph < 0 && i < n_) return false;
  }
  return true;
}

void BlockFit::SubtractSurround(const LumaView& view) {
  const std::vector<float>& samples = scratch_.samples;
  std::vector<float>& fitted = scratch_.fitted;
  fitted.resize(stampPixels_);
  for (size_t i = 0; i < n_; ++i) {
    const CellSurround& s = surround_[i];
    for (size_t p = 0; p < cells_[i].Pixels(); ++p) {
      float outside = 0;
      // probeStart holds Pixels() + 1 entries: pixel p's probes run from probeStart[p] to
      // probeStart[p + 1].
      for (uint32_t k = s.probeStart[p]; k < s.probeStart[p + 1]; ++k) {
        outside += s.probes[k].share * static_cast<float>(view.At(s.probes[k].x, s.probes[k].y));
      }
      fitted[at_[i] + p] = samples[at_[i] + p] - outside;
    }
  }
}

const float* BlockFit::CoverOf(size_t j, int slot, int g) const {
  // cover is laid out by slot, then glyph, then pixel, so slot 2 and glyph g start at (2 * kGlyphs
  // + g) * Pixels().
  return &surround_[j].cover[(static_cast<size_t>(slot) * kGlyphs + g) * cells_[j].Pixels()];
}

void BlockFit::StartFrom(const std::vector<CellScore>& scores) {
  for (size_t i = 0; i < n_; ++i) glyph_[i] = scores[i].glyph;
  std::vector<float>& covered = scratch_.covered;
  covered.assign(stampPixels_, 0.0f);
  for (size_t j = 0; j < n_; ++j) {
    for (int slot = 0; slot < 3; ++slot) {
      // Slot 0 is the cell to the left, 1 the cell itself, 2 the one to the right; for j = 0 and
      // slot 0 the size_t wraps to a huge value, which the i >= n_ test skips.
      const size_t i = j + slot - 1;
      if (i >= n_ || !surround_[j].Reaches(slot)) continue;
      const float* c = CoverOf(j, slot, glyph_[i]);
      for (size_t p = 0; p < cells_[j].Pixels(); ++p) covered[at_[j] + p] += c[p];
    }
  }
  scratch_.residual.resize(stampPixels_);
}

bool BlockFit::FitLevels() {
  const std::vector<float>& covered = scratch_.covered;
  const std::vector<float>& fitted = scratch_.fitted;
  double ss = 0, sc = 0, cc = 0, sy = 0, cy = 0;
  for (size_t j = 0; j < n_; ++j) {
    const float* stamp = surround_[j].stamp.data();
    for (size_t p = 0; p < cells_[j].Pixels(); ++p) {
      // Least squares for fitted ≈ black * stamp + span * covered; these sums are the two-unknown
      // normal equations.
      const double a = stamp[p], b = covered[at_[j] + p], y = fitted[at_[j] + p];
      ss += a * a;
      sc += a * b;
      cc += b * b;
      sy += a * y;
      cy += b * y;
    }
  }
  const double det = ss * cc - sc * sc;
  // Written negated so that a NaN determinant also fails; when ss or cc is zero, sc is zero too
  // and det is 0, which fails as well.
  if (!(det > kLevelsDegenerate * ss * cc)) return false;
  // Cramer's rule: black_ weighs the stamp share, span_ the white cover.
  black_ = (sy * cc - cy * sc) / det;
  span_ = (ss * cy - sc * sy) / det;
  return true;
}

void BlockFit::Residuals() {
  const std::vector<float>& covered = scratch_.covered;
  const std::vector<float>& fitted = scratch_.fitted;
  std::vector<float>& left = scratch_.residual;
  for (size_t j = 0; j < n_; ++j) {
    const float* stamp = surround_[j].stamp.data();
    for (size_t p = 0; p < cells_[j].Pixels(); ++p) {
      const size_t k = at_[j] + p;
      left[k] = static_cast<float>(fitted[k] - black_ * stamp[p] - span_ * covered[k]);
    }
  }
}

double BlockFit::Change(size_t i, int g) const {
  double delta = 0;
  const float s = static_cast<float>(span_);
  for (int slot = 0; slot < 3; ++slot) {
    // Inverse of StartFrom's i = j + slot - 1; slot 0 means cell i is the left neighbour of j = i
    // + 1.
    const size_t j = i + 1 - slot;  // the cell that sees cell i in this slot
    if (j >= n_ || !surround_[j].Reaches(slot)) continue;
    const CellMatcher& cell = cells_[j];
    const float* now = CoverOf(j, slot, glyph_[i]);
    const float* then = CoverOf(j, slot, g);
    const float* r = &scratch_.residual[at_[j]];
    const int columns = cell.Columns();
    for (int py = 0; py < cell.Rows(); ++py) {
      float sum = 0;
      for (int px = surround_[j].reachFirst[slot]; px < surround_[j].reachLast[slot]; ++px) {
        const int p = py * columns + px;
        const float d = s * (then[p] - now[p]);
        // The model moves by d, so the squared error changes by (r - d)² - r² = d(d - 2r); r = 3
        // and d = 2 give -8, from 9 to 1. Only columns reachFirst to reachLast can differ.
        sum += d * (d - 2 * r[p]);
      }
      delta += sum;
    }
  }
  return delta;
}

void BlockFit::Choose(size_t i, int g) {
  std::vector<float>& covered = scratch_.covered;
  std::vector<float>& left = scratch_.residual;
  for (int slot = 0; slot < 3; ++slot) {
    const size_t j = i + 1 - slot;
    if (j >= n_ || !surround_[j].Reaches(slot)) continue;
    const float* now = CoverOf(j, slot, glyph_[i]);
    const float* then = CoverOf(j, slot, g);
    for (size_t p = 0; p < cells_[j].Pixels(); ++p) {
      const float d = then[p] - now[p];
      covered[at_[j] + p] += d;
      // Updating covered and residual in place keeps the residual matching span_ without rerunning
      // Residuals, until the next FitLevels refits the levels.
      left[at_[j] + p] -= static_cast<float>(span_) * d;
    }
  }
  glyph_[i] = g;
}

double BlockFit::Towards(size_t i, int g) const {
  double dd = 0, rd = 0;
  const float s = static_cast<float>(span_);
  for (int slot = 0; slot < 3; ++slot) {
    const size_t j = i + 1 - slot;
    if (j >= n_ || !surround_[j].Reaches(slot)) continue;
    const float* now = CoverOf(j, slot, glyph_[i]);
    const float* then = CoverOf(j, slot, g);
    const float* r = &scratch_.residual[at_[j]];
    for (size_t p = 0; p < cells_[j].Pixels(); ++p) {
      const double d = s * (then[p] - now[p]);
      dd += d * d;
      rd += r[p] * d;
    }
  }
  // The residual projected onto the change: pixels matching the current glyph give r = 0 and 1,
  // pixels matching g give r = d and 0; glyphs that differ nowhere give 0.
  return dd > 0 ? 1 - rd / dd : 0;
}

bool BlockFit::Settle() {
  // Each glyph is chosen with its neighbours' in place.
  bool settled = false;
  for (int round = 0; round < kRounds && !settled; ++round) {
    if (!FitLevels()) return false;
    Residuals();
    settled = true;
    for (size_t i = 0; i < n_; ++i) {
      int best = glyph_[i];
      // A change of 0 to start means only a glyph that lowers the error replaces the current one.
      double bestChange = 0;
      least_[i] = -1;
      for (int g = 0; g < kGlyphs; ++g) {
        if (g == glyph_[i]) continue;
        const double d = Change(i, g);
        // least_ keeps the smallest change over every other glyph, even a positive one; it is the
        // cell's evidence and runnerUp_ its glyph.
        if (least_[i] < 0 || d < least_[i]) {
          least_[i] = d;
          runnerUp_[i] = g;
        }
        if (d < bestChange) {
          bestChange = d;
          best = g;
        }
      }
      if (best != glyph_[i]) {
        // The residual is updated at once, so later cells in the same round are chosen with this
        // glyph in place.
        Choose(i, best);
        settled = false;
      }
    }
  }
  // Still false after kRounds rounds if the last round changed a glyph.
  return settled;
}

double BlockFit::Noise() const {
  const std::vector<float>& left = scratch_.residual;
  double residual = 0;
  for (size_t k = 0; k < stampPixels_; ++k) residual += double{left[k]} * left[k];
  const double count = static_cast<double>(stampPixels_);
  // Two levels were fitted, hence count - 2; the floor is kMinNoise squared, 4.
  return std::max(residual / std::max(1.0, count - 2), double{kMinNoise * kMinNoise});
}

void BlockFit::JudgeCells(double noise, std::vector<CellScore>* scores) const {
  const std::vector<float>& left = scratch_.residual;
  for (size_t i = 0; i < n_; ++i) {
    double own = 0;
    for (size_t p = 0; p < cells_[i].Pixels(); ++p)
      own += double{left[at_[i] + p]} * left[at_[i] + p];
    const double evidence = least_[i] / noise;
    const double fit = own / (noise * static_cast<double>(cells_[i].Pixels()));
    CellScore& score = (*scores)[i];
    // A cell is sure only when the settled glyph agrees with the one it correlated best with;
    // score.glyph is then overwritten with the settled one.
    score.sure = score.glyph == glyph_[i] && score.best >= kReadScore && evidence >= kMinEvidence &&
                 fit <= kMaxFit && Towards(i, runnerUp_[i]) >= kMinStrokes;
    score.glyph = glyph_[i];
    score.evidence = static_cast<float>(evidence);
    score.fit = static_cast<float>(fit);
  }
}

bool BlockFit::ShowsStrokes(const CellMatcher& cell, const LumaView& view, double noise) const {
  if (!cell.Fits(view)) return false;
  // A per-thread buffer reused across calls, leaving scratch_ untouched.
  thread_local std::vector<float> v;
  v.resize(cell.Pixels());
  cell.Gather(view, v.data());
  double blank = 0;
  for (const float p : v) blank += (p - black_) * (p - black_);
  // blank is the error of a cell at the black level alone, so best never exceeds it.
  double best = blank;
  for (int g = 0; g < kGlyphs; ++g) {
    const float* t = cell.Coverage(g);
    double sse = 0;
    for (size_t k = 0; k < v.size(); ++k) {
      const double d = v[k] - black_ - span_ * t[k];
      sse += d * d;
    }
    best = std::min(best, sse);
  }
  const double fit = best / (noise * static_cast<double>(v.size()));
  return fit <= kMaxFit && (blank - best) / noise >= kMinEvidence;
}

void BlockFit::JudgeBeyond(const std::vector<const CellMatcher*>& matchers, double noise,
                           std::vector<CellScore>* scores) const {
  for (size_t i = n_; i < matchers.size(); ++i) {
    // Cells past the stamp are judged on raw samples, without the surround taken away or
    // neighbours' spill.
    const float* v = &scratch_.samples[at_[i]];
    float e[kGlyphs];
    for (int g = 0; g < kGlyphs; ++g) {
      const float* t = matchers[i]->Coverage(g);
      double sse = 0;
      for (size_t k = 0; k < matchers[i]->Pixels(); ++k) {
        const double d = v[k] - black_ - span_ * t[k];
        sse += d * d;
      }
      e[g] = static_cast<float>(sse);
    }
    int best = 0;
    for (int g = 1; g < kGlyphs; ++g) best = e[g] < e[best] ? g : best;
    float second = -1;
    for (int g = 0; g < kGlyphs; ++g) {
      // second stays -1 only when there is a single glyph.
      if (g != best && (second < 0 || e[g] < second)) second = e[g];
    }
    const double evidence = (second - e[best]) / noise;
    const double fit = e[best] / (noise * static_cast<double>(matchers[i]->Pixels()));
    CellScore& score = (*scores)[i];
    score.sure = best == score.glyph && score.best >= kReadScore && evidence >= kMinEvidence &&
                 fit <= kMaxFit;
  }
}
