#include "tools/check/stamp_check.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "filter/stamp_geometry.h"
#include "tools/check/cell_matcher.h"
#include "tools/check/narrower_stamp.h"
#include "tools/check/picture_change.h"
#include "tools/check/stamp_fit.h"
#include "tools/check/stamp_search.h"

namespace {

// Frames kept while the stamp's place is being settled.
constexpr size_t kMaxPending = 24;
// Frames of a narrower stamp that must show the video beyond it before it is
// taken for another clip's.
constexpr int kMinSplicedFrames = 2;

// How far a block found again may stray past a settled block's sides and
// still lie within it.
constexpr double kSlack = 1.0;  // pixels

// Whether a block lies within a settled block's columns.
bool WithinColumns(const FoundStamp& found, const FoundStamp& settled) {
  return found.left >= settled.left - kSlack && found.Right() <= settled.Right() + kSlack;
}

// Whether a block of fewer cells lies within the block settled before:
// part of it, or another clip's stamp of fewer digits at its place.
bool InsideBlock(const FoundStamp& found, const FoundStamp& settled) {
  return found.mirrored == settled.mirrored && found.cells < settled.cells &&
         WithinColumns(found, settled) && found.top >= settled.top - kSlack &&
         found.Bottom() <= settled.Bottom() + kSlack;
}

// Whether such a block is also at a smaller scale: parts of the settled
// block's glyphs (frames that blend two of its numbers, say) taken at
// another scale, not another stamp.
bool WithinBlock(const FoundStamp& found, const FoundStamp& settled) {
  constexpr double kSmaller = 0.85;  // of the settled block's scale
  return InsideBlock(found, settled) && found.scaleY < settled.scaleY * kSmaller;
}

// Whether a block squashed down is parts of glyphs, not a stamp: found in
// the mirror image, or right-aligned without its gap at the right edge. Where
// a crop took an upright stamp's gap, its last cell or its bottom rows, a
// block of a few rows fits what is left of the glyphs and reads other
// numbers; a squashed stamp there cannot be told from it and is not read.
bool SquashedPart(const FoundStamp& g, int width) {
  if (!SquashedLikeAPart(g)) return false;
  // A right-aligned stamp ends two stamp pixels short of the right edge.
  return g.mirrored || (g.right && width - g.Right() < g.scaleX);
}

// Whether a block lies within a settled stamp whose last cell the right edge
// cut: parts of its glyphs, whatever their scale, as no whole stamp fits
// there.
bool WithinCutBlock(const FoundStamp& found, const FoundStamp& settled, int width) {
  return !settled.mirrored && settled.right && settled.Right() > width + kSlack &&
         found.mirrored == settled.mirrored && found.cells <= settled.cells &&
         found.left >= settled.left - kSlack && found.top >= settled.top - kSlack &&
         found.Bottom() <= settled.Bottom() + kSlack;
}

// Whether a block starts inside a settled stamp whose leading cell the left
// edge cut, across its rows: parts of its glyphs and the picture after
// them, whatever their scale, as a left-aligned stamp starts at the
// picture's first column and no stamp starts inside another (two cells at a
// third of the stamp's scale, fitted in what a crop left of its last glyph,
// read 54 as -1). One flush with the edge may be the stamp itself.
bool StartsWithinLeadingCutBlock(const FoundStamp& found, const FoundStamp& settled) {
  return !settled.right && LeadingColumnsCut(settled) && found.mirrored == settled.mirrored &&
         found.left >= kSlack && found.left < settled.Right() && found.top < settled.Bottom() &&
         found.Bottom() > settled.top;
}

// Whether a block smaller across lies across the columns of a settled stamp
// that the picture's top or bottom edge may cut: parts of its glyphs' rows,
// in however many cells (the tops of 20 read as 211 at 0.6 of its scale),
// as no whole stamp fits there. At its scale across it may be the same stamp
// refined to another height, or another clip's stamp of fewer digits.
bool WithinRowsCutBlock(const FoundStamp& found, const FoundStamp& settled) {
  constexpr double kSmaller = 0.85;  // of the settled block's scale across
  return found.scaleX < settled.scaleX * kSmaller && found.mirrored == settled.mirrored &&
         WithinColumns(found, settled) && found.top < settled.Bottom() &&
         found.Bottom() > settled.top;
}

// Whether a block stands against the side edge opposite its alignment, away
// from the edge it is aligned to: the whole cells of a stamp whose last (or
// leading) cell that edge cut, not a stamp of its own, which stands at its
// aligned edge, or inside a picture (a window) far from both.
bool AgainstTheOtherEdge(const FoundStamp& g, int width) {
  if (g.mirrored) return false;
  const double cell = g.CellWidth();
  const double before = g.left, after = width - g.Right();
  return g.right ? before < cell && after > cell : after < cell && before > cell;
}

// Whether a right-aligned block ends short of the picture's right edge by
// more than the stamper's margin and less than a cell, with picture beside
// it up to the edge (no pad): the whole cells before a last cell that edge
// cut.
bool ShortOfTheRightEdge(const FoundStamp& g, const PictureEdges& content, int width) {
  if (!g.right || g.mirrored || content.right < width) return false;
  const double after = width - g.Right();
  return after > 2 * g.scaleX + kSlack && after < g.CellWidth();
}

// The right-aligned stamp whose whole cells g is, when g stands against the
// right edge as a left-aligned block, or short of it as a right-aligned one:
// the cell after them, cut by that edge, is its last. Its cells past the
// edge are not read, and blocks found inside it are parts of its glyphs.
std::optional<std::vector<FoundStamp>> WithLastCellCut(const std::vector<FoundStamp>& found,
                                                       const PictureEdges& content, int width) {
  const FoundStamp& g = found.front();
  const bool wholeCells =
      g.right ? ShortOfTheRightEdge(g, content, width) : AgainstTheOtherEdge(g, width);
  if (!wholeCells || g.cells >= kMaxStampCells) return std::nullopt;
  std::vector<FoundStamp> cut = found;
  for (FoundStamp& k : cut) {
    k.right = true;
    ++k.cells;
  }
  return cut;
}

}  // namespace

StampCheck::StampCheck(const CheckSettings& settings, int width, int height, CheckSink* sink)
    : settings_(settings),
      width_(width),
      height_(height),
      sink_(sink),
      locator_(std::make_unique<OrientedLocator>(settings.left, true, true)),
      sequence_(settings.start ? std::optional<int64_t>(*settings.start) : std::nullopt,
                settings.expectedFrames ? *settings.expectedFrames : -1),
      relocation_(settings.rate) {
  sequence_.ReportRunsAfter(settings.reportRunsAfter);
}

void StampCheck::Frame(const LumaView& view, const SharedLuma& copy) {
  const int64_t index = frames_++;
  std::vector<uint8_t> samples;
  SampleForChange(view, &samples);
  // A search at the edges gives way to one inside that is due.
  if (locating_ && !inside_ && relocation_.InsideDue(index)) Settle(false);
  if (locating_) {
    Locate(Kept(view, std::move(samples), inside_, index, copy));
  } else {
    Take(view, std::move(samples), index);
  }
  Bound(index);
}

void StampCheck::Take(const LumaView& view, std::vector<uint8_t> changeSamples, int64_t index) {
  const FrameNumbers read = Read(view, index);
  if (read.kind == FrameNumbers::Kind::kUnreadable) {
    // No frame read for a while: a window opened since may show the stamp
    // inside the picture. The search starts with this frame; those held
    // back, searched at the edges only, go on as unreadable.
    if (relocation_.InsideDue(index)) {
      relocation_.SearchingInside(index);
      ReleaseHeld();
      StartSearch(true);
      Locate(Kept(view, std::move(changeSamples), true, index));
      return;
    }
    // A frame that does not read is held back: a run of them may be a stamp
    // that moved or another clip's stamp, which a search finds and reads
    // them with.
    if (relocation_.MayHold()) {
      held_.push_back(Kept(view, std::move(changeSamples), false, index));
      held_.back().read = read;
      if (relocation_.SearchAgain()) SearchAgain();
      return;
    }
  }
  ReleaseHeld();
  Account(read, changeSamples, view);
}

void StampCheck::Locate(PendingPicture kept) {
  pending_.push_back(std::move(kept));
  if (locator_->Offer(pending_.back().view) || pending_.size() >= kMaxPending) Settle();
}

StampCheck::PendingPicture StampCheck::Kept(const LumaView& view,
                                            std::vector<uint8_t> changeSamples, bool whole,
                                            int64_t index, const SharedLuma& copy) {
  PendingPicture kept;
  if (whole && copy && view.firstRow == 0) {
    kept.luma = copy;
    kept.view = view;
  } else {
    const int rows = whole ? view.height - view.firstRow : StampSearchRows(view.height);
    auto luma = std::make_shared<std::vector<uint8_t>>();
    kept.view = CopyLumaRows(view, view.height - rows, luma.get());
    kept.luma = std::move(luma);
  }
  kept.changeSamples = std::move(changeSamples);
  kept.index = index;
  return kept;
}

void StampCheck::Settle(bool take) {
  locating_ = false;
  // A block of a single cell is not told from part of a glyph or a stamp's
  // leading cell; only a clip of up to ten frames has one, found by the
  // first search.
  if (take && locator_->SettleNow() && (!searched_ || locator_->Geometry().cells > 1)) {
    // Whole cells against the right edge are a right-aligned stamp whose
    // last cell that edge cut: the stamp is taken with it, and its frames
    // are not read.
    const PictureEdges content =
        pending_.empty() ? PictureEdges{height_, 0, width_} : ContentEdges(pending_.front().view);
    std::optional<std::vector<FoundStamp>> found =
        WithLastCellCut(locator_->Geometries(), content, width_);
    if (!found && !AgainstTheOtherEdge(locator_->Geometry(), width_) &&
        !SquashedPart(locator_->Geometry(), width_)) {
      found = locator_->Geometries();
    }
    if (found && (!stamp_ || (!StampLocator::Agree(found->front(), stamp_->geometry) &&
                              !WithinBlock(found->front(), stamp_->geometry) &&
                              !WithinCutBlock(found->front(), stamp_->geometry, width_) &&
                              !StartsWithinLeadingCutBlock(found->front(), stamp_->geometry) &&
                              !(reader_ && reader_->RowsMayBeCut() &&
                                WithinRowsCutBlock(found->front(), stamp_->geometry))))) {
      Adopt(*found);
    }
  }
  searched_ = true;
  // The cells a search shares are not wanted while frames are read.
  CellMatcher::ForgetShared();
  std::vector<PendingPicture> pending;
  pending.swap(pending_);
  for (const PendingPicture& kept : pending) {
    Account(Read(kept.view, kept.index), kept.changeSamples, kept.view);
  }
}

void StampCheck::StartSearch(bool inside) {
  locating_ = true;
  inside_ = inside;
  // The mirror image only where the stamp was found there: a search again
  // must stay cheap.
  locator_ = std::make_unique<OrientedLocator>(settings_.left, inside,
                                               stamp_ && stamp_->geometry.mirrored);
}

void StampCheck::SearchAgain() {
  // Searched again at the picture's edges only: a search inside costs
  // several, and a check must keep up with its source.
  StartSearch(false);
  std::vector<PendingPicture> held;
  held.swap(held_);
  for (PendingPicture& kept : held) {
    if (locating_) {
      Locate(std::move(kept));
    } else {
      Account(Read(kept.view, kept.index), kept.changeSamples, kept.view);
    }
  }
}

void StampCheck::Bound(int64_t index) {
  // A frame waits no longer than an event may: its events follow it.
  if (locating_ && !pending_.empty() && index - pending_.front().index >= settings_.maxWait) {
    Settle();
  }
  if (!held_.empty() && index - held_.front().index >= settings_.maxWait) ReleaseHeld();
}

void StampCheck::ReleaseHeld() {
  std::vector<PendingPicture> held;
  held.swap(held_);
  for (const PendingPicture& kept : held) Account(kept.read, kept.changeSamples, kept.view);
}

void StampCheck::Adopt(const std::vector<FoundStamp>& geometries) {
  // A pad below a crop is no part of the picture the stamp was cut by.
  const PictureEdges content =
      pending_.empty() ? PictureEdges{height_, 0, width_} : ContentEdges(pending_.front().view);
  auto reader = std::make_unique<SettledStampReader>(geometries, width_, height_, content);
  // A stamp of more cells, or of fewer not where the block before was, is
  // another clip's, stamped apart: its numbers are a sequence of their own.
  // Fewer cells where the block was are another clip's only when the
  // picture and the numbers show it; otherwise they may be its last cells
  // while the leading one is damaged, and their numbers are unverified.
  const bool inside = stamp_ && InsideBlock(geometries[0], stamp_->geometry);
  // The wider stamp found again after such cells not told for another
  // clip's: the same sequence.
  const bool back =
      widerStamp_ && !spliced_ && StampLocator::Agree(geometries[0], widerStamp_->geometry);
  const bool spliced = inside && Spliced(geometries[0], reader.get());
  if (inside) {
    if (!wider_) {
      wider_ = std::move(reader_);
      widerStamp_ = stamp_;
    }
  } else {
    wider_.reset();
    widerStamp_.reset();
  }
  spliced_ = spliced;
  if (stamp_ && stamp_->geometry.cells != geometries[0].cells && !back && (!inside || spliced)) {
    std::vector<InferredFrame> final;
    inference_.Interrupt(&final);
    Record(final, nullptr);
    inference_ = CarriedStampInference();
    sequence_.NewStamp(&events_);
    PassEvents();
  }
  SettledStamp stamp;
  stamp.geometry = geometries[0];
  stamp.width = width_;
  stamp.height = height_;
  if (settings_.expectedFrames) {
    stamp.expectedFrames = *settings_.expectedFrames;
    stamp.expectedCells = StampDigits(*settings_.expectedFrames, settings_.start.value_or(0));
  }
  stamp_ = stamp;
  inference_.SetCells(stamp.geometry.cells);
  reader_ = std::move(reader);
  sink_->Stamp(stamp);
}

bool StampCheck::Spliced(const FoundStamp& found, SettledStampReader* reader) const {
  NarrowerStamp narrower(stamp_->geometry, found, width_, height_);
  int video = 0;
  int64_t first = 0, firstIndex = 0;
  for (const PendingPicture& kept : pending_) {
    const LumaView view = AsRead(kept.view);
    const FrameNumbers read = reader->Read(view);
    if (read.kind != FrameNumbers::Kind::kNumber) continue;
    // Every frame it reads must show the video beyond it.
    if (narrower.Shows(view) != NarrowerStamp::Beyond::kVideo) return false;
    if (video++ == 0) {
      first = read.number;
      firstIndex = kept.index;
    }
  }
  if (video < kMinSplicedFrames) return false;
  return !haveRead_ || !narrower.Continues(lastRead_, first, firstIndex - lastReadIndex_);
}

LumaView StampCheck::AsRead(const LumaView& view) const {
  return stamp_ && stamp_->geometry.mirrored ? view.Mirrored() : view;
}

FrameNumbers StampCheck::Read(const LumaView& view, int64_t index) {
  FrameNumbers read;
  if (reader_) read = reader_->Read(AsRead(view));
  if (wider_) {
    const FrameNumbers wider = wider_->Read(AsRead(view));
    if (wider.kind != FrameNumbers::Kind::kUnreadable && spliced_) {
      read = FrameNumbers{};
    } else if (wider.kind != FrameNumbers::Kind::kUnreadable) {
      stamp_ = widerStamp_;
      reader_ = std::move(wider_);
      widerStamp_.reset();
      inference_.SetCells(stamp_->geometry.cells);
      sink_->Stamp(*stamp_);
      read = wider;
    } else if (spliced_) {
      // Another clip's stamp: read as it is.
    } else if (read.kind == FrameNumbers::Kind::kNumber) {
      read.kind = FrameNumbers::Kind::kReused;
    } else if (read.kind == FrameNumbers::Kind::kFields) {
      read = {FrameNumbers::Kind::kReused, read.bottom};
    }
  }
  relocation_.Read(index, read.kind != FrameNumbers::Kind::kUnreadable);
  return read;
}

void StampCheck::Account(const FrameNumbers& read, const std::vector<uint8_t>& changeSamples,
                         const LumaView& view) {
  const LumaView seen = AsRead(view);
  if (read.kind == FrameNumbers::Kind::kNumber || read.kind == FrameNumbers::Kind::kFields) {
    haveRead_ = true;
    lastRead_ = read.kind == FrameNumbers::Kind::kFields ? read.bottom : read.number;
    lastReadIndex_ = pictures_;
  }
  sink_->Picture(pictures_++, seen);
  const int changed = ChangedSamples(changeSamples, previousSamples_);
  previousSamples_ = changeSamples;
  std::vector<InferredFrame> final;
  inference_.Add(read, changed, &final);
  Record(final, &seen);
}

void StampCheck::Record(const std::vector<InferredFrame>& frames, const LumaView* current) {
  for (const InferredFrame& f : frames) {
    const bool readable = f.numbers.kind != FrameNumbers::Kind::kUnreadable;
    readFrames_ += readable ? 1 : 0;
    // The frame just read comes last when it is final already.
    const bool isCurrent = current && &f == &frames.back() && inference_.Pending() == 0;
    sink_->Frame({recorded_++, f.numbers, isCurrent ? current : nullptr});
    sequence_.Add(f.numbers, &events_);
    PassEvents();
  }
}

void StampCheck::PassEvents() {
  for (const SequenceEvent& e : events_) sink_->Event(e);
  events_.clear();
}

LumaRowPlan StampCheck::RowsAhead() const {
  LumaRowPlan plan;
  // A search inside looks at the whole picture; so does one due, which a
  // run of frames that do not read may bring.
  if (!stamp_ || (locating_ && inside_)) return plan;
  std::vector<FoundStamp> stamps{stamp_->geometry};
  if (widerStamp_) stamps.push_back(widerStamp_->geometry);
  plan.rows = SettledRows(height_, stamps);
  if (plan.rows.Whole()) return plan;
  // Frames kept may still be read, and so move the due search nearer.
  int64_t earliest = frames_;
  if (!pending_.empty()) earliest = std::min(earliest, pending_.front().index);
  if (!held_.empty()) earliest = std::min(earliest, held_.front().index);
  plan.until = relocation_.InsideDueFrom(earliest) - 1;
  return plan;
}

CheckResult StampCheck::Finish() {
  if (locating_) Settle();
  ReleaseHeld();
  std::vector<InferredFrame> final;
  inference_.Finish(&final);
  Record(final, nullptr);
  sequence_.Finish(&events_);
  PassEvents();
  CheckResult result;
  result.stamp = stamp_;
  result.summary = sequence_.Summary();
  if (result.summary.framesRead > 0 && readFrames_ == 0) {
    if (stamp_) {
      result.nothingRead = NothingRead{NothingRead::Reason::kNoFrameRead, ""};
    } else {
      result.nothingRead = NothingRead{NothingRead::Reason::kNoStampFound, locator_->WhyNot()};
    }
  }
  sink_->Finish(result);
  return result;
}
