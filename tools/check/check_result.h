// What a check of a stamped clip found, as values: the stamp settled on, each
// frame as read, the sequence's events and its summary. Report sinks turn
// them into text; the check itself writes none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/check/frame_numbers.h"
#include "tools/check/grey_reader.h"
#include "tools/check/luma_view.h"

// A stamp settled on, in a picture of width x height.
struct SettledStamp {
  FoundStamp geometry;
  int width = 0;
  int height = 0;
  // The cells the expected frame count and start give, when the count is
  // known; the stamp found may differ.
  std::optional<int> expectedCells;
  std::optional<int> expectedFrames;
};

// One frame's final reading, in clip order.
struct FrameRecord {
  int64_t index = 0;
  FrameNumbers numbers;
  // The frame's luma while the check still holds it, during the call only:
  // the whole picture, or for a frame kept while the stamp was searched
  // for, the rows a search looks at; null for a frame kept back longer.
  const LumaView* picture = nullptr;
};

struct SequenceEvent {
  enum class Kind { kStart, kSkip, kRepeat, kOutOfOrder, kUnreadable, kReused };
  Kind kind;
  int64_t frame;
  int64_t number;            // the number read
  int64_t previous;          // the number before it (kStart: the start expected)
  int64_t lastFrame;         // kUnreadable: the run's last frame; else frame
  int64_t unreadBefore = 0;  // kSkip: unreadable frames since the previous number
};

// Numbers of the expected range never read, in one run.
struct MissingRange {
  int64_t first;
  int64_t last;
  // How many of them frames may hold: unreadable frames, stamps carried
  // over from them, or the ends of a range whose start was not given.
  int64_t unverified;
  // All of them unverified because they lie beyond the numbers read and the
  // start was not given.
  bool atEnd = false;
  // All of them unverified because they lie past the last number read
  // before the stamp changed to another clip's.
  bool beforeNewStamp = false;
};

struct SequenceSummary {
  int64_t framesRead = 0;
  int64_t numbersSeen = 0;  // distinct numbers read
  int64_t dropped = 0;      // proven missing
  int64_t unverified = 0;   // missing, but unreadable frames may hold them
  int64_t repeated = 0;     // frames showing a number shown before
  int64_t outOfOrder = 0;
  int64_t unreadable = 0;  // frames
  int64_t reused = 0;      // frames whose stamp stayed while the picture changed
  // The first number read lies outside the stamped range --offset and
  // --frames give: the range is not judged at its ends then.
  bool wrongStart = false;
  int64_t expectedFrames = -1;  // -1 when not given
  int64_t pastEnd = 0;          // numbers read beyond the expected last one
  int64_t beforeStart = 0;      // numbers read below the expected start
  // Digits the stamp seems to have lost to a crop (see CutStampWatch); when
  // set, no frame's number is verified and nothing else is judged.
  int cutDigits = 0;
  // Leading cells a crop seems to have taken, at least: the numbers read
  // are the expected ones' last digits. Nothing is judged then either.
  int cutLeadingDigits = 0;
  int64_t expectedStart = 0;  // with cutLeadingDigits: the --offset given
  // Frames not read because a cell of the stamp is cut by the picture's side
  // edge (a crop through the stamp), of the unreadable ones.
  int64_t cutCellFrames = 0;
  std::vector<MissingRange> missing;
};

// Why a check with frames read no number from any of them.
struct NothingRead {
  enum class Reason {
    kNoStampFound,  // the search found no block that reads
    kNoFrameRead,   // a stamp was settled on and matched no frame
  };
  Reason reason;
  std::string searchMiss;  // kNoStampFound: what the search came closest to
};

struct CheckResult {
  std::optional<SettledStamp> stamp;  // the last settled on
  std::optional<NothingRead> nothingRead;
  SequenceSummary summary;
};

// Exit status of a check: 0 when every frame read and the numbers are
// exactly the stamped ones, 3 when a problem is proven, 4 when nothing is
// proven wrong but some frames could not be verified.
int CheckExitStatus(const SequenceSummary& s);
