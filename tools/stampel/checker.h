// stampel --check: reads the numbers a stamp with the given arguments would
// show back out of every frame and reports where they are not the stamped
// sequence.
#pragma once

#include <string>

#include "tools/stampel/frame_io.h"
#include "tools/stampel/options.h"
#include "tools/stampel/stream.h"

// Reads every frame of reader (from input); writes the report to standard
// output, and the HTML page to options.report when given, and returns the
// exit status (0 for exactly the stamped sequence, 3 otherwise). Bad input
// raises Failure as in stamping.
int RunCheck(const Options& options, FrameReader& reader, const InStream& input);
