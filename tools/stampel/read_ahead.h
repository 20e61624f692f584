// Frames read on a thread of their own ahead of the check, so that a decoder
// feeding a pipe goes on while the check searches its first frames instead
// of waiting on a full pipe. Where no thread can be started, frames are read
// as they are asked for.
#pragma once

#include <cstddef>
#include <exception>
#include <vector>

#include "host/local/frame_pool.h"
#include "host/local/platform/platform.h"
#include "tools/check/luma_rows.h"
#include "tools/stampel/frame_io.h"

class ReadAhead {
 public:
  // Reads ahead only when ahead is set (a pipe: a mapped file has nothing to
  // wait for), at most about budget bytes of frames.
  ReadAhead(FrameReader& reader, bool ahead, size_t budget);
  // Stops reading and waits for the thread; a read waiting for a stalled
  // source ends as at the end of the input.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Frame n, the next one, valid until the next call; null at the end of
  // the input or once a stop is asked for (frames read whole before it still
  // come). Raises what reading it raised, in its place among the frames.
  // plan: the rows the caller looks at in frame n and those after it (a
  // frame read ahead before it came is read as the plan before said).
  const VideoFrame* Next(int n, const LumaRowPlan& plan);

 private:
  void Run();

  FrameReader& reader_;
  // Every handle of the pool's frames is made and let go by the thread that
  // reads (or, without one, the caller's). Its storage is not cleared: the
  // pages of planes and rows never read are never touched.
  FramePool pool_{0, false};
  PVideoFrame held_;  // without a thread: the frame given last
  std::vector<PVideoFrame> ring_;
  // Under the lock: the first frame not yet let go by the caller, the frames
  // read and not let go, and whether the last of them is given now.
  size_t head_ = 0;
  size_t count_ = 0;
  LumaRowPlan plan_;
  bool given_ = false;
  bool ended_ = false;
  bool quit_ = false;
  std::exception_ptr error_;
  bool threaded_ = false;
  // Last, so that it is destroyed first: the thread has ended before the
  // frames it holds are let go.
  platform::Beside beside_;
};
