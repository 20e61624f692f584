// The round trip both container fuzz targets check: the frames a reader
// gives, written back by the tool's writer for that container, and the only
// way the tool may give up on bad input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tools/stampel/failure.h"
#include "tools/stampel/frame_io.h"
#include "tools/stampel/stream.h"

struct RoundTrip {
  std::vector<uint8_t> written;
  int framesRead = 0;
  bool ended = false;  // the input ended before the frame limit
};

// Reads at most maxFrames frames from reader and writes each with the writer
// that makeWriter gives for an output file in memory. Fails the target when
// a frame is still held afterwards.
RoundTrip WriteBack(const char* target, const InStream& in, FrameReader& reader, int maxFrames,
                    const std::function<std::unique_ptr<FrameWriter>(OutStream&)>& makeWriter);

// Fails the target unless failure has a message and the exit status of a
// failure or of a usage error.
void CheckFailure(const char* target, const Failure& failure);
