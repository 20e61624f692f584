// Reads a frame's numbers with a stamp's settled geometry: the whole picture
// under each scaler's kernel the stamp was refined for, and each field, and
// decides whether the frame shows one number or its fields two.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/check/cell_matcher.h"
#include "tools/check/frame_numbers.h"
#include "tools/check/grey_reader.h"
#include "tools/check/luma_view.h"
#include "tools/check/stamp_fit.h"
#include "tools/check/window_edges.h"

class SettledStampReader {
 public:
  // The geometries the stamp was found with, the best first. Fields are
  // read by area: a scaler's kernel works on the picture's rows, not on a
  // field's. content: where the picture's content ends, above any pad below
  // it (a crop through the block's rows cuts it there) and left of any pad
  // beside it.
  SettledStampReader(const std::vector<FoundStamp>& geometries, int width, int height,
                     const PictureEdges& content);
  // Remembers how often the fields agreed: material whose fields show two
  // frames does so in most frames.
  FrameNumbers Read(const LumaView& view);
  // Whether the block may be a taller one that the picture's top or bottom
  // edge cut: its frames are read only where the whole block explains them
  // better, or not at all.
  bool RowsMayBeCut() const { return judgedCut_ || cut_.has_value(); }

 private:
  std::vector<GreyReader> whole_;  // one for each kernel
  // The block of single stamp pixels among the geometries, if any, with its
  // cells: a frame it explains exactly (ExplainsExactly) is read as it reads
  // it or not at all.
  std::optional<GreyReader> sampled_;
  std::vector<CellMatcher> sampledCells_;
  GreyReader fields_[2];
  int64_t agree_ = 0, differ_ = 0;  // frames whose fields both read
  // The block when it may be a taller one cut by the picture's edge; a
  // frame the cut block explains as well is not read.
  std::optional<CutBlock> cut_;
  bool judgedCut_ = false;   // cut beyond doubt: no frame is read
  bool columnsCut_ = false;  // a cell lies past the side edge: no frame is read
  // The block's cells, and the cut blocks that may explain them instead,
  // when it may be a wider one cut by the picture's side edge.
  FoundStamp geometry_;
  std::vector<CellMatcher> cells_;
  std::vector<std::vector<CellMatcher>> cutAcross_;
};
