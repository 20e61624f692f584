// The stamp's search over arbitrary pictures (fuzz_pictures.h): one frame
// searched with LocateStamp, or two offered to a StampLocator, which settles
// on their agreement (or is made to settle, or says why it cannot); every
// frame then read, whole and by field, with each geometry found, and the
// sequence check fed the numbers read. A search costs thousands of cell
// matches, most of a second under the sanitizers even in small pictures:
// the pictures are kept to the few rows a search looks through and a width
// that holds a few cells at the largest scale.
//
// Input layout, little-endian, missing bytes read as 0:
//   u8  flags: bit 0 B, G, R samples, bits 1-2 bytes a pixel less one,
//       bit 3 bottom-up rows, bit 4 prefer a left-aligned stamp
//   u16 width (modulo kMaxWidth + 1), u16 height (modulo kMaxHeight + 1)
//   u8  row padding in bytes, u16 first row held (modulo height + 1)
//   u8  frames, less one (modulo kMaxFrames): one is searched with
//       LocateStamp, of more the first two are offered to a StampLocator
//   the pictures' bytes, repeated as far as the frames need
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_pictures.h"
#include "tools/check/locate_stamp.h"
#include "tools/check/stamp_search.h"

namespace {

constexpr int kMaxWidth = 160;
constexpr int kMaxHeight = 48;
constexpr int kMaxFrames = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t flags = in.U8();
  const FuzzLayout layout = FuzzLayout::Read(flags, in, kMaxWidth, kMaxHeight);
  const bool preferLeft = flags & 16;
  const int frameCount = in.U8() % kMaxFrames + 1;
  const std::vector<FuzzPicture> pictures =
      FuzzPictures(layout, frameCount, in.Rest(), in.RestSize());

  std::vector<FrameNumbers> numbers;
  if (frameCount == 1) {
    const LocateResult located = LocateStamp(pictures[0].view, preferLeft);
    if (located.found) ReadPictures(*located.found, pictures, &numbers);
  } else {
    StampLocator locator(preferLeft);
    bool settled = false;
    for (int k = 0; k < 2 && !settled; ++k) settled = locator.Offer(pictures[k].view);
    if (!settled) settled = locator.SettleNow();
    if (settled) {
      for (const FoundStamp& g : locator.Geometries()) ReadPictures(g, pictures, &numbers);
    } else {
      locator.WhyNot();
    }
  }
  RunSequence(std::nullopt, -1, numbers);
  return 0;
}
