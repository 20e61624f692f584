/*
 * Hands out frames from slots that each hold a buffer and the frame record over it; a slot is
 * reused once both its frame and buffer counts are zero. New allocates padded planar storage from
 * a FrameShape, Wrap points a slot at memory the caller owns, and Copy duplicates a frame's whole
 * storage. ShapeOf turns a clip's format into the FrameShape that New takes.
 */
#include "host/local/frame_pool.h"

#include <climits>
#include <cstring>
#include <new>

#include "host/pixel_format.h"

// Slots are held through unique_ptr, so the buffer and frame addresses handed out stay put while
// slots_ grows.
struct FramePool::Slot {
  VideoFrameBuffer buffer{};
  VideoFrame frame{};
  std::unique_ptr<uint8_t[]> storage;  // null for wrapped memory
  bool wrapped = false;
};

FrameShape ShapeOf(const VideoInfo& vi) {
  FrameShape shape;
  shape.height = vi.height;
  const PixelFormat* format = PixelFormatOf(vi);
  if (!format) {
    shape.rowSize = vi.width;
    return shape;
  }
  // A row past the host's 32-bit sizes cannot be stored at all.
  const int64_t rowBytes = PlaneRowBytes(*format, 0, vi.width);
  if (rowBytes > INT_MAX) throw std::bad_alloc();
  shape.rowSize = static_cast<int>(rowBytes);
  // Single-plane formats keep both chroma fields at zero, which New reads as no chroma planes.
  if (format->planes > 1) {
    // The two chroma planes are alike; the first stands for both.
    shape.chromaRowSize = static_cast<int>(PlaneRowBytes(*format, 1, vi.width));
    shape.chromaHeight = static_cast<int>(PlaneRows(*format, 1, vi.height));
  }
  return shape;
}

FramePool::FramePool(int rowPadding, bool cleared) : rowPadding_(rowPadding), cleared_(cleared) {}

FramePool::~FramePool() = default;

// An owned slot is reused only at the exact data size; a wrapped one at any size, since Wrap
// overwrites its buffer. Otherwise a new slot is appended, with no storage when wrapped.
FramePool::Slot* FramePool::FreeSlot(int dataSize, bool wrapped) {
  for (auto& slot : slots_) {
    if (slot->frame.refcount == 0 && slot->buffer.refcount == 0 && slot->wrapped == wrapped &&
        (wrapped || slot->buffer.data_size == dataSize)) {
      return slot.get();
    }
  }
  auto slot = std::make_unique<Slot>();
  slot->wrapped = wrapped;
  if (!wrapped) {
    const auto bytes = static_cast<size_t>(dataSize);
    // Uncleared storage is left uninitialised rather than zeroed.
    slot->storage = cleared_ ? std::make_unique<uint8_t[]>(bytes)
                             : std::make_unique_for_overwrite<uint8_t[]>(bytes);
    slot->buffer.data = slot->storage.get();
    slot->buffer.data_size = dataSize;
  }
  slots_.push_back(std::move(slot));
  return slots_.back().get();
}

PVideoFrame FramePool::New(const FrameShape& shape) {
  // Sizes are worked out in 64 bits: storage past the host's 32-bit sizes,
  // padding included, or of a negative shape, cannot be had.
  if (shape.rowSize < 0 || shape.height < 0 || shape.chromaRowSize < 0 || shape.chromaHeight < 0) {
    throw std::bad_alloc();
  }
  auto padded = [this](int64_t rowSize) { return AlignedPitch(rowSize) + rowPadding_; };
  const int64_t pitch64 = padded(shape.rowSize);
  const int64_t chromaPitch64 = shape.chromaRowSize ? padded(shape.chromaRowSize) : 0;
  // Example: pitch 64, height 10, chroma pitch 48 and chroma height 5 give 640 luma bytes and 240
  // a chroma plane, 1120 in all; V starts at 640 and U at 880.
  const int64_t lumaBytes64 = pitch64 * shape.height;
  const int64_t chromaBytes64 = chromaPitch64 * shape.chromaHeight;
  // The checks come before narrowing, so every int below holds its 64-bit value.
  if (pitch64 > INT_MAX || chromaPitch64 > INT_MAX || lumaBytes64 + 2 * chromaBytes64 > INT_MAX) {
    throw std::bad_alloc();
  }
  const int pitch = static_cast<int>(pitch64);
  const int chromaPitch = static_cast<int>(chromaPitch64);
  const int lumaBytes = static_cast<int>(lumaBytes64);
  const int chromaBytes = static_cast<int>(chromaBytes64);
  Slot* slot = FreeSlot(lumaBytes + 2 * chromaBytes, false);
  slot->buffer.refcount = 1;
  // The planar order of the frame server: luma, then V, then U.
  slot->frame = VideoFrame{
      0,         &slot->buffer, 0, pitch, shape.rowSize, shape.height, lumaBytes + chromaBytes,
      lumaBytes, chromaPitch};
  return PVideoFrame(&slot->frame);
}

PVideoFrame FramePool::Wrap(const FrameShape& shape, uint8_t* data, int dataSize, int pitch,
                            int chromaPitch, int offsetU, int offsetV) {
  // Nothing is allocated: the buffer points at the caller's data with the caller's offsets.
  Slot* slot = FreeSlot(dataSize, true);
  slot->buffer = VideoFrameBuffer{data, dataSize, 0, 1};
  slot->frame = VideoFrame{0,       &slot->buffer, 0,          pitch, shape.rowSize, shape.height,
                           offsetU, offsetV,       chromaPitch};
  return PVideoFrame(&slot->frame);
}

PVideoFrame FramePool::Copy(const VideoFrame& source) {
  // All bytes are copied, padding and chroma included; the record keeps the source's pitches and
  // offsets but gets count zero and the new buffer.
  Slot* slot = FreeSlot(source.vfb->data_size, false);
  std::memcpy(slot->buffer.data, source.vfb->data, static_cast<size_t>(source.vfb->data_size));
  slot->buffer.refcount = 1;
  slot->frame = source;
  slot->frame.refcount = 0;
  slot->frame.vfb = &slot->buffer;
  return PVideoFrame(&slot->frame);
}

int FramePool::FramesInUse() const {
  int inUse = 0;
  // Only frame counts are summed: a slot whose buffer alone is still referenced does not count.
  for (const auto& slot : slots_) inUse += slot->frame.refcount > 0;
  return inUse;
}
