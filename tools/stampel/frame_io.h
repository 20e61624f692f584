// What the tool's main loop reads frames from and writes them to, whatever
// the container.
#pragma once

#include <cstdint>
#include <utility>

#include "host/interface.h"
#include "host/local/frame_pool.h"
#include "tools/check/luma_rows.h"
#include "tools/stampel/failure.h"
#include "tools/stampel/picture_io.h"

// The frame rate of video that does not say its own.
inline constexpr unsigned kDefaultFpsNumerator = 25;
inline constexpr unsigned kDefaultFpsDenominator = 1;

// The input ended inside a frame: a file cut short, or a source upstream
// that went away mid-frame.
class InputCutShort : public Failure {
 public:
  explicit InputCutShort(const std::string& message) : Failure(kExitFailure, message) {}
};

class FrameReader {
 public:
  virtual ~FrameReader() = default;

  virtual const Picture& GetPicture() const = 0;
  virtual unsigned FpsNumerator() const { return kDefaultFpsNumerator; }
  virtual unsigned FpsDenominator() const { return kDefaultFpsDenominator; }
  // Frames that a regular file holds, from its size; -1 when that cannot be
  // known (a pipe).
  virtual int64_t CountFrames() = 0;
  // Frame n, the next one of the stream, in storage of the pool (a reader of
  // mapped input may wrap the mapping instead). Null when the input ends
  // before it; raises InputCutShort when it ends inside the frame,
  // Failure when it is malformed.
  virtual PVideoFrame Next(int n, FramePool& pool) = 0;
  // Whether any byte follows the frames read so far.
  virtual bool MoreFollows() = 0;

  // From now on only each frame's luma is looked at: where it has a plane of
  // its own the others are passed over, their storage left as it was.
  void KeepLumaOnly() { lumaOnly_ = true; }
  // Of the luma, the next frame's rows outside rows are passed over too,
  // their storage left as it was, where the layout stores the picture's rows
  // top-down in its first plane.
  void KeepRows(LumaRows rows) { rows_ = std::move(rows); }

 protected:
  bool lumaOnly_ = false;
  LumaRows rows_;
};

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // Whatever precedes the frames.
  virtual void Begin() = 0;
  virtual void Write(const VideoFrame& frame) = 0;
};
