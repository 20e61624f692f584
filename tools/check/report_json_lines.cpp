#include "tools/check/report_json_lines.h"

#include "tools/check/report_json.h"
#include "tools/check/report_text.h"

namespace {

// The members of a JSON object's text, without its braces.
std::string Members(const std::string& object) {
  return object.substr(1, object.size() - 2);
}

}  // namespace

void JsonLinesReport::Line(const std::string& json) {
  // A line break and its indent become one space: the object on one line
  // (strings in it have their line breaks escaped).
  std::string line;
  size_t i = 0;
  if (!tag_.empty()) {
    line = "{" + tag_ + ", ";
    i = 1;
  }
  for (; i < json.size(); ++i) {
    if (json[i] != '\n') {
      line += json[i];
      continue;
    }
    while (i + 1 < json.size() && json[i + 1] == ' ') ++i;
    if (i + 1 < json.size()) line += ' ';
  }
  line += '\n';
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
}

void JsonLinesReport::Stamp(const SettledStamp& stamp) {
  Line("{\"kind\": \"stamp\", " + Members(StampJson(stamp)) + "}");
}

void JsonLinesReport::Event(const SequenceEvent& event) {
  Line("{\"time\": \"" + StreamTime(event.frame, rate_) + "\", " + Members(EventJson(event)) + "}");
}

void JsonLinesReport::Finish(const CheckResult& result) {
  std::string line = "{\"kind\": \"summary\", \"stamp\": ";
  line += result.stamp ? StampJson(*result.stamp) : "null";
  const std::string nothing = NothingReadLine(result);
  if (!nothing.empty()) line += ", \"not_read\": " + JsonString(nothing);
  Line(line + ", " + SummaryJson(result.summary) + "}");
}
