// Where the stream's layout and the host's frame storage differ: the host
// pads rows to its pitch, and stores RGB rows bottom-up where the stream has
// them top-down.
#pragma once

#include <vector>

#include "host/interface.h"
#include "tools/stampel/picture.h"
#include "tools/stampel/stream.h"

// The frame's storage as spans in the stream's byte order: planes in the
// stream's order, and RGB rows from the picture's top (the host's last stored
// row) down, so that reading or writing them flips the rows without a copy.
// Adjacent spans are merged.
void AppendStreamOrderSpans(const Picture& picture, const VideoFrame& frame,
                            std::vector<Span>* spans);
// The spans of the first plane alone (a luma-first layout's luma; the whole
// picture of an interleaved one).
void AppendFirstPlaneSpans(const Picture& picture, const VideoFrame& frame,
                           std::vector<Span>* spans);
