#include "tools/check/report_json.h"

#include <utility>

#include "tools/check/format.h"
#include "tools/check/report_text.h"

namespace {

const char* KindName(SequenceEvent::Kind kind) {
  switch (kind) {
    case SequenceEvent::Kind::kStart:
      return "start";
    case SequenceEvent::Kind::kSkip:
      return "skip";
    case SequenceEvent::Kind::kRepeat:
      return "repeat";
    case SequenceEvent::Kind::kOutOfOrder:
      return "out_of_order";
    case SequenceEvent::Kind::kUnreadable:
      return "unreadable";
    case SequenceEvent::Kind::kReused:
      return "reused";
  }
  return "";
}

}  // namespace

std::string StampJson(const SettledStamp& stamp) {
  const FoundStamp& g = stamp.geometry;
  return Format(
      "{\"cells\": %d, \"aligned\": \"%s\", \"left\": %.2f, \"top\": %.2f, \"right_gap\": %.2f, "
      "\"bottom_gap\": %.2f, \"scale_x\": %.4f, \"scale_y\": %.4f, \"kernel\": \"%s\", "
      "\"mirrored\": %s}",
      g.cells, g.right ? "right" : "left", g.left, g.top, stamp.width - g.Right(),
      stamp.height - g.Bottom(), g.scaleX, g.scaleY, KernelName(g.kernel),
      g.mirrored ? "true" : "false");
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (static_cast<unsigned char>(ch) < 0x20) {
      out += Format("\\u%04x", ch);
      continue;
    }
    out += ch;
  }
  return out + "\"";
}

std::string EventJson(const SequenceEvent& e) {
  std::string out =
      "{\"frame\": " + std::to_string(e.frame) + ", \"kind\": \"" + KindName(e.kind) + "\"";
  if (e.kind == SequenceEvent::Kind::kUnreadable) {
    out += ", \"last_frame\": " + std::to_string(e.lastFrame);
  } else {
    out += ", \"number\": " + std::to_string(e.number) +
           ", \"previous\": " + std::to_string(e.previous);
  }
  return out + "}";
}

std::string SummaryJson(const SequenceSummary& s) {
  // Proven drops, numbers that may be in some frame, and ranges holding
  // some of each, with how many are proven.
  std::string dropped, unverified, uncertain;
  for (const MissingRange& r : s.missing) {
    // Built piece by piece: mingw's g++ 12 warns falsely (-Wrestrict) on a
    // literal added to a temporary string.
    const int64_t count = r.last - r.first + 1;
    std::string range = "[";
    range.append(std::to_string(r.first)).append(", ").append(std::to_string(r.last)).append("]");
    if (r.unverified == 0) {
      dropped.append(dropped.empty() ? "" : ", ").append(range);
    } else if (r.unverified == count) {
      unverified.append(unverified.empty() ? "" : ", ").append(range);
    } else {
      uncertain.append(uncertain.empty() ? "" : ", ").append("{\"first\": ");
      uncertain.append(std::to_string(r.first)).append(", \"last\": ");
      uncertain.append(std::to_string(r.last)).append(", \"numbers\": ");
      uncertain.append(std::to_string(count)).append(", \"dropped\": ");
      uncertain.append(std::to_string(count - r.unverified)).append("}");
    }
  }
  std::string out = "\"dropped_ranges\": [";
  out.append(dropped).append("],\n  \"unverified_ranges\": [").append(unverified);
  out.append("],\n  \"uncertain_ranges\": [").append(uncertain).append("],\n");
  out += "  \"summary\": {\"frames_read\": " + std::to_string(s.framesRead) +
         ", \"numbers_seen\": " + std::to_string(s.numbersSeen) +
         ", \"dropped\": " + std::to_string(s.dropped) +
         ", \"repeated\": " + std::to_string(s.repeated) +
         ", \"out_of_order\": " + std::to_string(s.outOfOrder) +
         ", \"unreadable\": " + std::to_string(s.unreadable) +
         ", \"unverified\": " + std::to_string(s.unverified) +
         ", \"reused\": " + std::to_string(s.reused) +
         ", \"wrong_start\": " + (s.wrongStart ? "true" : "false") +
         ", \"past_end\": " + std::to_string(s.pastEnd) +
         ", \"before_start\": " + std::to_string(s.beforeStart) +
         ", \"cut_digits\": " + std::to_string(s.cutDigits) +
         ", \"cut_leading_digits\": " + std::to_string(s.cutLeadingDigits) +
         ", \"cut_cell_frames\": " + std::to_string(s.cutCellFrames) + ", \"expected_frames\": " +
         (s.expectedFrames >= 0 ? std::to_string(s.expectedFrames) : "null") + "}";
  return out;
}

void JsonReport::Frame(const FrameRecord& frame) {
  const FrameNumbers& f = frame.numbers;
  // Appended piece by piece: mingw's g++ 12 warns falsely (-Wrestrict) on a
  // literal added to a temporary string.
  if (!numbers_.empty()) numbers_ += ", ";
  if (f.kind == FrameNumbers::Kind::kUnreadable) {
    numbers_ += "null";
  } else if (f.kind == FrameNumbers::Kind::kFields) {
    numbers_.append("[").append(std::to_string(f.number)).append(", ");
    numbers_.append(std::to_string(f.bottom)).append("]");
  } else {
    numbers_ += std::to_string(f.number);
  }
}

void JsonReport::Event(const SequenceEvent& event) {
  events_.push_back(EventJson(event));
}

void JsonReport::Finish(const CheckResult& result) {
  std::string out = "{\n  \"stamp\": ";
  out += result.stamp ? StampJson(*result.stamp) : "null";
  const std::string nothing = NothingReadLine(result);
  if (!nothing.empty()) out += ",\n  \"not_read\": " + JsonString(nothing);
  out += ",\n  \"events\": [";
  for (size_t i = 0; i < events_.size(); ++i) out += (i ? ",\n    " : "\n    ") + events_[i];
  out += events_.empty() ? "],\n" : "\n  ],\n";
  out += "  \"numbers\": [" + numbers_ + "],\n  ";
  out += SummaryJson(result.summary) + "\n}\n";
  document_ = std::move(out);
  if (out_) std::fputs(document_.c_str(), out_);
}
