/*
 * Renders a check's report as one HTML string, with its style, SVG and PNG crops all inline.
 * RenderReport covers one stamp and RenderStampsReport covers several; both build their sections
 * from Facts and Findings. Findings lays out the counts table, the timeline drawn from the
 * Timeline's bins, the legend, the first kMaxNotes closing lines, and Events, which lists each
 * kept event and shows its crops. Event anchors are an ids prefix plus the event's one-based place
 * in CropKeeper::Events. TimelineSvg links its mark runs to those same anchors, so both must take
 * the same prefix and order. Text from the report's data passes through HtmlEscaped before it
 * reaches the page.
 */
#include "tools/check/html_page.h"

#include <algorithm>

#include "tools/check/format.h"
#include "tools/check/png_data.h"

namespace {

// The timeline's marks: names and colours, in the order of Mark.
struct MarkStyle {
  const char* name;
  const char* colour;
};
// StyleOf indexes this by the Mark's integer value, so each Mark needs its entry at that place;
// the lanes and Legend also list the marks in this order.
constexpr MarkStyle kMarkStyles[kMarkKinds] = {
    {"dropped", "#d62728"},     {"repeated", "#ff7f0e"},     {"out of order", "#9467bd"},
    {"wrong start", "#8c564b"}, {"carried over", "#17becf"}, {"unverified", "#bcbd22"},
    {"unreadable", "#7f7f7f"},
};

const MarkStyle& StyleOf(Mark mark) {
  return kMarkStyles[static_cast<int>(mark)];
}

// The timeline's drawing, in the SVG's own units.
constexpr double kWidth = 1000;
constexpr double kPlotLeft = 110;  // the lanes' names left of it
// 880 units: 1000, less the 110 left of the plot and a 10-unit margin on its right.
constexpr double kPlotWidth = kWidth - kPlotLeft - 10;
constexpr double kPlotTop = 10;
constexpr double kPlotHeight = 180;
constexpr double kLaneHeight = 14;
constexpr double kLaneGap = 4;
// A mark narrower than this is widened to it, so that one event stays in
// sight among a million frames.
constexpr double kMinMarkWidth = 2;
// Crops are enlarged by whole pixels to about this width.
constexpr int kCropShownWidth = 240;
// Caps the enlargement of a very narrow crop, which 240 divided by its width would otherwise blow
// up (a 20-pixel crop to 12 times).
constexpr int kMaxZoom = 8;
constexpr size_t kMaxNotes = 20;

constexpr const char kStyle[] =
    "body{font:14px/1.4 sans-serif;margin:1.5em;color:#222;max-width:1100px}"
    "h1{font-size:1.4em;margin:0 0 .4em}h2{font-size:1.15em;margin:1.4em 0 .4em}"
    "h3{font-size:1em;margin:1em 0 .3em}"
    "table.counts{border-collapse:collapse}table.counts td,table.counts th{border:1px solid "
    "#ccc;padding:2px 8px;text-align:right}table.counts th{text-align:left;font-weight:normal}"
    ".head dt{float:left;clear:left;width:8em;color:#555}.head dd{margin-left:9em}"
    ".verdict{font-weight:bold}"
    "svg.timeline{width:100%;height:auto;border:1px solid #ddd}"
    "ul.legend{list-style:none;padding:0}ul.legend li{display:inline-block;margin-right:1.2em}"
    ".swatch{display:inline-block;width:.9em;height:.9em;margin-right:.3em;vertical-align:-1px}"
    "ul.notes{margin:.5em 0;padding-left:1.2em}ol.events{columns:24em}section.event{border-top:1px "
    "solid #ddd}"
    "figure{display:inline-block;margin:0 1em .5em 0;vertical-align:top}"
    "figcaption{font:13px monospace;text-align:center}"
    "img.crop{image-rendering:pixelated;display:block;border:1px solid #888}"
    ".gone{width:240px;height:40px;border:1px dashed #aaa;color:#777;font-size:12px;"
    "display:flex;align-items:center;justify-content:center}";

// One decimal place for computed coordinates, which a view box 1000 units wide needs no finer.
std::string Num(double v) {
  return Format("%.1f", v);
}

// ids: what each event's id starts with, to keep one stamp's apart from
// another's on one page.
std::string TimelineSvg(const Timeline& timeline, const std::vector<KeptEvent>& events,
                        const std::string& ids) {
  const std::vector<TimelineBin>& bins = timeline.Bins();
  // The 24 units below the plot hold the frame labels drawn at its bottom plus 14; each lane then
  // takes 18 units.
  const double lanesTop = kPlotTop + kPlotHeight + 24;
  const double height = lanesTop + kMarkKinds * (kLaneHeight + kLaneGap) + 4;
  std::string svg = Format(
      "<svg class=\"timeline\" viewBox=\"0 0 %g %g\" "
      "role=\"img\" aria-label=\"numbers read by frame, and where events are\">",
      kWidth, height);
  // An empty timeline still gets one column 880 units wide and no bars, rather than a division by
  // zero.
  const size_t count = std::max<size_t>(bins.size(), 1);
  const double binWidth = kPlotWidth / static_cast<double>(count);
  const auto x = [&](size_t bin) { return kPlotLeft + binWidth * static_cast<double>(bin); };

  // The numbers read: one bar per bin from its least number to its greatest.
  bool any = false;
  // The range covers only bins that read a number; any marks whether low and high hold one yet.
  int64_t low = 0, high = 0;
  for (const TimelineBin& b : bins) {
    if (b.read == 0) continue;
    low = any ? std::min(low, b.low) : b.low;
    high = any ? std::max(high, b.high) : b.high;
    any = true;
  }
  // At least 1, so a clip that reads one number throughout still divides; every bar then sits on
  // the plot's bottom edge.
  const double span = static_cast<double>(std::max<int64_t>(high - low, 1));
  // Maps low to the plot's bottom (190) and high to its top (10): with low 0 and high 100, number
  // 50 lands at 10 + 180 × 0.5 = 100.
  const auto y = [&](int64_t n) {
    return kPlotTop + kPlotHeight * (1 - static_cast<double>(n - low) / span);
  };
  svg += Format("<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"#f7f7f7\"/>", kPlotLeft,
                kPlotTop, kPlotWidth, kPlotHeight);
  svg += "<g fill=\"#1f4e9c\">";
  for (size_t i = 0; i < bins.size(); ++i) {
    const TimelineBin& b = bins[i];
    if (b.read == 0) continue;
    // Each bar reaches one unit past its ends and is at least one unit wide, so a bin reading a
    // single number, or a bin narrower than a unit in a long clip, stays visible.
    const double top = y(b.high);
    svg += "<rect x=\"" + Num(x(i)) + "\" y=\"" + Num(top - 1) + "\" width=\"" +
           Num(std::max(binWidth, 1.0)) + "\" height=\"" + Num(y(b.low) - top + 2) + "\"/>";
  }
  svg += "</g>";
  // Axes: the numbers' range up, the frames across.
  svg += "<g font-size=\"11\" fill=\"#444\" font-family=\"sans-serif\">";
  // With no number read at all, both axis labels show 0.
  svg += Format("<text x=\"%g\" y=\"%g\" text-anchor=\"end\">number %lld</text>", kPlotLeft - 4,
                kPlotTop + 10, static_cast<long long>(any ? high : 0));
  svg += Format("<text x=\"%g\" y=\"%g\" text-anchor=\"end\">%lld</text>", kPlotLeft - 4,
                kPlotTop + kPlotHeight, static_cast<long long>(any ? low : 0));
  svg += Format("<text x=\"%g\" y=\"%g\">frame 0</text>", kPlotLeft, kPlotTop + kPlotHeight + 14);
  // Frames() - 1 is held at 0 so an empty timeline does not label frame -1.
  svg += Format("<text x=\"%g\" y=\"%g\" text-anchor=\"end\">frame %lld</text>",
                kPlotLeft + kPlotWidth, kPlotTop + kPlotHeight + 14,
                static_cast<long long>(std::max<int64_t>(timeline.Frames() - 1, 0)));
  svg += "</g>";

  // One lane for each kind of mark, the bins holding one joined into runs.
  for (int m = 0; m < kMarkKinds; ++m) {
    const Mark mark = static_cast<Mark>(m);
    const double top = lanesTop + m * (kLaneHeight + kLaneGap);
    svg += Format(
        "<text x=\"%g\" y=\"%g\" font-size=\"11\" font-family=\"sans-serif\" "
        "text-anchor=\"end\" fill=\"#444\">%s</text>",
        kPlotLeft - 4, top + kLaneHeight - 3, StyleOf(mark).name);
    svg += Format("<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"#f7f7f7\"/>",
                  kPlotLeft, top, kPlotWidth, kLaneHeight);
    svg += Format("<g fill=\"%s\" class=\"mark\" data-mark=\"%d\">", StyleOf(mark).colour, m);
    // Consecutive bins that have the mark become one rect; i then jumps to the run's end, so each
    // bin is looked at once per lane.
    for (size_t i = 0; i < bins.size();) {
      if (!bins[i].Has(mark)) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < bins.size() && bins[end].Has(mark)) ++end;
      double left = x(i), width = x(end) - x(i);
      // A narrow run is widened about its centre: a run 0.5 units wide moves left by 0.75 and
      // becomes 2 wide.
      if (width < kMinMarkWidth) {
        left -= (kMinMarkWidth - width) / 2;
        width = kMinMarkWidth;
      }
      // Its frames, shown when the pointer rests on it.
      const long long first = static_cast<long long>(i) * timeline.FramesPerBin();
      // The run's last frame is capped by the clip's length: at 10 frames a bin over 95 frames, a
      // run over bins 8 and 9 (end 10) gives first 80 and last min(100, 95) - 1 = 94.
      const long long last =
          std::min<long long>(static_cast<long long>(end) * timeline.FramesPerBin(),
                              std::max<int64_t>(timeline.Frames(), 1)) -
          1;
      // A run of a single frame gets the singular wording.
      const std::string rect = "<rect x=\"" + Num(left) + "\" y=\"" + Num(top) + "\" width=\"" +
                               Num(width) + "\" height=\"" + Num(kLaneHeight) + "\"><title>" +
                               StyleOf(mark).name +
                               (first >= last ? Format(" at frame %lld", first)
                                              : Format(" at frames %lld to %lld", first, last)) +
                               "</title></rect>";
      // A mark leads to the first event shown among its frames.
      const auto shown = std::find_if(events.begin(), events.end(), [&](const KeptEvent& e) {
        return e.mark == mark && e.first <= last && e.last >= first;
      });
      svg += shown == events.end()
                 ? rect
                 : "<a href=\"#" + ids +
                       Format("event-%zu\">", static_cast<size_t>(shown - events.begin()) + 1) +
                       rect + "</a>";
      i = end;
    }
    svg += "</g>";
  }
  return svg + "</svg>";
}

std::string Legend() {
  std::string html =
      "<ul class=\"legend\"><li><span class=\"swatch\" "
      "style=\"background:#1f4e9c\"></span>numbers read</li>";
  // The number bars' swatch comes first, then one per mark in lane order.
  for (const MarkStyle& style : kMarkStyles) {
    html += Format("<li><span class=\"swatch\" style=\"background:%s\"></span>%s</li>",
                   style.colour, style.name);
  }
  return html + "</ul>";
}

std::string Figure(const KeptFrame& kept) {
  // A crop of width 0 is captioned "not kept" in place of its label.
  const std::string caption =
      "<figcaption>frame " + std::to_string(kept.frame) + ": " +
      HtmlEscaped(kept.crop.width > 0 ? kept.label : std::string("not kept")) + "</figcaption>";
  const std::string uri =
      PngDataUri(kept.crop.pixels.data(), kept.crop.width, kept.crop.height, kept.crop.width);
  // When PngDataUri gives an empty string, a dashed placeholder box stands in for the image.
  if (uri.empty()) return "<figure><div class=\"gone\">not kept</div>" + caption + "</figure>";
  // Whole-number zoom, so pixelated rendering keeps pixels square: a 100-wide crop gets 2 (200
  // shown), a 30-wide one 8, and a 300-wide one 0, raised to 1.
  const int zoom = std::clamp(kCropShownWidth / kept.crop.width, 1, kMaxZoom);
  return Format("<figure><img class=\"crop\" width=\"%d\" height=\"%d\" alt=\"frame %lld\" src=\"",
                kept.crop.width * zoom, kept.crop.height * zoom,
                static_cast<long long>(kept.frame)) +
         uri + "\">" + caption + "</figure>";
}

// Builds the numbered list and the sections in one pass. The list comes first on the page, and
// both use the same id for each event, so every item links to its section.
std::string Events(const CropKeeper& crops, const std::string& ids) {
  const std::vector<KeptEvent>& events = crops.Events();
  if (events.empty()) return "<h2>Events</h2><p>No events.</p>";
  std::string list = "<h2>Events</h2><ol class=\"events\">";
  std::string sections;
  for (size_t i = 0; i < events.size(); ++i) {
    const KeptEvent& e = events[i];
    const std::string id = ids + "event-" + std::to_string(i + 1);
    const std::string swatch =
        Format("<span class=\"swatch\" style=\"background:%s\"></span>", StyleOf(e.mark).colour);
    list += "<li><a href=\"#" + id + "\">" + swatch + HtmlEscaped(e.text) + "</a></li>";
    sections +=
        "<section class=\"event\" id=\"" + id + "\"><h3>" + swatch + HtmlEscaped(e.text) + "</h3>";
    for (const KeptFrame& kept : e.frames) sections += Figure(kept);
    sections += "</section>";
  }
  list += "</ol>";
  // Events CropKeeper counted but did not keep are only counted here; their details are in the
  // other reports.
  if (crops.MoreEvents() > 0) {
    list += Format(
        "<p class=\"more\">and %lld more events, not shown (see the text or JSON "
        "report)</p>",
        static_cast<long long>(crops.MoreEvents()));
  }
  return list + "<h2>The stamp around each event</h2>" + sections;
}

}  // namespace

// Escapes the five characters that end an element's text or a quoted attribute. Control bytes
// below 0x20 come out as visible text, a newline as \x0a. Bytes from 0x80 up pass unchanged, so
// UTF-8 text survives under the page's utf-8 charset.
std::string HtmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Control characters would make the page invalid; shown as such.
        if (static_cast<unsigned char>(ch) < 0x20) {
          out += Format("\\x%02x", static_cast<unsigned char>(ch));
        } else {
          out += ch;
        }
    }
  }
  return out;
}

namespace {

// Leaves the body open; each renderer appends its content and closes the body and html.
std::string PageStart(const std::string& input) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width\">"
         "<title>stampel --check: " +
         HtmlEscaped(input) + "</title><style>" + kStyle + "</style></head><body>\n";
}

// A check's stamps, verdict and exit status, as terms of the head's list.
std::string Facts(const ReportHead& head) {
  std::string html;
  // With no stamp, one "not found" line keeps the stamp term in the list.
  if (head.stamps.empty()) html += "<dt>stamp</dt><dd class=\"stamp\">not found</dd>";
  for (const std::string& stamp : head.stamps) {
    html += "<dt>stamp</dt><dd class=\"stamp\">" + HtmlEscaped(stamp) + "</dd>";
  }
  html += "<dt>verdict</dt><dd class=\"verdict\">" + HtmlEscaped(head.verdict) + "</dd>";
  return html + Format("<dt>exit status</dt><dd class=\"status\">%d</dd>", head.exitStatus);
}

// A check's counts, timeline, closing lines and events.
std::string Findings(const ReportHead& head, const Timeline& timeline, const CropKeeper& crops,
                     const std::string& ids) {
  std::string html = "<table class=\"counts\">";
  for (const ReportCount& c : head.counts) {
    // data-count carries the JSON report's key, so the page's numbers can be matched to that
    // report's.
    html += "<tr><th>" + HtmlEscaped(c.label) + "</th><td data-count=\"" + HtmlEscaped(c.key) +
            "\">" + std::to_string(c.value) + "</td></tr>";
  }
  html += "</table>\n";
  html += Format("<h2>Timeline</h2><p>%lld frames, %lld to a column.</p>",
                 static_cast<long long>(timeline.Frames()),
                 static_cast<long long>(timeline.FramesPerBin()));
  html += TimelineSvg(timeline, crops.Events(), ids) + "\n" + Legend() + "\n";
  // The closing lines may run to one per range missing: the first are
  // shown, the rest counted, so that the page stays small.
  const size_t notes = std::min(head.notes.size(), kMaxNotes);
  // The list is opened and closed only when there are notes; the "more" item can only follow shown
  // ones.
  if (notes > 0) html += "<ul class=\"notes\">";
  for (size_t i = 0; i < notes; ++i) html += "<li>" + HtmlEscaped(head.notes[i]) + "</li>";
  if (head.notes.size() > notes) {
    html += "<li>and " + std::to_string(head.notes.size() - notes) +
            " more lines (see the text report)</li>";
  }
  if (notes > 0) html += "</ul>\n";
  return html + Events(crops, ids);
}

}  // namespace

std::string RenderReport(const ReportHead& head, const Timeline& timeline,
                         const CropKeeper& crops) {
  std::string html = PageStart(head.input);
  html += "<h1>stampel --check</h1><dl class=\"head\"><dt>input</dt><dd class=\"input\">" +
          HtmlEscaped(head.input) + "</dd>" + Facts(head) + "</dl>\n";
  // An empty prefix: this page's event anchors are plain "event-N".
  html += Findings(head, timeline, crops, "");
  return html + "\n</body></html>\n";
}

// The head and its table of contents link to "stamp-N" sections. The head, timeline and crops
// pointers of each section are dereferenced, so none may be null.
std::string RenderStampsReport(const std::string& input, const std::string& layout, int exitStatus,
                               const std::vector<StampSection>& stamps) {
  std::string html = PageStart(input);
  html += "<h1>stampel --check</h1><dl class=\"head\"><dt>input</dt><dd class=\"input\">" +
          HtmlEscaped(input) + "</dd><dt>stamps</dt><dd class=\"layout\">" + HtmlEscaped(layout) +
          "</dd>";
  html += Format("<dt>exit status</dt><dd class=\"status\">%d</dd></dl>\n<ol class=\"stamps\">",
                 exitStatus);
  for (size_t i = 0; i < stamps.size(); ++i) {
    html += Format("<li><a href=\"#stamp-%zu\">", i + 1) + HtmlEscaped(stamps[i].title) + ": " +
            HtmlEscaped(stamps[i].head->verdict) + "</a></li>";
  }
  html += "</ol>\n";
  for (size_t i = 0; i < stamps.size(); ++i) {
    const StampSection& s = stamps[i];
    // Prefixes this stamp's event anchors, so event 1 of stamp 2 is "stamp-2-event-1" and never
    // clashes with another section's.
    const std::string ids = Format("stamp-%zu-", i + 1);
    html += Format("<section class=\"stamp\" id=\"stamp-%zu\"><h2>", i + 1) + HtmlEscaped(s.title) +
            "</h2><dl class=\"head\">" + Facts(*s.head) + "</dl>\n";
    html += Findings(*s.head, *s.timeline, *s.crops, ids) + "</section>\n";
  }
  return html + "\n</body></html>\n";
}
