/*
 * Reads headerless frames of one fixed picture size. A regular file's frame count comes from its
 * size, and each frame is mapped from the file where possible or else read into a pool frame.
 * MoreFollows probes for a byte after the last frame.
 */
#include "tools/stampel/raw.h"

#include <string>

#include "tools/stampel/failure.h"

int64_t RawReader::CountFrames() {
  if (!in_.IsFile()) return -1;
  const auto frameBytes = static_cast<int64_t>(picture_.frameBytes);
  if (in_.Size() % frameBytes != 0) {
    Fail(in_.Name() + ": its " + std::to_string(in_.Size()) + " bytes are no whole number of " +
         std::to_string(frameBytes) + "-byte frames; check --format and --size");
  }
  return in_.Size() / frameBytes;
}

PVideoFrame RawReader::Next(int n, FramePool& pool) {
  if (PVideoFrame mapped = io_.Map(in_, pool)) return mapped;
  PVideoFrame frame = pool.New(PictureShape(picture_));
  const size_t got =
      lumaOnly_ ? io_.ReadFirstPlaneRows(in_, *frame.get(), rows_) : io_.Read(in_, *frame.get());
  // No byte at all is the clean end of the input. A partial frame, say 1000 of 3110400 bytes, is
  // raised as cut short instead.
  if (got == 0) return PVideoFrame();
  if (got < picture_.frameBytes) {
    throw InputCutShort(in_.Name() + ": frame " + std::to_string(n) + " is cut short (" +
                        std::to_string(got) + " of " + std::to_string(picture_.frameBytes) +
                        " bytes)");
  }
  return frame;
}

bool RawReader::MoreFollows() {
  uint8_t byte;
  return in_.Read(&byte, 1) == 1;
}
