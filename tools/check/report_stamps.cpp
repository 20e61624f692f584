#include "tools/check/report_stamps.h"

#include <cmath>

#include "tools/check/format.h"
#include "tools/check/report_json.h"

namespace {

const StampTile& TileOf(const StampLayout& layout, int stamp) {
  return layout.tiles[layout.stamps[stamp]];
}

std::string TileJson(const StampTile& t) {
  return Format("{\"position\": %s, \"left\": %d, \"top\": %d, \"width\": %d, \"height\": %d}",
                JsonString(t.name).c_str(), t.x, t.y, t.width, t.height);
}

}  // namespace

std::string LayoutPhrase(const StampLayout& layout) {
  const StampTile& t = layout.tiles.front();
  const size_t n = layout.stamps.size();
  return Format("%zu stamp%s, in a %dx%d grid of %dx%d pictures", n, n == 1 ? "" : "s",
                layout.columns, layout.rows, t.width, t.height);
}

std::vector<std::string> LayoutLines(const StampLayout& layout) {
  std::vector<std::string> lines{"mosaic: " + LayoutPhrase(layout)};
  for (const StampTile& t : layout.tiles) {
    if (!t.stamped) lines.push_back("no stamp found in the " + t.name + ", not checked");
  }
  return lines;
}

std::string StampLabel(const StampLayout& layout, int stamp) {
  return Format("stamp %d of %zu (", stamp + 1, layout.stamps.size()) + TileOf(layout, stamp).name +
         ")";
}

std::string StampTitle(const StampLayout& layout, int stamp, const CheckResult& result) {
  const StampTile& t = TileOf(layout, stamp);
  std::string title = Format("stamp %d of %zu: ", stamp + 1, layout.stamps.size()) + t.name;
  if (result.stamp) {
    const FoundStamp& g = result.stamp->geometry;
    title += Format(", block at %ld,%ld", std::lround(t.x + g.left), std::lround(t.y + g.top));
  }
  return title;
}

std::string StampTag(const StampLayout& layout, int stamp) {
  return Format("\"stamp_index\": %d, \"position\": ", stamp + 1) +
         JsonString(TileOf(layout, stamp).name);
}

std::string LayoutJson(const StampLayout& layout) {
  std::string tiles;
  for (size_t i = 0; i < layout.tiles.size(); ++i) {
    const StampTile& t = layout.tiles[i];
    std::string tile = TileJson(t);
    tile.pop_back();
    int index = 0;
    for (size_t s = 0; s < layout.stamps.size(); ++s) {
      if (layout.stamps[s] == static_cast<int>(i)) index = static_cast<int>(s) + 1;
    }
    tile +=
        index ? Format(", \"stamp_index\": %d}", index) : std::string(", \"stamp_index\": null}");
    tiles.append(i ? ", " : "").append(tile);
  }
  return Format("{\"columns\": %d, \"rows\": %d, \"width\": %d, \"height\": %d, \"stamps\": %zu, ",
                layout.columns, layout.rows, layout.width, layout.height, layout.stamps.size()) +
         "\"tiles\": [" + tiles + "]}";
}

std::string StampsJson(const StampLayout& layout, const std::vector<std::string>& documents,
                       int exitStatus) {
  std::string out = "{\n  \"layout\": " + LayoutJson(layout) + ",\n  \"stamps\": [";
  for (size_t i = 0; i < documents.size(); ++i) {
    // The stamp's own document, opened to take its name and place first.
    const std::string& doc = documents[i];
    const size_t open = doc.find('{');
    const size_t close = doc.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close <= open) continue;
    out += i ? ",\n  {" : "\n  {";
    out += StampTag(layout, static_cast<int>(i)) +
           ", \"tile\": " + TileJson(TileOf(layout, static_cast<int>(i))) + "," +
           doc.substr(open + 1, close - open - 1) + "}";
  }
  out += Format("\n  ],\n  \"exit_status\": %d\n}\n", exitStatus);
  return out;
}
