#include "tools/check/settled_reader.h"

#include <algorithm>
#include <cmath>

#include "tools/check/stamp_fit.h"

namespace {

// How far a kernel's refined scale, across or down, may stray from the best
// geometry's and still be taken for the same block: a kernel that fits the
// scaler's pixels ill can stretch the block to where its glyphs read as
// others (an 0.40 x 0.40 block refined to 0.40 x 0.57 under a kernel
// that skips pixels read 0 as 9).
constexpr double kSameBlockScale = 0.1;

// Whether a kernel's geometry gives a reader beside the best one: one that
// describes the same block, and a kernel that only refines a settled block
// only when it is the best (it reads other scalers' blocks no better, and
// costs a reader in every frame).
bool ReadsBeside(const FoundStamp& best, const FoundStamp& g) {
  if (RefinesSettledOnly(g.kernel)) return false;
  // Single stamp pixels taken below half scale read beside a block another
  // kernel models best as other glyphs by their phase alone.
  if (SparselySampled(g)) return false;
  return std::fabs(g.scaleX / best.scaleX - 1) <= kSameBlockScale &&
         std::fabs(g.scaleY / best.scaleY - 1) <= kSameBlockScale;
}

// The geometry refined for the area kernel, or else the first with that
// kernel.
FoundStamp AreaGeometry(const std::vector<FoundStamp>& geometries) {
  for (const FoundStamp& g : geometries) {
    if (g.kernel == StampKernel::kBox) return g;
  }
  FoundStamp g = geometries[0];
  g.kernel = StampKernel::kBox;
  return g;
}

// Whether more of a block's rows lie outside the picture than a scaler the
// reader does not model leaves past its edge (a row or two): a crop through
// the stamp's rows, where a block of small cells fits the parts of glyphs
// left and reads them as other numbers.
bool RowsPastEdge(const FoundStamp& g, int height) {
  constexpr double kMostRowsOut = 2.25;  // stamp rows
  const double out = std::max(0.0, -g.top) + std::max(0.0, g.Bottom() - height);
  return out > kMostRowsOut * g.scaleY;
}

// Whether a block squashed down stands at the picture's left edge: upright
// and left-aligned from its first column, or in the mirror image
// right-aligned to its last. Where a crop took a left-aligned stamp's
// leading cell, a block squashed down, however little, fits the lower rows
// of what is left of its glyphs and the picture after them (a crop of 14
// columns through a 2-digit stamp, then x264, read 5 as 71 at 0.47 x 0.36).
bool SquashedAtLeftEdge(const FoundStamp& g, int width) {
  if (!SquashedDown(g)) return false;
  return g.mirrored ? g.right && width - g.Right() < g.scaleX : !g.right && g.left < g.scaleX;
}

}  // namespace

SettledStampReader::SettledStampReader(const std::vector<FoundStamp>& geometries, int width,
                                       int height, const PictureEdges& content)
    : fields_{GreyReader(AreaGeometry(geometries).InField(0), width, (height + 1) / 2),
              GreyReader(AreaGeometry(geometries).InField(1), width, height / 2)} {
  // A block squashed down far may have settled on the lower rows of a
  // larger stamp's glyphs, which it reads as other glyphs; a busy picture
  // beside a stamp shows strokes as well, so only such a block, or one
  // squashed down at the left edge, is judged so (and the reading of a stamp
  // at one scale costs no more).
  const bool watch = SquashedLikeAPart(geometries[0]) || SquashedAtLeftEdge(geometries[0], width);
  whole_.emplace_back(geometries[0], width, height);
  if (watch) whole_.back().WatchForLargerStamp(geometries[0], width, height);
  for (size_t i = 1; i < geometries.size(); ++i) {
    if (ReadsBeside(geometries[0], geometries[i])) {
      whole_.emplace_back(geometries[i], width, height);
      if (watch) whole_.back().WatchForLargerStamp(geometries[i], width, height);
    }
  }
  for (int p = 0; watch && p < 2; ++p) {
    fields_[p].WatchForLargerStamp(AreaGeometry(geometries).InField(p), width,
                                   p == 0 ? (height + 1) / 2 : height / 2);
  }
  // Rows are cut where the content ends: a pad after a crop is no stamp.
  const int cutAt = std::clamp(content.bottom, 1, height);
  if (MayBeCut(geometries[0], cutAt)) cut_.emplace(geometries[0], width, cutAt);
  geometry_ = geometries[0];
  const auto sampled = std::find_if(geometries.begin(), geometries.end(), SparselySampled);
  if (sampled != geometries.end()) {
    sampled_.emplace(*sampled, width, height);
    sampledCells_ = CellsOf(*sampled, width, height);
  }
  judgedCut_ = RowsCut(geometries[0], cutAt) || RowsPastEdge(geometries[0], cutAt);
  // A right-aligned block of single stamp pixels reaching past where the
  // content ends into a pad beside it takes the pad's edge for a glyph's
  // stroke (a stamp at 0.3 after a pad read 00 as 11): its frames are not
  // read. (An averaging scaler's faint last column may pass for the pad's.)
  const FoundStamp& best = geometries[0];
  judgedCut_ =
      judgedCut_ || (SparselySampled(best) && best.right && !best.mirrored &&
                     content.right < width && ColumnsCut(best, std::max(content.right, 1)));
  // A cell too far past the right edge to be matched leaves every frame
  // unread, however whole its glyph (a crop through the last cell's black
  // columns): such frames are counted as cut too.
  columnsCut_ = ColumnsCut(geometries[0], width) || whole_.front().CellPastRightEdge();
  cutAcross_ = CutAcross(geometries[0], width, height);
  if (!cutAcross_.empty()) cells_ = CellsOf(geometries[0], width, height);
}

FrameNumbers SettledStampReader::Read(const LumaView& view) {
  FrameNumbers result;
  // A frame that a cut block explains as well is not read.
  if (judgedCut_ || (cut_ && cut_->ExplainsAsWell(view))) return result;
  if (columnsCut_) {
    result.cellCut = true;
    return result;
  }
  if (CutAcrossExplainsAsWell(view, geometry_, cells_, cutAcross_)) {
    result.cellCut = true;
    return result;
  }
  // A picture that copies the block's single stamp pixels shows no more
  // than its glyphs as sampled: where they look alike, no other kernel nor
  // a field tells them apart, fitting the picture less well (after a pad
  // of 17 rows, neighbor at 0.3, a bilinear block read 0 as 99), and where
  // they read, another number is a misreading.
  std::optional<int64_t> sampled;
  if (sampled_ && ExplainsExactly(sampledCells_, view)) {
    const StampReading reading = sampled_->Read(view);
    if (!reading.readable) return result;
    sampled = reading.number;
  }
  // The picture read beyond doubt under some scaler's kernel, and under
  // none to another number.
  StampReading whole;
  for (const GreyReader& reader : whole_) {
    const StampReading reading = reader.Read(view);
    // What is left of a cut cell may read as another glyph, in the fields
    // too.
    if (reading.cellCut) {
      result.cellCut = true;
      return result;
    }
    // Parts of a larger stamp's glyphs, in the fields too.
    if (reading.insideLarger) return result;
    if (!reading.readable) continue;
    if (whole.readable && whole.number != reading.number) {
      whole.readable = false;
      break;
    }
    whole = reading;
  }
  StampReading field[2];
  for (int p = 0; p < 2; ++p) {
    field[p] = fields_[p].Read(view.Field(p));
    if (field[p].insideLarger) return result;
  }
  const bool fieldsRead = field[0].readable && field[1].readable;
  const bool fieldsDiffer = fieldsRead && field[0].number != field[1].number;
  // Fields of two frames show neighbouring numbers; fields that read
  // further apart are misread (a frame blending two numbers can look like a
  // third in one field's rows).
  const bool neighbours = fieldsDiffer && (field[0].number - field[1].number == 1 ||
                                           field[1].number - field[0].number == 1);
  if (fieldsRead) ++(fieldsDiffer ? differ_ : agree_);
  // Material whose fields show two frames does so in most frames; in
  // other material fields that differ mean one of them is misread.
  const bool interlaced = differ_ >= 2 && differ_ > agree_;
  if (fieldsDiffer) {
    // A whole picture that does not read while each field does is combed,
    // unless the fields agreed before: then one of them is misread.
    if (neighbours && (interlaced || (!whole.readable && agree_ == 0))) {
      result.kind = FrameNumbers::Kind::kFields;
      result.number = field[0].number;
      result.bottom = field[1].number;
    }
  } else if (whole.readable) {
    result.kind = FrameNumbers::Kind::kNumber;
    result.number = whole.number;
  } else if (fieldsRead) {
    result.kind = FrameNumbers::Kind::kNumber;
    result.number = field[0].number;
  }
  if (sampled && (result.kind != FrameNumbers::Kind::kNumber || result.number != *sampled)) {
    return FrameNumbers{};
  }
  return result;
}
