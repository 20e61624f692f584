// YUV4MPEG2 streams: a header line, then each frame as a FRAME line and its
// planes. 4:2:0 is stamped as I420; 4:2:2, 4:4:4, 4:1:1 and mono through
// their luma plane as 4:2:0's is, their chroma untouched. Headers pass to the
// output as they came.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/stampel/frame_io.h"
#include "tools/stampel/stream.h"

// What a stream header line says.
struct Y4mHeader {
  Picture picture{};
  unsigned fpsNumerator = kDefaultFpsNumerator;  // no F tag: the default
  unsigned fpsDenominator = kDefaultFpsDenominator;
};

// Parses a stream header line, without its newline; name, the input's, is
// for the messages. A line without the signature raises a usage Failure (raw
// video needs --format and --size); a bad header raises Failure, as does
// chroma of more than 8 bits unless deep is set.
Y4mHeader ParseY4mHeader(std::string_view line, const std::string& name, bool deep = false);

class Y4mReader : public FrameReader {
 public:
  // Reads the stream header line and parses it with ParseY4mHeader. Input
  // that does not start with the signature raises a usage Failure; empty,
  // cut-short or overlong input raises Failure. With deep, samples of more
  // than 8 bits are taken: each frame's luma brought to 8 bits, its chroma
  // not kept (for reading stamps, not for stamping).
  explicit Y4mReader(InStream& in, bool deep = false);

  const Picture& GetPicture() const override { return format_.picture; }
  unsigned FpsNumerator() const override { return format_.fpsNumerator; }
  unsigned FpsDenominator() const override { return format_.fpsDenominator; }
  // Walks the FRAME lines of a file; a malformed or cut-short frame counts,
  // so that reading stops at it with its own message.
  int64_t CountFrames() override;
  PVideoFrame Next(int n, FramePool& pool) override;
  bool MoreFollows() override;

  // The stream header line, without its newline.
  const std::string& HeaderLine() const { return header_; }
  // The last frame's FRAME line, without its newline.
  const std::string& FrameLine() const { return frameLine_; }

 private:
  // Reads the FRAME line of frame n; false at the end of the input.
  bool ReadFrameLine(int n);

  InStream& in_;
  std::string header_;
  std::string frameLine_;
  Y4mHeader format_;
  PictureIo io_{format_.picture};
  std::vector<uint8_t> deep_;  // a frame of samples of more than 8 bits
};

class Y4mWriter : public FrameWriter {
 public:
  // Repeats the source's stream header and each frame's FRAME line.
  Y4mWriter(OutStream& out, const Y4mReader& source)
      : out_(out), source_(source), io_(source.GetPicture()) {}

  void Begin() override;
  void Write(const VideoFrame& frame) override;

 private:
  OutStream& out_;
  const Y4mReader& source_;
  PictureIo io_;
  std::string line_;
};
