/*
 * Adapts the stamp_model header to the host's frames and the standard library's types. Frames
 * become Picture descriptions and byte vectors, and drawing only happens on a copy of the bytes
 * before stamping.
 */
#include "tests/support/reference_stamp.h"

#include "tests/support/stamp_model.h"

namespace reference {
namespace {

// The size and pixel type come from the clip, the offset and pitch of the first plane from the
// frame.
stamp_model::Picture PictureOf(const VideoFrame& frame, const VideoInfo& vi) {
  return {static_cast<unsigned>(vi.pixel_type), vi.width, vi.height, frame.offset, frame.pitch};
}

}  // namespace

bool Stroke(int glyph, int topRow, int column) {
  return stamp_model::Stroke(glyph, topRow, column);
}

int DigitCount(int numFrames, int offset) {
  return stamp_model::DigitCount(numFrames, offset);
}

std::string Text(int n, int offset, int digitCount) {
  // Text writes a NUL-terminated string that always fits kMaxText, and the returned string ends at
  // that NUL.
  char text[stamp_model::kMaxText];
  stamp_model::Text(n, offset, digitCount, text);
  return text;
}

std::vector<uint8_t> Storage(const VideoFrame& frame) {
  // Copied from the buffer's start, not from the frame's offset, so padding and every plane are
  // included.
  return std::vector<uint8_t>(frame.vfb->data, frame.vfb->data + frame.vfb->data_size);
}

std::vector<uint8_t> Stamp(const std::vector<uint8_t>& before, const VideoFrame& frame,
                           const VideoInfo& vi, const std::string& text, bool left) {
  std::vector<uint8_t> after = before;
  stamp_model::Draw(after.data(), PictureOf(frame, vi), text.c_str(), left);
  return after;
}

std::vector<uint8_t> StampAt(const std::vector<uint8_t>& before, const VideoFrame& frame,
                             const VideoInfo& vi, const std::string& text, int firstPixel) {
  std::vector<uint8_t> after = before;
  stamp_model::DrawAt(after.data(), PictureOf(frame, vi), text.c_str(), firstPixel);
  return after;
}

}  // namespace reference
