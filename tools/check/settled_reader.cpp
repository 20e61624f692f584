#include "tools/check/settled_reader.h"

#include "tools/check/stamp_fit.h"

namespace {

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

}  // namespace

SettledStampReader::SettledStampReader(const std::vector<FoundStamp>& geometries, int width,
                                       int height)
    : fields_{GreyReader(AreaGeometry(geometries).InField(0), width, (height + 1) / 2),
              GreyReader(AreaGeometry(geometries).InField(1), width, height / 2)} {
  for (const FoundStamp& g : geometries) whole_.emplace_back(g, width, height);
  if (MayBeCut(geometries[0], height)) cut_.emplace(geometries[0], width, height);
  judgedCut_ = RowsCut(geometries[0], height);
}

FrameNumbers SettledStampReader::Read(const LumaView& view) {
  FrameNumbers result;
  // A frame that a cut block explains as well is not read.
  if (judgedCut_ || (cut_ && cut_->ExplainsAsWell(view))) return result;
  // The picture read beyond doubt under some scaler's kernel, and under
  // none to another number.
  StampReading whole;
  for (const GreyReader& reader : whole_) {
    const StampReading reading = reader.Read(view);
    if (!reading.readable) continue;
    if (whole.readable && whole.number != reading.number) {
      whole.readable = false;
      break;
    }
    whole = reading;
  }
  StampReading field[2];
  for (int p = 0; p < 2; ++p) field[p] = fields_[p].Read(view.Field(p));
  const bool fieldsRead = field[0].readable && field[1].readable;
  const bool fieldsDiffer = fieldsRead && field[0].number != field[1].number;
  if (fieldsRead) ++(fieldsDiffer ? differ_ : agree_);
  // Material whose fields show two frames does so in most frames; in
  // other material fields that differ mean one of them is misread.
  const bool interlaced = differ_ >= 2 && differ_ > agree_;
  if (fieldsDiffer) {
    // A whole picture that does not read while each field does is combed,
    // unless the fields agreed before: then one of them is misread.
    if (interlaced || (!whole.readable && agree_ == 0)) {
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
  return result;
}
