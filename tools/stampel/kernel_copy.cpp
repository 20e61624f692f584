// Output that takes the unchanged bytes of mapped input frames from the input
// file inside the kernel, writing from memory only what the plugin drew.
#include "tools/stampel/failure.h"
#include "tools/stampel/stream.h"

void OutStream::WriteFromInput(const Span& prefix, const uint8_t* data, size_t size,
                               size_t keepBegin, size_t keepEnd) {
  const int64_t offset =
      kernelCopy_ != platform::KernelCopy::kNone ? input_.OffsetOf(data, size) : -1;
  if (offset < 0 || keepBegin > keepEnd || keepEnd > size) {
    std::vector<Span> spans;
    if (prefix.size) spans.push_back(prefix);
    spans.push_back(Span{const_cast<uint8_t*>(data), size});
    WriteSpans(spans);
    return;
  }
  Write(prefix.data, prefix.size);
  // What the kernel cannot copy is written from the view, which holds the
  // same bytes.
  auto copy = [&](size_t from, size_t to) {
    const size_t copied = CopyFromInput(offset + static_cast<int64_t>(from), to - from);
    Write(data + from + copied, to - from - copied);
  };
  copy(0, keepBegin);
  Write(data + keepBegin, keepEnd - keepBegin);
  copy(keepEnd, size);
}

size_t OutStream::CopyFromInput(int64_t offset, size_t size) {
  size_t done = 0;
  while (kernelCopy_ != platform::KernelCopy::kNone && done < size) {
    const long long moved = platform::CopySome(
        input_.Descriptor(), offset + static_cast<int64_t>(done), fd_, size - done, kernelCopy_);
    if (moved == platform::kCopyRefused) {
      kernelCopy_ = platform::KernelCopy::kNone;  // not between these two; write from memory
      break;
    }
    if (moved < 0) WriteFailed();
    if (moved == 0) Fail(input_.Name() + " shrank while it was read");
    done += static_cast<size_t>(moved);
  }
  return done;
}
