// The check's HTML report: the timeline's bins, the crops kept around
// events, the PNGs and the page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/check/crop_keeper.h"
#include "tools/check/html_page.h"
#include "tools/check/png_data.h"
#include "tools/check/report_html.h"
#include "tools/check/report_timeline.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace {

FrameNumbers Number(int64_t n) {
  return {FrameNumbers::Kind::kNumber, n, 0};
}
// A value-initialized FrameNumbers. The CropKeeper test expects it to be labelled "unreadable".
FrameNumbers Unreadable() {
  return {};
}

// A crop whose samples tell which frame it was taken from.
Crop CropOf(int64_t frame) {
  Crop crop;
  crop.width = 6;
  crop.height = 2;
  // The 12 samples fill the 6 x 2 crop. Taking the frame modulo 251 keeps the value in a byte, so
  // Labels can tell which frame a kept crop came from, unless the frames are 251 apart.
  crop.pixels.assign(12, static_cast<uint8_t>(frame % 251));
  return crop;
}

// Reads go to frames 0 to 4, 6 and 9, and frames 5, 7 and 8 are unread, so there are ten frames in
// all.
TEST(Timeline, BinsMergeInPairsKeepingRangesAndMarks) {
  // Ten frames in at most four bins: four frames a bin, the last bin partly
  // filled; a mark made while a bin stood for one frame survives merging.
  Timeline timeline(4);
  timeline.AddRead(0, 0);
  timeline.AddMark(Mark::kRepeated, 0, 0);
  for (int64_t n : {1, 2, 3, 5}) timeline.AddRead(n, n);
  timeline.AddUnread();
  timeline.AddRead(9, 7);  // two fields
  timeline.AddUnread();
  timeline.AddUnread();
  timeline.AddMark(Mark::kUnreadable, 8, 9);
  timeline.AddRead(20, 20);
  // Bins widen from one to two to four frames, so ten frames need three bins: frames 0-3, 4-7 and
  // 8-9.
  ASSERT_EQ(timeline.Frames(), 10);
  ASSERT_EQ(timeline.FramesPerBin(), 4);
  struct Want {
    int64_t frames, read, low, high;
    uint32_t marks;
  };
  // Marks are a bit set with one bit per Mark value. Bin 1 holds the reads 5 and (9, 7), so its
  // range runs from 5 to 9 and it has two reads. Bin 2 carries the unreadable mark made for frames
  // 8 to 9.
  const Want want[] = {{4, 4, 0, 3, 1u << static_cast<int>(Mark::kRepeated)},
                       {4, 2, 5, 9, 0},
                       {2, 1, 20, 20, 1u << static_cast<int>(Mark::kUnreadable)}};
  ASSERT_EQ(timeline.Bins().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const TimelineBin& b = timeline.Bins()[i];
    EXPECT_EQ(b.frames, want[i].frames) << i;
    EXPECT_EQ(b.read, want[i].read) << i;
    EXPECT_EQ(b.low, want[i].low) << i;
    EXPECT_EQ(b.high, want[i].high) << i;
    EXPECT_EQ(b.marks, want[i].marks) << i;
  }
}

// Every frame with f % 1000 == 7 is unread, which is 1000 frames in all. The bin count is checked
// to lie above 400 and at most 1000, which allows merging in pairs to leave the count as low as
// about half the limit.
TEST(Timeline, AMillionFramesStayInBoundedBinsWithEveryMark) {
  Timeline timeline(1000);
  const int64_t marked[] = {3, 499999, 999998};
  for (int64_t f = 0; f < 1000000; ++f) {
    if (f % 1000 == 7) {
      timeline.AddUnread();
    } else {
      timeline.AddRead(f, f);
    }
    for (const int64_t m : marked) {
      if (m == f) timeline.AddMark(Mark::kDropped, f, f);
    }
  }
  const std::vector<TimelineBin>& bins = timeline.Bins();
  ASSERT_LE(bins.size(), 1000u);
  ASSERT_GT(bins.size(), 400u);
  int64_t frames = 0, read = 0;
  std::vector<size_t> markedBins;
  for (size_t i = 0; i < bins.size(); ++i) {
    frames += bins[i].frames;
    read += bins[i].read;
    if (bins[i].Has(Mark::kDropped)) markedBins.push_back(i);
  }
  EXPECT_EQ(frames, 1000000);
  EXPECT_EQ(read, 1000000 - 1000);
  const int64_t per = timeline.FramesPerBin();
  // Each marked frame is expected in bin f / per. At 1024 frames a bin, frame 499999 would fall in
  // bin 488.
  EXPECT_EQ(markedBins,
            (std::vector<size_t>{static_cast<size_t>(3 / per), static_cast<size_t>(499999 / per),
                                 static_cast<size_t>(999998 / per)}));
  // A range marked across the whole input marks every bin, in bounded work.
  timeline.AddMark(Mark::kUnverified, 0, 999999);
  // bins refers to the timeline's own vector, so it shows the mark added after the reference was
  // taken.
  for (const TimelineBin& b : bins) EXPECT_TRUE(b.Has(Mark::kUnverified));
}

// Feeds frames as the check does: crops a few frames ahead of their reads.
struct Feed {
  CropKeeper keeper;
  std::vector<FrameNumbers> reads;
  int64_t offered = 0, labelled = 0;

  // Before labelling each frame, Run offers crops up to lead frames ahead, but never past the
  // frames in reads. With lead 12, frames 0 to 11 are offered before frame 0 is labelled. Run(k)
  // labels frames until k of them are labelled.
  void Run(int64_t untilLabelled, int64_t lead = 12) {
    while (labelled < untilLabelled) {
      while (offered < std::min<int64_t>(labelled + lead, static_cast<int64_t>(reads.size()))) {
        keeper.Offer(offered, CropOf(offered));
        ++offered;
      }
      keeper.Label(labelled, reads[static_cast<size_t>(labelled)]);
      ++labelled;
    }
  }
};

std::vector<std::string> Labels(const KeptEvent& e) {
  std::vector<std::string> labels;
  for (const KeptFrame& k : e.frames) {
    // A kept frame shows its label only if its crop is 6 wide, holds the samples CropOf gives for
    // that frame, and was labelled. Any other frame shows "-".
    const bool samplesMatch =
        k.crop.width == 6 && k.crop.pixels == CropOf(k.frame).pixels && k.labelled;
    labels.push_back(std::to_string(k.frame) + ":" + (samplesMatch ? k.label : "-"));
  }
  return labels;
}

TEST(CropKeeper, KeepsTheFramesAroundEventsReportedLate) {
  // 0..99 read, 100..399 unreadable, then a drop of 5 numbers and a repeat;
  // frames 700 on read on. The events come when the check would tell them:
  // the run of unreadable frames only after it ended, hundreds of frames on.
  Feed feed;
  // Frames 0-99 and 400-499 show their own numbers and 100-399 are unreadable. From 500 on, frames
  // show f + 5, except frame 600, which shows 604.
  for (int64_t f = 0; f < 1000; ++f) {
    if (f >= 100 && f < 400) {
      feed.reads.push_back(Unreadable());
    } else if (f < 500) {
      feed.reads.push_back(Number(f));
    } else if (f == 600) {
      feed.reads.push_back(Number(f + 4));  // repeats 599 + 5
    } else {
      feed.reads.push_back(Number(f + 5));
    }
  }
  // The unreadable run is reported only after frame 400 is labelled. Its event keeps 99, the run's
  // first frame 100, and 400.
  feed.Run(401);
  feed.keeper.Event(Mark::kUnreadable, 100, 399, "frames 100 to 399: unreadable");
  // Ten frames past the drop are labelled before it is reported, yet the event still holds 499,
  // 500 and 501.
  feed.Run(510);
  feed.keeper.Event(Mark::kDropped, 500, 500, "frame 500: 505 after 499, skips 500 to 504");
  feed.Run(601);
  feed.keeper.Event(Mark::kRepeated, 600, 600, "frame 600: 604 again");  // before 601 is read
  feed.Run(800);
  // Frame 650 was no change and is long gone: said so, never made up.
  feed.keeper.Event(Mark::kCarried, 650, 650, "frame 650");
  feed.Run(1000);
  // The last frame has no frame after it, so its event holds only 998 and 999.
  feed.keeper.Event(Mark::kOutOfOrder, 999, 999, "frame 999");  // the last frame
  feed.keeper.Finish();

  // Each event keeps the frame before it, its first frame and the frame after its last, each as
  // "frame:label".
  const std::vector<std::vector<std::string>> want = {
      {"99:99", "100:unreadable", "400:400"},
      {"499:499", "500:505", "501:506"},
      {"599:604", "600:604", "601:606"},
      {"649:-", "650:-", "651:-"},
      {"998:1003", "999:1004"},
  };
  ASSERT_EQ(feed.keeper.Events().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(Labels(feed.keeper.Events()[i]), want[i]) << feed.keeper.Events()[i].text;
  }
}

TEST(CropKeeper, KeepsTheFirstEventsAndCountsTheRest) {
  Feed feed;
  // Even frames show f + 1000000 and odd frames show their own number. Each frame from 1 on
  // reports frame f - 1 out of order, which makes 2999 events.
  for (int64_t f = 0; f < 3000; ++f) feed.reads.push_back(Number(f % 2 ? f : f + 1000000));
  for (int64_t f = 0; f < 3000; ++f) {
    // Frame f is labelled before the event for f - 1, so that event's following frame is already
    // labelled when it arrives.
    feed.Run(f + 1);
    if (f > 0) feed.keeper.Event(Mark::kOutOfOrder, f - 1, f - 1, "frame");
  }
  feed.keeper.Finish();
  ASSERT_EQ(feed.keeper.Events().size(), CropKeeper::kMaxEvents);
  EXPECT_EQ(feed.keeper.MoreEvents(), 2999 - static_cast<int64_t>(CropKeeper::kMaxEvents));
  // Event 199 is the 200th one kept. It is at frame 199, and its even neighbours 198 and 200 carry
  // the 1000000 added to them.
  EXPECT_EQ(Labels(feed.keeper.Events()[199]),
            (std::vector<std::string>{"198:1000198", "199:199", "200:1000200"}));
}

TEST(PngData, EncodesThatDecodesToTheSamePixels) {
  // The padding follows the byte count: one byte gives two digits and "==", two give three digits
  // and "=", three give four digits and no padding.
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  // The length-4 constructor keeps the zero byte inside the string.
  EXPECT_EQ(Base64(std::string("\xff\xfe\x00\x01", 4)), "//4AAQ==");

  // 5 x 3 samples taken from a wider buffer (stride 8).
  std::vector<uint8_t> buffer(24);
  // The 24 bytes are three rows with a stride of 8, and i * 11 wraps modulo 256. Only 5 samples a
  // row belong to the picture, so columns 5 to 7 must not appear in the PNG.
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 11);
  const std::string uri = PngDataUri(buffer.data(), 5, 3, 8);
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(uri.compare(0, prefix.size(), prefix), 0);
  // Decoded back with stb's reader.
  std::string png;
  const std::string digits = uri.substr(prefix.size());
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Each digit adds 6 bits, and a byte comes out once 8 are held. Older bits above these are
  // masked off by the 0xff. Decoding stops at the first '='.
  uint32_t bits = 0;
  int have = 0;
  for (const char c : digits) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<uint32_t>(alphabet.find(c));
    have += 6;
    if (have >= 8) {
      have -= 8;
      png += static_cast<char>((bits >> have) & 0xff);
    }
  }
  int w = 0, h = 0, channels = 0;
  // A last argument of 0 asks stb for the file's own channel count, so channels must come back as
  // 1 for a grey image.
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                          static_cast<int>(png.size()), &w, &h, &channels, 0);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(channels, 1);
  for (int y = 0; y < 3; ++y) {
    // The decoded pixels are packed 5 to a row, while the source rows are 8 apart.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(pixels[y * 5 + x], buffer[y * 8 + x]) << x << "," << y;
  }
  stbi_image_free(pixels);

  // A zero width gives an empty string, not a data URI.
  EXPECT_EQ(PngDataUri(buffer.data(), 0, 3, 8), "");
}

TEST(HtmlPage, HoldsTheHeadEscapedAndNothingFromElsewhere) {
  ReportHead head;
  // The name holds <, >, & and quotes, which the page must show escaped.
  head.input = "<clip> & \"more\".y4m";
  head.stamps = {"3 cells, right-aligned"};
  head.verdict = "a problem is proven";
  head.exitStatus = 3;
  head.counts = {{"dropped", "dropped", 5}, {"frames_read", "frames read", 245}};
  Timeline timeline;
  CropKeeper crops;
  for (int64_t f = 0; f < 4; ++f) {
    timeline.AddRead(f, f);
    crops.Offer(f, CropOf(f));
    crops.Label(f, Number(f));
  }
  // There are 100 notes. The page must list 0 to 38, which is the first 20, and must not list 40.
  // The other 80 are summed up as "and 80 more lines".
  for (int i = 0; i < 100; ++i) head.notes.push_back("dropped: " + std::to_string(i * 2));
  crops.Event(Mark::kDropped, 2, 2, "frame 2: <b>");
  timeline.AddMark(Mark::kDropped, 2, 2);
  crops.Finish();
  const std::string page = RenderReport(head, timeline, crops);
  // Events are numbered from 1. The timeline's rect for the marked bin links to the event's
  // anchor.
  for (const char* want :
       {"&lt;clip&gt; &amp; &quot;more&quot;.y4m", "<td data-count=\"dropped\">5</td>",
        "<td data-count=\"frames_read\">245</td>", "<dd class=\"status\">3</dd>",
        "<a href=\"#event-1\">", "id=\"event-1\"", "<a href=\"#event-1\"><rect",
        "frame 2: &lt;b&gt;", "src=\"data:image/png;base64,", "figcaption>frame 3: 3</figcaption>",
        "<li>dropped: 38</li>", "and 80 more lines"}) {
    EXPECT_NE(page.find(want), std::string::npos) << want;
  }
  // The page must hold no script, no link off the page, no CSS import or url(), and no raw <b>
  // from the event text.
  for (const char* never :
       {"<script", "http:", "https:", "<b>", "@import", "url(", "dropped: 40<"}) {
    EXPECT_EQ(page.find(never), std::string::npos) << never;
  }
  // Crops enlarged by whole pixels, at most 8 times: 6 x 2 shown as 48 x 16.
  EXPECT_NE(page.find("width=\"48\" height=\"16\""), std::string::npos);
}

}  // namespace

namespace {

TEST(HtmlReport, CropsStayInsideThePictureRowsHeld) {
  FoundStamp small;  // three cells at full size, 2 px from the right edge
  small.cells = 3;
  small.left = 320 - 2 - 3 * small.CellWidth();
  small.top = 240 - small.CellHeight();
  FoundStamp big = small;  // ten cells, three and two times the size, past the left edge
  big.cells = 10;
  big.scaleX = 3;
  big.scaleY = 2;
  big.left = -6;
  big.top = 240 - big.CellHeight();
  struct Case {
    const char* what;
    int width, height, firstRow;
    const FoundStamp* stamp;
    bool left;
    HtmlReport::Region want;
  };
  const Case cases[] = {
      {"stamp with its margin", 320, 240, 0, &small, false, {284, 222, 36, 18}},
      {"only the rows held", 320, 240, 230, &small, false, {284, 230, 36, 10}},
      {"cut at the edges and in size", 320, 240, 0, &big, false, {0, 204, 240, 36}},
      {"no stamp yet, right", 320, 240, 0, nullptr, false, {200, 220, 120, 20}},
      {"no stamp yet, left", 320, 240, 0, nullptr, true, {0, 220, 120, 20}},
      {"a picture smaller than the search", 16, 14, 0, nullptr, false, {0, 0, 16, 14}},
      {"no row held", 320, 240, 240, &small, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The samples pointer is null, so RegionOf must work from the geometry alone. A firstRow equal
    // to the height holds no row and gives an all-zero region.
    const LumaView view{nullptr, c.width, c.height, c.firstRow, c.width, 1, false};
    const HtmlReport::Region r = HtmlReport::RegionOf(view, c.stamp, c.left);
    EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}),
              std::vector<int>({c.want.x, c.want.y, c.want.width, c.want.height}))
        << c.what;
  }
}

// A skip is a proven drop only when the unreadable frames inside it, its last field, cannot hold
// the missing numbers. The other kinds each map to one mark.
TEST(HtmlReport, DropsMarkedOnlyWhereNoUnreadableFrameCanHoldThem) {
  using Kind = SequenceEvent::Kind;
  struct Case {
    SequenceEvent event;
    Mark want;
  };
  const Case cases[] = {
      {{Kind::kSkip, 10, 15, 9, 10, 0}, Mark::kDropped},
      {{Kind::kSkip, 10, 15, 9, 10, 2}, Mark::kDropped},     // 5 missing, at most 4 held
      {{Kind::kSkip, 10, 15, 9, 10, 3}, Mark::kUnverified},  // 5 missing, up to 6 held
      {{Kind::kSkip, 10, 12, 9, 10, 1}, Mark::kUnverified},  // 2 missing, up to 2 held
      {{Kind::kRepeat, 10, 9, 9, 10}, Mark::kRepeated},
      {{Kind::kOutOfOrder, 10, 3, 9, 10}, Mark::kOutOfOrder},
      {{Kind::kStart, 0, 5, 0, 0}, Mark::kWrongStart},
      {{Kind::kUnreadable, 10, 0, 0, 20}, Mark::kUnreadable},
      {{Kind::kReused, 10, 9, 9, 10}, Mark::kCarried},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HtmlReport::MarkOf(c.event), c.want) << c.event.frame << " " << c.event.number;
  }
}

}  // namespace

namespace {

TEST(HtmlReport, VerdictSaysWhatWasProvenOrWhyNothingWas) {
  SequenceSummary clean;
  clean.framesRead = clean.numbersSeen = 100;
  SequenceSummary proven = clean;
  proven.dropped = 5;
  proven.repeated = 2;
  proven.expectedFrames = 103;
  proven.framesRead = 98;
  SequenceSummary unread;
  unread.framesRead = unread.unreadable = 10;
  SequenceSummary unverified = clean;
  unverified.unverified = 3;
  SequenceSummary cut = clean;
  cut.cutDigits = 1;
  cut.unverified = 100;  // as the accounting gives it: no number verified
  const struct {
    const SequenceSummary& summary;
    const char* want;
  } cases[] = {
      {clean, "every frame read: the numbers are exactly the stamped sequence"},
      {proven, "problem proven: 5 dropped, 2 repeated, wrong frame count"},
      {unread, "no number read: nothing verified"},
      {unverified, "nothing proven wrong, but some frames are unverified"},
      {cut, "the stamp's last cells likely cut off: no frame's number verified"},
  };
  for (const auto& c : cases) {
    // The verdict depends on both the summary and the exit status that CheckExitStatus derives
    // from it. For example, 98 frames read against 103 expected adds "wrong frame count".
    EXPECT_EQ(HtmlReport::Verdict(c.summary, CheckExitStatus(c.summary)), c.want);
  }
}

}  // namespace
