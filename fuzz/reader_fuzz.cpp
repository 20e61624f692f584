// The stamp reader over arbitrary pictures (fuzz_pictures.h): GreyReader
// with an arbitrary stamp geometry (non-finite, huge, negative) over one to
// three pictures, whole and field by field, a CellMatcher of that geometry,
// and the sequence check fed the numbers read and arbitrary ones. Searching
// for the stamp is fuzz_locate's: at a second an input under the sanitizers
// it would take this target's whole time.
//
// Input layout, little-endian, missing bytes read as 0:
//   u8  flags: bit 0 B, G, R samples, bits 1-2 bytes a pixel less one,
//       bit 3 bottom-up rows, bit 5 a start is expected, bit 6 a frame
//       count is expected (bits 4 and 7 unused)
//   u16 width, u16 height (each modulo kMaxSide + 1)
//   u8  row padding in bytes, u16 first row held (modulo height + 1)
//   u8  frames, less one (modulo kMaxFrames)
//   f64 left, top, scaleX, scaleY, i8 cells, u8 right: a stamp geometry
//   i32 expected start, i32 expected frame count
//   u8  sequence entries, each: u8 kind (bits 0-1: number, unreadable,
//       fields, reused; bit 2: numbers as i64 instead of i8 steps) and two
//       numbers, each an i8 step from the previous or an i64
//   the pictures' bytes, repeated as far as the frames need
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz/fuzz_frames.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_pictures.h"
#include "tools/check/cell_matcher.h"

namespace {

constexpr int kMaxSide = 1024;
constexpr int kMaxFrames = 3;
// Pictures of any shape up to kMaxSide a side, but small: every sample is
// visited, three times a picture.
constexpr size_t kMaxBufferBytes = size_t{1} << 16;
constexpr int kMaxEntries = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t flags = in.U8();
  const FuzzLayout layout = FuzzLayout::Read(flags, in, kMaxSide, kMaxSide);
  const int frameCount = in.U8() % kMaxFrames + 1;
  FoundStamp fuzzed;
  fuzzed.left = in.F64();
  fuzzed.top = in.F64();
  fuzzed.scaleX = in.F64();
  fuzzed.scaleY = in.F64();
  fuzzed.cells = in.I8();
  fuzzed.right = in.U8() & 1;
  const int32_t start = in.I32();
  const int32_t expected = in.I32();
  std::vector<FrameNumbers> sequence;
  const int entries = in.U8() % (kMaxEntries + 1);
  int64_t previous = 0;
  for (int i = 0; i < entries; ++i) sequence.push_back(FuzzFrameNumbers(in, &previous));
  if (layout.BufferBytes() > kMaxBufferBytes) return 0;

  const std::vector<FuzzPicture> pictures =
      FuzzPictures(layout, frameCount, in.Rest(), in.RestSize());
  std::vector<FrameNumbers> numbers;
  ReadPictures(fuzzed, pictures, &numbers);
  const LumaView& first = pictures[0].view;
  const CellMatcher cell(fuzzed.left, fuzzed.top, fuzzed.scaleX, fuzzed.scaleY, first.width,
                         first.height);
  cell.Match(first);

  RunSequence(std::nullopt, -1, numbers);
  const bool expectStart = flags & 32;
  const bool expectFrames = flags & 64;
  RunSequence(expectStart ? std::optional<int64_t>(start) : std::nullopt,
              expectFrames ? (expected < 0 ? -1 : expected) : -1, sequence);
  return 0;
}
