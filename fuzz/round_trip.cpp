/*
 * Reads up to maxFrames frames through the reader and hands each to a writer built over an
 * in-memory file, returning the bytes written, the frames read and whether the input ran out;
 * CheckFailure accepts only a Failure with a message and exit code kExitFailure or kExitUsage.
 */
#include "fuzz/round_trip.h"

#include <string>

#include "fuzz/byte_streams.h"
#include "host/local/frame_pool.h"

RoundTrip WriteBack(const char* target, const InStream& in, FrameReader& reader, int maxFrames,
                    const std::function<std::unique_ptr<FrameWriter>(OutStream&)>& makeWriter) {
  RoundTrip trip;
  FramePool pool;
  MemoryFile output;
  {
    const auto out = OutStream::Open(output.Path(), in);
    const std::unique_ptr<FrameWriter> writer = makeWriter(*out);
    writer->Begin();
    // framesRead counts only frames passed to the writer: a null at index 3 leaves it at 3 with
    // ended set, while reaching maxFrames leaves ended false.
    for (; trip.framesRead < maxFrames; ++trip.framesRead) {
      const PVideoFrame frame = reader.Next(trip.framesRead, pool);
      if (!frame) {
        trip.ended = true;
        break;
      }
      writer->Write(*frame.get());
    }
    out->Close();
  }
  if (pool.FramesInUse() != 0) FuzzFail(target, "frames still held");
  trip.written = output.Contents();
  return trip;
}

void CheckFailure(const char* target, const Failure& failure) {
  if (std::string(failure.what()).empty()) FuzzFail(target, "a failure without a message");
  if (failure.ExitCode() != kExitFailure && failure.ExitCode() != kExitUsage) {
    FuzzFail(target, "exit status " + std::to_string(failure.ExitCode()));
  }
}
