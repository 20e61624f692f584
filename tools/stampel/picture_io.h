// Moving one frame's picture bytes between a stream and the host's frame
// storage, with as few calls as the layouts allow.
#pragma once

#include <cstddef>
#include <vector>

#include "host/interface.h"
#include "host/local/frame_pool.h"
#include "tools/check/luma_rows.h"
#include "tools/stampel/picture.h"
#include "tools/stampel/stream.h"

class PictureIo {
 public:
  explicit PictureIo(const Picture& picture) : picture_(picture) {}

  // Reads one frame into frame; returns the bytes read, fewer than
  // frameBytes when the input ends.
  size_t Read(InStream& in, VideoFrame& frame);
  // Reads one frame's first plane into frame and moves past the planes after
  // it without keeping them: the luma alone of a luma-first layout, for
  // readers that look at nothing else. Returns the bytes consumed.
  size_t ReadFirstPlane(InStream& in, VideoFrame& frame);
  // The same, keeping only rows of the first plane (all of it where the
  // layout stores its rows bottom-up); the others are passed over.
  size_t ReadFirstPlaneRows(InStream& in, VideoFrame& frame, const LumaRows& rows);
  // For layouts whose stream bytes are the host's frame as they stand (all
  // but RGB's bottom-up rows): the next frame as a frame of the pool over a view of a mapped
  // input file, with nothing copied. Null, with nothing consumed, when the
  // layout or the input does not allow it or the input holds no whole frame.
  PVideoFrame Map(InStream& in, FramePool& pool);
  // Writes prefix (may be empty) and then the frame, in one call where it can.
  void Write(OutStream& out, const VideoFrame& frame, const Span& prefix);

 private:
  Picture picture_;
  std::vector<Span> spans_;
};
