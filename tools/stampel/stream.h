// Files and pipes as the tool reads and writes them: unbuffered descriptors,
// whole-frame reads and writes straight from and into frame storage, and, for
// a regular file where the system allows, frames mapped from the input
// (mapped_input.cpp) and output copied from it inside the kernel
// (kernel_copy.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/local/platform/platform.h"

// A run of bytes in memory that one read or write fills or sends: data, size.
using Span = platform::Buffer;

class InStream {
 public:
  // path "-" is standard input. Raises Failure when it cannot be opened.
  static std::unique_ptr<InStream> Open(const std::string& path);
  ~InStream();
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;

  // "standard input" or the path, for messages.
  const std::string& Name() const { return name_; }
  // Regular files have a size and can be read at an offset.
  bool IsFile() const { return isFile_; }
  int64_t Size() const { return size_; }

  // Reads until the spans are full or the input ends; returns the bytes read.
  size_t Read(void* data, size_t size);
  size_t ReadSpans(const std::vector<Span>& spans);
  // Moves past size bytes without keeping them (a pipe's pass through the
  // kernel where it can); returns the bytes passed, fewer when the input ends.
  size_t Skip(size_t size);
  // Reads at an offset of a regular file, leaving the stream's position alone.
  size_t ReadAt(int64_t offset, void* data, size_t size);

  // The next size bytes of a regular file, mapped privately: writing into
  // them changes this memory only (the pages written are copied then). The
  // stream moves past them. Null, with nothing consumed, when the input cannot
  // be mapped or holds fewer bytes. A view stays valid until two further
  // windows of the file have been mapped, so at least until the next call
  // that gives a view.
  uint8_t* MapNext(size_t size);
  // The file offset of [data, data + size) when a view holds it whole; -1
  // otherwise.
  int64_t OffsetOf(const uint8_t* data, size_t size) const;

  platform::File Descriptor() const { return fd_; }

 private:
  InStream(platform::File fd, std::string name, bool owned);

  struct Window {
    uint8_t* base = nullptr;
    int64_t offset = 0;  // of base in the file
    size_t length = 0;
  };
  void Unmap(Window& window);

  platform::File fd_;
  std::string name_;
  bool owned_;
  bool isFile_ = false;
  int64_t size_ = 0;
  int64_t position_ = 0;  // of the descriptor, for a regular file
  bool mappable_ = false;
  Window windows_[2];  // the current one first
  // Whether bytes skipped must be read: the system cannot pass over them.
  bool readToSkip_ = false;
  std::vector<uint8_t> skipped_;  // where bytes skipped by reading land
};

class OutStream {
 public:
  // path "-" is standard output. Refuses to open the input itself as output.
  // A regular file (or none yet) at path is written under a name of its own
  // beside it and put in its place by Close, so that a run that fails leaves
  // the file as it was and nothing partial; devices and pipes are written
  // directly.
  static std::unique_ptr<OutStream> Open(const std::string& path, const InStream& input);
  ~OutStream();
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  void Write(const void* data, size_t size);
  void WriteSpans(const std::vector<Span>& spans);
  // Writes prefix and then size bytes at data, which may be a view of the
  // input. Into a regular file or a pipe, the bytes of a view outside
  // [keepBegin, keepEnd) of data are copied from the input file inside the
  // kernel, and only that range is written from memory: the caller vouches
  // that the rest of the view is as the file has it.
  void WriteFromInput(const Span& prefix, const uint8_t* data, size_t size, size_t keepBegin,
                      size_t keepEnd);
  // Closes a file, reporting what the system only reports then, and puts a
  // file written beside its path in its place.
  void Close();

 private:
  OutStream(platform::File fd, std::string name, bool owned, const InStream& input);
  // Closes the descriptor and removes the file written beside the path, if
  // any: for a run that ends without Close.
  void Discard();
  [[noreturn]] void WriteFailed() const;
  // Copies size bytes of the input file from offset inside the kernel;
  // returns the bytes copied, fewer when the system cannot copy between these
  // two files.
  size_t CopyFromInput(int64_t offset, size_t size);

  platform::File fd_;
  std::string name_;
  bool owned_;
  const InStream& input_;
  // The file written beside the path, and the path it replaces; empty when
  // written directly.
  std::string partial_;
  std::string target_;
  // How the output takes bytes of the input file inside the kernel, as long
  // as the system has not refused.
  platform::KernelCopy kernelCopy_ = platform::KernelCopy::kNone;
};
