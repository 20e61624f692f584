/*
 * Works out how one cell's pixels, as the matcher sees them, mix the glyphs of the cell before,
 * the cell itself and the cell after, the stamp as a whole, and picture pixels outside the stamp.
 * Weights from SurroundWeights map each picture pixel to source positions in stamp pixels.
 * Positions inside the stamp add glyph strokes from a cached table. Positions outside become
 * probes at picture pixels.
 */
#include "tools/check/cell_surround.h"

#include <algorithm>
#include <cmath>

#include "tools/check/glyph_pixels.h"
#include "tools/check/scaler_model.h"

namespace {

// A glyph's share of a pixel below this is none: the slot does not reach it.
constexpr double kNoShare = 1e-6;

// Every glyph's pixel side by side for each place in a cell, as GlyphAt
// gives it.
struct Strokes {
  // Glyph index is innermost, so adding every glyph's stroke for one stamp pixel reads one
  // contiguous run.
  double at[kStampCellRows][kStampCellColumns][kGlyphs];
};

const Strokes& StrokesOf() {
  // Built on the first call and shared by every later one; the language initializes a
  // function-local static once, even across threads.
  static const Strokes strokes = [] {
    Strokes s{};
    for (int r = 0; r < kStampCellRows; ++r) {
      for (int c = 0; c < kStampCellColumns; ++c) {
        for (int g = 0; g < kGlyphs; ++g) s.at[r][c][g] = GlyphAt(g, c, r);
      }
    }
    return s;
  }();
  return strokes;
}

// The source pixels [first, last) of nonzero weight in a picture pixel.
struct Reach {
  int first, last;
};

std::vector<Reach> NonZero(const AxisWeights& a, int pixels) {
  // A pixel with no nonzero weight keeps the empty reach {lo, lo}, so loops over it run zero
  // times.
  std::vector<Reach> reach(static_cast<size_t>(pixels), Reach{a.lo, a.lo});
  for (int p = 0; p < pixels; ++p) {
    const double* w = a.Of(p);
    for (int c = a.lo; c < a.hi; ++c) {
      if (w[c - a.lo] == 0) continue;
      // first == last holds only until the first nonzero weight; after that last is always past
      // first.
      if (reach[p].first == reach[p].last) reach[p].first = c;
      reach[p].last = c + 1;
    }
  }
  return reach;
}

}  // namespace

CellSurround SurroundOf(const FoundStamp& g, int index, const CellMatcher& matcher, int width,
                        int height) {
  CellSurround s;
  const int columns = matcher.Columns(), rows = matcher.Rows();
  const size_t pixels = matcher.Pixels();
  const int count = g.cells * kStampCellColumns;
  const AxisWeights wx =
      SurroundWeights(g.kernel, g.left, g.scaleX, matcher.Left(), columns, count, width);
  const AxisWeights wy =
      SurroundWeights(g.kernel, g.top, g.scaleY, matcher.Top(), rows, kStampCellRows, height);
  // cover is stored plane by plane: entry (slot * kGlyphs + glyph) * pixels + p.
  s.cover.assign(3 * kGlyphs * pixels, 0.0f);
  s.stamp.assign(pixels, 0.0f);
  s.probeStart.assign(pixels + 1, 0);
  for (int slot = 0; slot < 3; ++slot) {
    // Starting with first past last keeps Reaches false until some pixel gets a share above
    // kNoShare.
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
  // E.g. left 100.0 and reachX 2.0 give floor(97.5) = column 97; Right() 200.0 gives ceil(201.5) =
  // 202.
  const int leftX = clampTo(std::floor(g.left - reachX - 0.5), width);
  const int rightX = clampTo(std::ceil(g.Right() + reachX - 0.5), width);
  const int aboveY = clampTo(std::floor(g.top - reachY - 0.5), height);
  const int belowY = clampTo(std::ceil(g.Bottom() + reachY - 0.5), height);
  // probeTop starts at height, and probeBottom and probeRight at -1, so the first probe sets all
  // three.
  s.probeTop = height;
  std::vector<double> cover(3 * kGlyphs);
  std::vector<CellSurround::Probe> probes;
  // Each picture pixel weighs few source pixels: the others (weight 0) are
  // not visited.
  const std::vector<Reach> weighsX = NonZero(wx, columns);
  const std::vector<Reach> weighsY = NonZero(wy, rows);
  const Strokes& strokes = StrokesOf();
  for (int py = 0; py < rows; ++py) {
    const double* ry = wy.Of(py);
    for (int px = 0; px < columns; ++px) {
      const double* rx = wx.Of(px);
      const size_t p = static_cast<size_t>(py) * columns + px;
      // One scratch buffer serves every pixel; it is zeroed here so shares do not carry over.
      std::fill(cover.begin(), cover.end(), 0.0);
      double stamp = 0;
      probes.clear();
      for (int r = weighsY[py].first; r < weighsY[py].last; ++r) {
        // A zero row weight makes every product in the row zero.
        if (ry[r - wy.lo] == 0) continue;
        for (int c = weighsX[px].first; c < weighsX[px].last; ++c) {
          const double w = ry[r - wy.lo] * rx[c - wx.lo];
          if (w == 0) continue;
          // Positions inside the stamp count toward its share whatever cell they lie in, but only
          // cells index-1 to index+1 add glyphs.
          if (r >= 0 && r < kStampCellRows && c >= 0 && c < count) {
            stamp += w;
            // With index 3, cell 2 gives slot 0, cell 4 slot 2, and cell 5 slot 3, which is
            // dropped.
            const int slot = c / kStampCellColumns - index + 1;
            if (slot < 0 || slot > 2) continue;
            const double* lit = strokes.at[r][c % kStampCellColumns];
            double* to = &cover[slot * kGlyphs];
            for (int glyph = 0; glyph < kGlyphs; ++glyph) to[glyph] += w * lit[glyph];
            continue;
          }
          // A position beside the stamp reads leftX or rightX; one within its columns reads the
          // picture column under that stamp pixel's centre. Rows work the same way.
          const int x = c < 0        ? leftX
                        : c >= count ? rightX
                                     : clampTo(std::floor(g.left + (c + 0.5) * g.scaleX), width);
          const int y = r < 0 ? aboveY
                        : r >= kStampCellRows
                            ? belowY
                            : clampTo(std::floor(g.top + (r + 0.5) * g.scaleY), height);
          // Several outside positions can land on one picture pixel, e.g. every c < 0 with the
          // same row; their weights are summed into one probe.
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
          any = any || std::fabs(v) > kNoShare;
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
      // Written after each pixel in row-major order, so probeStart never decreases and
      // probeStart[pixels] is the total.
      s.probeStart[p + 1] = static_cast<uint32_t>(s.probes.size());
    }
  }
  return s;
}
