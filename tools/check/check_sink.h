// Where a check's findings go as it makes them. The check calls a sink in
// clip order: Stamp when it settles on a stamp (again after a new search),
// Frame for each frame's final reading, Event for each event of the sequence
// once proven (possibly frames after the frame it names), Finish once at the
// end. A sink formats, collects or streams them; it never feeds back.
#pragma once

#include <cstdint>

#include "tools/check/check_result.h"
#include "tools/check/luma_view.h"

class CheckSink {
 public:
  virtual ~CheckSink() = default;
  virtual void Stamp(const SettledStamp& stamp) = 0;
  // Each frame's picture as it is read (frames kept while the stamp was
  // searched for: the rows a search looks at), in clip order, before its
  // Frame, which may come frames later; valid during the call only. Only a
  // sink that shows pictures looks.
  virtual void Picture(int64_t /*index*/, const LumaView& /*view*/) {}
  virtual void Frame(const FrameRecord& frame) = 0;
  virtual void Event(const SequenceEvent& event) = 0;
  virtual void Finish(const CheckResult& result) = 0;
};
