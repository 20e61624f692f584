// Opening the tool's streams and moving bytes through them with plain and
// vectored calls.
#include "tools/stampel/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/stampel/failure.h"
#include "tools/stampel/quote.h"

namespace {

// Moves the bytes of the spans in order, as many spans per call as the system
// takes, until all have moved or a call moves nothing. Returns the bytes
// moved, or -1 when a call fails.
template <typename Call>
long long Vectored(const std::vector<Span>& spans, Call call) {
  // Works on a copy, because spans that moved in part are trimmed in place; the caller's vector
  // stays as it was.
  std::vector<Span> left(spans);
  long long done = 0;
  size_t first = 0;
  while (first < left.size()) {
    // Empty spans are stepped over so that a call never starts on one; spans that are all empty
    // give 0 with no call made.
    if (left[first].size == 0) {
      ++first;
      continue;
    }
    // At most kMaxBuffers spans go to one call; the rest wait for the next turn of the loop.
    const int count =
        static_cast<int>(std::min<size_t>(left.size() - first, platform::kMaxBuffers));
    const long long moved = call(left.data() + first, count);
    // A call that moves nothing ends the loop with the bytes so far, as at the end of the input. A
    // failing call gives -1 even after earlier bytes moved.
    if (moved <= 0) return moved < 0 ? -1 : done;
    done += moved;
    // Spans of 10, 20 and 5 bytes with 25 moved: the first span is dropped whole, leaving 15,
    // which is less than 20. The second span then starts 15 bytes in, with 5 left.
    auto rest = static_cast<size_t>(moved);
    while (rest > 0 && rest >= left[first].size) rest -= left[first++].size;
    if (rest > 0) {
      left[first].data += rest;
      left[first].size -= rest;
    }
  }
  return done;
}

// Video through a standard stream: bytes unchanged, never a terminal (the
// usage error says so), and a wide pipe.
void TakeStandard(platform::File file, const char* onTerminal) {
  platform::UseBinaryMode(file);
  if (platform::IsTerminal(file)) UsageFail(onTerminal);
  platform::WidenPipe(file);
}

}  // namespace

InStream::InStream(platform::File fd, std::string name, bool owned)
    : fd_(fd), name_(std::move(name)), owned_(owned) {
  platform::FileStatus status;
  // Only a regular file gets a size and a position. A pipe or device keeps isFile_ false and is
  // treated as of unknown length.
  if (platform::Inspect(fd_, &status) && status.kind == platform::FileKind::kRegular) {
    isFile_ = true;
    size_ = status.size;
    // Standard input may be a file read part-way already.
    position_ = platform::Tell(fd_);
    // Mapping needs a known offset, so a Tell that fails leaves the file readable but never
    // mapped.
    mappable_ = position_ >= 0;
  }
}

InStream::~InStream() {
  // Views are unmapped before the descriptor closes, and only a descriptor this stream opened is
  // closed; standard input stays open.
  for (Window& window : windows_) Unmap(window);
  if (owned_) platform::CloseFile(fd_);
}

std::unique_ptr<InStream> InStream::Open(const std::string& path) {
  if (path == "-") {
    TakeStandard(platform::kStandardInput,
                 "standard input is a terminal: give INPUT or pipe video in (see --help)");
    return std::unique_ptr<InStream>(
        new InStream(platform::kStandardInput, "standard input", false));
  }
  const std::string name = Escaped(path);
  const platform::File fd = platform::OpenForReading(path);
  if (fd < 0) Fail("cannot open " + name + ": " + std::strerror(errno));
  // The unique_ptr owns the stream before the directory check, so the descriptor is closed if that
  // check raises.
  auto stream = std::unique_ptr<InStream>(new InStream(fd, name, true));
  platform::FileStatus status;
  if (platform::Inspect(fd, &status) && status.kind == platform::FileKind::kDirectory) {
    Fail(name + " is a directory");
  }
  return stream;
}

size_t InStream::Read(void* data, size_t size) {
  auto* at = static_cast<uint8_t*>(data);
  size_t done = 0;
  // Loops over short reads, since a pipe gives what it has. A zero read ends the loop early, so
  // fewer than size bytes means the input ended; errors raise instead of returning.
  while (done < size) {
    const long long got = platform::ReadSome(fd_, at + done, size - done);
    if (got < 0) Fail("cannot read " + name_ + ": " + std::strerror(errno));
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  position_ += static_cast<int64_t>(done);
  return done;
}

size_t InStream::ReadSpans(const std::vector<Span>& spans) {
  const long long done = Vectored(spans, [this](const Span* buffers, int count) {
    return platform::ReadVectored(fd_, buffers, count);
  });
  // A failure raises even after some spans were filled, while a short total is an end of input
  // rather than an error.
  if (done < 0) Fail("cannot read " + name_ + ": " + std::strerror(errno));
  position_ += done;
  return static_cast<size_t>(done);
}

size_t InStream::Skip(size_t size) {
  size_t done = 0;
  // A regular file is read (mapped input never comes here); a pipe passes
  // its bytes over in the kernel where the system can.
  readToSkip_ = readToSkip_ || isFile_;
  // Once the system refuses (kCopyRefused), readToSkip_ stays set, so every later skip goes
  // straight to reading.
  while (done < size && !readToSkip_) {
    const long long got = platform::SkipSome(fd_, size - done);
    if (got == platform::kCopyRefused) {
      readToSkip_ = true;
      break;
    }
    if (got < 0) Fail("cannot read " + name_ + ": " + std::strerror(errno));
    // The input ended during the kernel pass, so fewer bytes come back than were asked for.
    if (got == 0) return done;
    done += static_cast<size_t>(got);
  }
  // Skipped bytes are read in 64 KiB chunks into one reused buffer. A skip of 150000 bytes reads
  // 65536, 65536 and then 18928.
  constexpr size_t kSkipChunk = size_t{1} << 16;
  while (done < size) {
    skipped_.resize(kSkipChunk);
    const size_t chunk = std::min(size - done, kSkipChunk);
    const size_t got = Read(skipped_.data(), chunk);
    done += got;
    // A short chunk means the input ended, and the count so far is returned.
    if (got < chunk) break;
  }
  return done;
}

size_t InStream::ReadAt(int64_t offset, void* data, size_t size) {
  auto* at = static_cast<uint8_t*>(data);
  size_t done = 0;
  // Each pass reads at offset plus what is done, so the descriptor's own position is never used. A
  // zero read stops at the file's end.
  while (done < size) {
    const long long got =
        platform::ReadSomeAt(fd_, offset + static_cast<int64_t>(done), at + done, size - done);
    if (got < 0) Fail("cannot read " + name_ + ": " + std::strerror(errno));
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

std::unique_ptr<OutStream> OutStream::Open(const std::string& path, const InStream& input) {
  if (path == "-") {
    TakeStandard(platform::kStandardOutput,
                 "standard output is a terminal: give OUTPUT or pipe the video on");
    return std::unique_ptr<OutStream>(
        new OutStream(platform::kStandardOutput, "standard output", false, input));
  }
  const std::string name = Escaped(path);
  // Replacing the input while it is read would lose it.
  if (input.IsFile() && platform::IsSameFile(input.Descriptor(), path)) {
    Fail(name + " is the input; give another output");
  }
  platform::FileStatus status;
  // An existing path that is not a regular file, such as a device or named pipe, is written
  // directly. Nothing is written beside it and Close has nothing to put in place.
  if (platform::InspectPath(path, &status) && status.kind != platform::FileKind::kRegular) {
    const platform::File fd = platform::CreateForWriting(path);
    if (fd < 0) Fail("cannot create " + name + ": " + std::strerror(errno));
    return std::unique_ptr<OutStream>(new OutStream(fd, name, true, input));
  }
  // A link is followed to the file it leads to, which is replaced.
  const std::string target = platform::ResolvedPath(path);
  std::string partial;
  // The output goes to a file beside the target, whose name comes back in partial. It is
  // registered so that an abnormal end does not leave it behind.
  const platform::File fd = platform::CreateBeside(target, &partial);
  if (fd < 0) Fail("cannot create " + name + ": " + std::strerror(errno));
  platform::RemoveOnAbnormalEnd(partial);
  auto stream = std::unique_ptr<OutStream>(new OutStream(fd, name, true, input));
  // partial_ and target_ are set only on this path, so only here does Close move a file into place
  // and Discard remove one.
  stream->partial_ = partial;
  stream->target_ = target;
  return stream;
}

OutStream::OutStream(platform::File fd, std::string name, bool owned, const InStream& input)
    : fd_(fd), name_(std::move(name)), owned_(owned), input_(input) {
  // Kernel copying is set up only when the input is a regular file, because it copies from the
  // input file's offsets.
  if (input.IsFile()) kernelCopy_ = platform::KernelCopyInto(fd_);
}

OutStream::~OutStream() {
  // After a Close, fd_ is -1 and partial_ is empty, so this does nothing. Without Close, the file
  // written beside the path is removed.
  Discard();
}

void OutStream::Discard() {
  if (owned_ && fd_ >= 0) platform::CloseFile(fd_);
  fd_ = -1;
  if (!partial_.empty()) {
    platform::RemoveFile(partial_);
    // The empty path clears the registration, because the partial file is already gone.
    platform::RemoveOnAbnormalEnd("");
    partial_.clear();
  }
}

void OutStream::WriteFailed() const {
  // A reader that has gone ends the run quietly, wherever the system lets
  // the program see it.
  if (errno == EPIPE) QuietFail();
  Fail("cannot write " + name_ + ": " + std::strerror(errno));
}

void OutStream::Write(const void* data, size_t size) {
  const auto* at = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const long long put = platform::WriteSome(fd_, at + done, size - done);
    // A write that puts nothing is treated as a failure, so the loop cannot spin forever.
    if (put <= 0) WriteFailed();
    done += static_cast<size_t>(put);
  }
}

void OutStream::WriteSpans(const std::vector<Span>& spans) {
  long long total = 0;
  // The total is known beforehand, so any short result goes to WriteFailed, whether Vectored
  // stopped on a zero or on an error.
  for (const Span& span : spans) total += static_cast<long long>(span.size);
  const long long done = Vectored(spans, [this](const Span* buffers, int count) {
    return platform::WriteVectored(fd_, buffers, count);
  });
  if (done != total) WriteFailed();
}

void OutStream::Close() {
  // Standard output and a stream already closed return at once, so calling Close twice is
  // harmless.
  if (!owned_ || fd_ < 0) return;
  const platform::File fd = fd_;
  // fd_ is cleared before closing, so Discard after a failed close does not close the descriptor
  // again.
  fd_ = -1;
  // A close error fails the run before the partial file can replace the target, which leaves the
  // old file as it was.
  if (platform::CloseFile(fd) != 0) WriteFailed();
  if (partial_.empty()) return;
  // After a failed move partial_ stays set, so the destructor's Discard removes it.
  if (!platform::MoveIntoPlace(partial_, target_)) {
    Fail("cannot replace " + name_ + ": " + std::strerror(errno));
  }
  platform::RemoveOnAbnormalEnd("");
  partial_.clear();
}
