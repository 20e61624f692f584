// The words and JSON that name one of several stamps in the reports (a
// multiviewer's grid of stamped pictures): the layout, each stamp's label
// and title, and the JSON document that holds every stamp's entry.
#pragma once

#include <string>
#include <vector>

#include "tools/check/check_result.h"
#include "tools/check/stamp_set_sink.h"

// "4 stamps, in a 2x2 grid of 960x540 pictures".
std::string LayoutPhrase(const StampLayout& layout);
// The lines that tell the layout: the phrase, then each tile where no stamp
// was found.
std::vector<std::string> LayoutLines(const StampLayout& layout);
// What stamp's lines start with: "stamp 2 of 4 (top right quarter)".
std::string StampLabel(const StampLayout& layout, int stamp);
// Its section's heading: "stamp 2 of 4: top right quarter, block at
// 1272,706", the block's top left corner in the whole picture when a stamp
// was settled on.
std::string StampTitle(const StampLayout& layout, int stamp, const CheckResult& result);
// The JSON members that name stamp: "\"stamp_index\": 2, \"position\": ...".
std::string StampTag(const StampLayout& layout, int stamp);
// {"columns": 2, "rows": 2, ..., "tiles": [...]}.
std::string LayoutJson(const StampLayout& layout);
// The document of several stamps: the layout and "stamps", an entry for
// each holding what one stamp's document holds (documents: JsonReport's),
// named and placed, and the exit status of them all.
std::string StampsJson(const StampLayout& layout, const std::vector<std::string>& documents,
                       int exitStatus);
