#include "tools/check/cell_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unordered_map>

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

void Spans(const std::vector<double>& w, int pixels, int count, std::vector<Span>* spans) {
  spans->assign(static_cast<size_t>(pixels), Span{0, 0});
  for (int p = 0; p < pixels; ++p) {
    int first = count, last = 0;
    for (int c = 0; c < count; ++c) {
      if (w[p * count + c] != 0) {
        first = std::min(first, c);
        last = c + 1;
      }
    }
    if (first < last) (*spans)[p] = {first, last};
  }
}

// The glyphs' rows, each distinct one once: many are alike, and rendering
// each only once leaves every sum as it would be.
struct GlyphRows {
  std::vector<const float*> distinct;
  int of[kGlyphs][kStampCellRows];      // which distinct row each glyph row is
  bool blank[kGlyphs][kStampCellRows];  // all black: adds nothing
  // Per range of rows [first, last): the first glyph whose rows there are
  // the same as each glyph's. A picture row that weighs only those rows is
  // the same for both.
  int sameAs[kStampCellRows + 1][kStampCellRows + 1][kGlyphs];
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
    for (int first = 0; first <= kStampCellRows; ++first) {
      for (int last = first; last <= kStampCellRows; ++last) {
        for (int g = 0; g < kGlyphs; ++g) {
          int h = 0;
          for (;; ++h) {
            bool same = true;
            for (int r = first; r < last && same; ++r) {
              same = t.blank[g][r] == t.blank[h][r] && (t.blank[g][r] || t.of[g][r] == t.of[h][r]);
            }
            if (same) break;
          }
          t.sameAs[first][last][g] = h;
        }
      }
    }
    return t;
  }();
  return rows;
}

// The mean of each of four glyphs' pixels (pixels apart from one glyph to
// the next, from rendered) and the length of what is left of them less it:
// each glyph's sums in their own order over the pixels, the four side by
// side.
void Moments(const double* rendered, size_t pixels, double* mean, double* norm) {
  const double* a = rendered;
  const double* b = a + pixels;
  const double* c = b + pixels;
  const double* d = c + pixels;
  double ma = 0, mb = 0, mc = 0, md = 0;
  for (size_t i = 0; i < pixels; ++i) {
    ma += a[i];
    mb += b[i];
    mc += c[i];
    md += d[i];
  }
  const double count = static_cast<double>(pixels);
  ma /= count;
  mb /= count;
  mc /= count;
  md /= count;
  double na = 0, nb = 0, nc = 0, nd = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const double va = a[i] - ma, vb = b[i] - mb, vc = c[i] - mc, vd = d[i] - md;
    na += va * va;
    nb += vb * vb;
    nc += vc * vc;
    nd += vd * vd;
  }
  mean[0] = ma;
  mean[1] = mb;
  mean[2] = mc;
  mean[3] = md;
  norm[0] = na;
  norm[1] = nb;
  norm[2] = nc;
  norm[3] = nd;
}

// to[i] += w * from[i] for count values, two at a time.
void AddScaled(double w, const double* from, int count, double* to) {
  typedef double TwoLanes __attribute__((vector_size(16)));
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    TwoLanes a, b;
    std::memcpy(&a, from + i, sizeof a);
    std::memcpy(&b, to + i, sizeof b);
    b += w * a;
    std::memcpy(to + i, &b, sizeof b);
  }
  for (; i < count; ++i) to[i] += w * from[i];
}

// Buffers the templates are worked out in, kept from one cell to the next.
struct RenderScratch {
  std::vector<double> rendered;  // per glyph, per pixel
  std::vector<double> across;    // per distinct glyph row, per picture column
  std::vector<Span> spanX, spanY;
};

RenderScratch& Scratch() {
  thread_local RenderScratch scratch;
  return scratch;
}

}  // namespace

namespace {

// splitmix64's finaliser over each word in turn: every bit of every word
// reaches every bit of the hash.
class Mixer {
 public:
  void Add(uint64_t v) {
    h_ += v + 0x9e3779b97f4a7c15ull;
    h_ = (h_ ^ (h_ >> 30)) * 0xbf58476d1ce4e5b9ull;
    h_ = (h_ ^ (h_ >> 27)) * 0x94d049bb133111ebull;
    h_ ^= h_ >> 31;
  }
  size_t Value() const { return static_cast<size_t>(h_); }

 private:
  uint64_t h_ = 0;
};

// Rendered cells by a key, bounded in bytes (the keys' own included); the
// oldest go first.
template <typename Key, typename Hash, typename Value>
class BoundedCells {
 public:
  explicit BoundedCells(size_t maxBytes) : maxBytes_(maxBytes) {}
  Value Find(const Key& key) const {
    const auto at = map_.find(key);
    return at == map_.end() ? nullptr : at->second.value;
  }
  void Keep(const Key& key, const Value& value, size_t bytes) {
    const auto [at, added] = map_.emplace(key, Entry{value, bytes});
    if (!added) return;
    bytes_ += bytes;
    // The map's own key: elements stay in place while the map grows.
    order_.push_back(&at->first);
    while (bytes_ > maxBytes_ && !order_.empty()) {
      const auto oldest = map_.find(*order_.front());
      order_.pop_front();
      bytes_ -= oldest->second.bytes;
      map_.erase(oldest);
    }
  }
  void Clear() {
    map_ = {};
    order_ = {};
    bytes_ = 0;
  }

 private:
  struct Entry {
    Value value;
    size_t bytes;
  };
  size_t maxBytes_;
  std::unordered_map<Key, Entry, Hash> map_;
  std::deque<const Key*> order_;
  size_t bytes_ = 0;
};

}  // namespace

// The cells rendered lately, found two ways: by the exact place, scale,
// kernel and picture size they were made for, and, where that misses, by
// the weights the kernel gives the cell's pixels, which a cell a whole
// number of pixels away often shares. The same weights make the same glyphs,
// bit for bit.
class RenderedCells {
 public:
  struct Key {
    uint64_t place[4];  // left, top, scaleX, scaleY as bits
    int width, height, kernel;
    bool operator==(const Key& o) const {
      return std::memcmp(place, o.place, sizeof place) == 0 && width == o.width &&
             height == o.height && kernel == o.kernel;
    }
  };
  // The cell's columns and rows, then its weights across and down, as bits;
  // hashed once, when made: a key has hundreds of words, and is looked up
  // and kept in turn.
  struct WeightKey {
    std::vector<uint64_t> words;
    size_t hash = 0;
    bool operator==(const WeightKey& o) const { return hash == o.hash && words == o.words; }
  };
  using Glyphs = std::shared_ptr<const CellMatcher::Glyphs>;

  static Key KeyOf(double left, double top, double scaleX, double scaleY, int width, int height,
                   StampKernel kernel) {
    Key k{};
    const double place[4] = {left, top, scaleX, scaleY};
    std::memcpy(k.place, place, sizeof place);
    k.width = width;
    k.height = height;
    k.kernel = static_cast<int>(kernel);
    return k;
  }
  static WeightKey KeyOf(int columns, int rows, const std::vector<double>& wx,
                         const std::vector<double>& wy) {
    WeightKey k;
    std::vector<uint64_t>& w = k.words;
    w.resize(2 + wx.size() + wy.size());
    w[0] = static_cast<uint64_t>(columns);
    w[1] = static_cast<uint64_t>(rows);
    if (!wx.empty()) std::memcpy(&w[2], wx.data(), wx.size() * sizeof(double));
    if (!wy.empty()) std::memcpy(&w[2 + wx.size()], wy.data(), wy.size() * sizeof(double));
    // Each word folded in with one multiply, in four lanes that do not wait
    // on each other; the lanes mixed once.
    uint64_t lanes[4] = {};
    size_t i = 0;
    for (; i + 4 <= w.size(); i += 4) {
      for (int j = 0; j < 4; ++j) lanes[j] = (lanes[j] ^ w[i + j] ^ (w[i + j] >> 29)) * kFold;
    }
    for (; i < w.size(); ++i) lanes[0] = (lanes[0] ^ w[i] ^ (w[i] >> 29)) * kFold;
    Mixer h;
    for (const uint64_t lane : lanes) h.Add(lane);
    k.hash = h.Value();
    return k;
  }
  static RenderedCells& OnThisThread() {
    thread_local RenderedCells cells;
    return cells;
  }
  Glyphs Find(const Key& key) const { return byPlace_.Find(key); }
  Glyphs Find(const WeightKey& key) const { return byWeights_.Find(key); }
  void Keep(const Key& key, const Glyphs& glyphs) {
    byPlace_.Keep(key, glyphs, sizeof key + Bytes(*glyphs));
  }
  void Keep(const WeightKey& key, const Glyphs& glyphs) {
    byWeights_.Keep(key, glyphs, key.words.size() * sizeof(uint64_t) + Bytes(*glyphs));
  }
  void Clear() {
    byPlace_.Clear();
    byWeights_.Clear();
  }

 private:
  // Enough for the cells a search of a large picture comes back to.
  static constexpr size_t kMaxBytes = size_t{8} << 20;
  static constexpr uint64_t kFold = 0x9fb21c651e98df25ull;
  struct Hash {
    size_t operator()(const Key& k) const {
      // Places differ in a double's high bits only: each word is mixed in.
      Mixer h;
      for (const uint64_t v : k.place) h.Add(v);
      h.Add(static_cast<uint64_t>(k.width) << 32 | static_cast<uint32_t>(k.height));
      h.Add(static_cast<uint64_t>(k.kernel));
      return h.Value();
    }
    size_t operator()(const WeightKey& k) const { return k.hash; }
  };
  static size_t Bytes(const CellMatcher::Glyphs& g) { return sizeof g + g.size * sizeof(float); }

  BoundedCells<Key, Hash, Glyphs> byPlace_{kMaxBytes};
  BoundedCells<WeightKey, Hash, Glyphs> byWeights_{kMaxBytes};
};

void CellMatcher::ForgetShared() {
  RenderedCells::OnThisThread().Clear();
#ifdef __GLIBC__
  // The heap the cells took is given back: a check that runs for days
  // keeps only what reading needs resident.
  malloc_trim(0);
#endif
}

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
  left_ = left;
  top_ = top;
  scaleX_ = scaleX;
  scaleY_ = scaleY;
  kernel_ = kernel;
  // A stamp at the picture's bottom: a scaler repeats its last row below.
  atBottom_ = std::fabs(top + cellHeight - height) < 0.5;
  RenderedCells& shared = RenderedCells::OnThisThread();
  const RenderedCells::Key key =
      RenderedCells::KeyOf(left, top, scaleX, scaleY, width, height, kernel);
  glyphs_ = shared.Find(key);
  if (!glyphs_) {
    const std::vector<double> wx = WeightsAcross();
    const std::vector<double> wy = WeightsDown();
    const RenderedCells::WeightKey alike = RenderedCells::KeyOf(columns_, rows_, wx, wy);
    glyphs_ = shared.Find(alike);
    if (!glyphs_) {
      glyphs_ = Normalized(Render(wx, wy));
      if (!glyphs_) return;
      shared.Keep(alike, glyphs_);
    }
    shared.Keep(key, glyphs_);
  }
  valid_ = true;
}

std::shared_ptr<const CellMatcher::Glyphs> CellMatcher::Normalized(
    const std::vector<double>& rendered) const {
  const size_t pixels = Pixels();
  auto glyphs = std::make_shared<Glyphs>();
  double mean[kGlyphs], norm[kGlyphs];
  static_assert(kGlyphs == 11);
  Moments(&rendered[0], pixels, &mean[0], &norm[0]);
  Moments(&rendered[4 * pixels], pixels, &mean[4], &norm[4]);
  // Glyph 7 twice, alike.
  Moments(&rendered[7 * pixels], pixels, &mean[7], &norm[7]);
  double unit[kGlyphs];
  // A glyph the scaler shows as one level here (a nearest-neighbour scaler
  // taking no row of a minus's bar) correlates with nothing: its template is
  // zero and it is never read, while the other glyphs still are.
  int shown = 0;
  for (int g = 0; g < kGlyphs; ++g) {
    norm[g] = std::sqrt(norm[g]);
    const bool flat = !(norm[g] > 0);
    shown += !flat;
    glyphs->norms[g] = flat ? 1.0f : static_cast<float>(norm[g]);
    unit[g] = flat ? 0 : 1 / norm[g];
  }
  if (shown < kGlyphs - 1) return nullptr;
  // A pixel's glyphs side by side: the correlation takes them together.
  glyphs->size = pixels * kGlyphLanes;
  glyphs->templates.reset(new float[glyphs->size]);
  float* t = glyphs->templates.get();
  // A pixel's lanes written together, in the order they are stored.
  const double* from = rendered.data();
  for (size_t i = 0; i < pixels; ++i) {
    float* lanes = &t[i * kGlyphLanes];
    for (int g = 0; g < kGlyphs; ++g) {
      lanes[g] = static_cast<float>((from[g * pixels + i] - mean[g]) * unit[g]);
    }
    std::fill(lanes + kGlyphs, lanes + kGlyphLanes, 0.0f);
  }
  return glyphs;
}

std::vector<double> CellMatcher::WeightsAcross() const {
  return StampWeights(kernel_, left_, scaleX_, x0_, columns_, kStampCellColumns).w;
}

std::vector<double> CellMatcher::WeightsDown() const {
  return StampWeights(kernel_, top_, scaleY_, y0_, rows_, kStampCellRows, atBottom_).w;
}

const std::vector<double>& CellMatcher::Render(const std::vector<double>& wx,
                                               const std::vector<double>& wy) const {
  const size_t pixels = Pixels();
  RenderScratch& scratch = Scratch();
  std::vector<double>& out = scratch.rendered;
  // Every value is written below.
  out.resize(pixels * kGlyphs);
  // Each pixel weighs few of the stamp's columns and rows: only those are
  // summed (a zero weight adds nothing).
  Spans(wx, columns_, kStampCellColumns, &scratch.spanX);
  Spans(wy, rows_, kStampCellRows, &scratch.spanY);
  const std::vector<Span>& spanX = scratch.spanX;
  const std::vector<Span>& spanY = scratch.spanY;
  const GlyphRows& rows = DistinctRows();
  std::vector<double>& across = scratch.across;
  across.resize(rows.distinct.size() * columns_);
  for (size_t k = 0; k < rows.distinct.size(); ++k) {
    const float* row = rows.distinct[k];
    for (int px = 0; px < columns_; ++px) {
      double sum = 0;
      // A glyph pixel is 1 or 0: a 0 adds nothing (the sum is never -0).
      for (int c = spanX[px].first; c < spanX[px].last; ++c) {
        sum += wx[px * kStampCellColumns + c] * row[c];
      }
      across[k * columns_ + px] = sum;
    }
  }
  // A whole picture row at a time, each pixel's terms in the same order; a
  // glyph whose rows there are another's takes that one's picture row.
  for (int py = 0; py < rows_; ++py) {
    const Span span = spanY[py];
    const int* sameAs = rows.sameAs[span.first][span.last];
    for (int g = 0; g < kGlyphs; ++g) {
      double* to = &out[g * pixels + py * columns_];
      if (sameAs[g] != g) {
        const double* from = &out[sameAs[g] * pixels + py * columns_];
        std::copy(from, from + columns_, to);
        continue;
      }
      // The first row's terms are added to zero as the others are to the
      // sum: the same bits as a row cleared first.
      bool first = true;
      for (int r = span.first; r < span.last; ++r) {
        if (rows.blank[g][r]) continue;
        const double w = wy[py * kStampCellRows + r];
        const double* from = &across[rows.of[g][r] * columns_];
        if (first) {
          for (int px = 0; px < columns_; ++px) to[px] = 0.0 + w * from[px];
          first = false;
        } else {
          AddScaled(w, from, columns_, to);
        }
      }
      if (first) std::fill(to, to + columns_, 0.0);
    }
  }
  return out;
}

const float* CellMatcher::Coverage(int g) const {
  // Only the cell past a stamp's end is asked for it: it is made then.
  if (!coverage_) {
    const std::vector<double>& rendered = Render(WeightsAcross(), WeightsDown());
    coverage_ = std::make_shared<const std::vector<float>>(rendered.begin(), rendered.end());
  }
  return &(*coverage_)[g * Pixels()];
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
  // Four glyphs' sums at a time, each in its own order over the pixels.
  typedef float FourLanes __attribute__((vector_size(16)));
  static_assert(kGlyphLanes == 12);
  FourLanes first = {}, second = {}, third = {};
  for (size_t i = 0; i < pixels; ++i) {
    const float d = v[i] - mean;
    energy += d * d;
    FourLanes t[3];
    std::memcpy(t, &glyphs_->templates[i * kGlyphLanes], sizeof t);
    first += d * t[0];
    second += d * t[1];
    third += d * t[2];
  }
  float dots[kGlyphLanes];
  std::memcpy(dots, &first, sizeof first);
  std::memcpy(dots + 4, &second, sizeof second);
  std::memcpy(dots + 8, &third, sizeof third);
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
  score.contrast = dots[score.glyph] / glyphs_->norms[score.glyph];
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
  thread_local std::vector<float> v;
  v.resize(Pixels());
  Gather(view, v.data());
  return Correlate(v.data());
}
