// The report's event lines for a reader that follows a stream: each with
// the time of its frame in the stream, as text or as one JSON object.
#pragma once

#include <string>

#include "tools/check/sequence_check.h"
#include "tools/check/stream_time.h"

// "00:01:23.480 frame 2087: 2089 after 2086, skips 2087 to 2088"
std::string TimedEventText(const SequenceEvent& event, FrameRate rate);
// The event's JSON object with "time" added, on one line.
std::string TimedEventJson(const SequenceEvent& event, FrameRate rate);
// A JSON text on one line: each line break and its indent one space
// (strings in it have their breaks escaped).
std::string OneLine(std::string json);
