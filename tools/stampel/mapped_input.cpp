// Frames of a regular input file read as views of it mapped into memory.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tools/stampel/failure.h"
#include "tools/stampel/stream.h"

namespace {

// Bytes of the input mapped at a time: many frames, so that mapping costs
// little per frame, while two windows leave a 32-bit address space room.
constexpr int64_t kWindowBytes = int64_t{64} << 20;

}  // namespace

void InStream::Unmap(Window& window) {
  if (window.base) platform::Unmap(window.base, window.length);
  window = Window{};
}

uint8_t* InStream::MapNext(size_t size) {
  if (!mappable_ || size == 0 || static_cast<int64_t>(size) > size_ - position_) return nullptr;
  const int64_t end = position_ + static_cast<int64_t>(size);
  Window& current = windows_[0];
  if (!current.base || position_ < current.offset ||
      end > current.offset + static_cast<int64_t>(current.length)) {
    const int64_t granularity = platform::MapGranularity();
    const int64_t start = position_ / granularity * granularity;
    const int64_t length = std::min(std::max(kWindowBytes, end - start), size_ - start);
    uint8_t* base = static_cast<uint64_t>(length) > SIZE_MAX
                        ? nullptr
                        : platform::MapPrivate(fd_, start, static_cast<size_t>(length));
    if (!base) {
      mappable_ = false;  // the descriptor's reads still serve
      return nullptr;
    }
    platform::ExitOnLostPages("stampel: " + name_ + " shrank while it was read\n");
    Unmap(windows_[1]);
    windows_[1] = current;
    current = Window{base, start, static_cast<size_t>(length)};
  }
  if (!platform::SeekTo(fd_, end)) Fail("cannot seek in " + name_ + ": " + std::strerror(errno));
  uint8_t* view = current.base + (position_ - current.offset);
  position_ = end;
  return view;
}

int64_t InStream::OffsetOf(const uint8_t* data, size_t size) const {
  for (const Window& window : windows_) {
    if (!window.base) continue;
    const auto at = reinterpret_cast<uintptr_t>(data);
    const auto base = reinterpret_cast<uintptr_t>(window.base);
    if (at >= base && at - base <= window.length && size <= window.length - (at - base)) {
      return window.offset + static_cast<int64_t>(at - base);
    }
  }
  return -1;
}
