/*
 * Puts an event's stream time before its description, or first in its JSON object, which is then
 * flattened onto one line.
 */
#include "tools/check/stream_lines.h"

std::string TimedEventText(const SequenceEvent& event, FrameRate rate) {
  return StreamTime(event.frame, rate) + " " + SequenceCheck::Describe(event);
}

std::string TimedEventJson(const SequenceEvent& event, FrameRate rate) {
  const std::string json = SequenceCheck::Json(event);
  // Dropping the object's opening brace lets "time" lead it.
  return "{\"time\": \"" + StreamTime(event.frame, rate) + "\", " + OneLine(json.substr(1));
}

std::string OneLine(std::string json) {
  std::string line;
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '\n') {
      line += json[i];
      continue;
    }
    // A break and its indent become one space.
    while (i + 1 < json.size() && json[i + 1] == ' ') ++i;
    // A final break adds no trailing space.
    if (i + 1 < json.size()) line += ' ';
  }
  return line;
}
