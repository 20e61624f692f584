// stampel: stamps each frame's number into raw or YUV4MPEG2 video, with the
// Stampel plugin loaded and driven as its host would.
#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "filter/stamp_geometry.h"
#include "host/local/platform/platform.h"
#include "tools/stampel/checker.h"
#include "tools/stampel/failure.h"
#include "tools/stampel/input_clip.h"
#include "tools/stampel/numbering.h"
#include "tools/stampel/options.h"
#include "tools/stampel/progress.h"
#include "tools/stampel/raw.h"
#include "tools/stampel/stamper.h"
#include "tools/stampel/stream.h"
#include "tools/stampel/y4m.h"

namespace {

int Run(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  if (options.help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("stampel %s\n", STAMPEL_VERSION);
    return 0;
  }

  // Everything about the input is settled before the plugin sees a clip or
  // the output is created, so that a refused run leaves no output behind.
  std::optional<Picture> raw;
  if (options.format) {
    try {
      raw = MakePicture(*options.format, options.width, options.height, kExitUsage);
    } catch (const Failure& failure) {
      UsageFail(std::string("--size: ") + failure.what());
    }
  }
  // A check is stopped rather than ended: it reports what it saw. (Stamping
  // ends at once, and removes its partial output.)
  if (options.check) platform::StopOnRequest();
  const auto in = InStream::Open(options.input);
  std::unique_ptr<FrameReader> reader;
  Y4mReader* y4m = nullptr;
  if (raw) {
    reader = std::make_unique<RawReader>(*in, *raw);
  } else {
    // Reading stamps back takes any bit depth; stamping takes 8 bits.
    auto y4mReader = std::make_unique<Y4mReader>(*in, options.check);
    y4m = y4mReader.get();
    reader = std::move(y4mReader);
  }

  if (options.check) return RunCheck(options, *reader, *in);

  // The frame count when it is known: given, or from a file's size.
  std::optional<int64_t> frames;
  if (options.frames) {
    frames = *options.frames;
  } else if (const int64_t counted = reader->CountFrames(); counted >= 0) {
    frames = counted;
  }
  if (frames && *frames > INT_MAX) Fail(in->Name() + " holds more frames than a clip can have");
  const int offset = options.offset.value_or(0);
  // Past the largest 32-bit number the plugin's frame numbers wrap around to
  // negative ones and its digit count with them: every frame would show a
  // wrong, cut-off number.
  if (frames && *frames + offset > INT_MAX) {
    UsageFail("--offset " + std::to_string(offset) + " with " + std::to_string(*frames) +
              " frames takes the frame numbers past " + std::to_string(INT_MAX));
  }
  const Numbering numbering = NumberFrames(frames, options.digits, offset);
  const Picture& picture = reader->GetPicture();
  // Cells chosen by the user or by default, rather than by the plugin from
  // the frame count, get the tool's own message when they do not fit.
  const VideoInfo vi = VideoInfoOf(picture, numbering.clipFrames, 1, 1);
  if ((options.digits || !frames) && vi.height >= kMinStampHeight &&
      !StampFits(vi, numbering.digits)) {
    const int room = (picture.width - MinStampWidth(0)) / kCellPixels;
    UsageFail(in->Name() + ": a picture " + std::to_string(picture.width) + " pixels wide holds " +
              std::to_string(room) + (room == 1 ? " digit" : " digits") + ", not " +
              (options.digits ? "" : "the default ") + std::to_string(numbering.digits) +
              "; pass --digits " + std::to_string(room) + " or --frames N");
  }

  Stamper stamper(options.plugin.empty() ? DefaultPluginPath() : options.plugin);
  auto* input = new InputClip(*reader, stamper.Env().Frames(), numbering.clipFrames);
  const PClip source(input);
  const PClip stamped = stamper.Stamp(source, options.offset, options.left);

  const auto out = OutStream::Open(options.output, *in);
  std::unique_ptr<FrameWriter> writer;
  if (y4m) {
    writer = std::make_unique<Y4mWriter>(*out, *y4m);
  } else {
    writer = std::make_unique<RawWriter>(*out, *raw);
  }
  writer->Begin();

  // Each frame is read before the plugin asks for it: a stream of unknown
  // length ends cleanly where its input does, and bad input is reported
  // outside the plugin's frames.
  Progress progress(frames.value_or(-1), !options.quiet);
  for (int n = 0; !frames || n < *frames; ++n) {
    if (!input->Fetch(n)) {
      if (!frames) break;
      Fail(in->Name() + " ends after " + std::to_string(n) + " of " + std::to_string(*frames) +
           " frames");
    }
    if (n > numbering.lastFrame) Fail(PastLastNumber(in->Name(), numbering, n, offset));
    const PVideoFrame frame = stamped->GetFrame(n, &stamper.Env());
    if (!frame) Fail("the plugin gave no frame " + std::to_string(n));
    writer->Write(*frame.get());
    progress.Done(n + 1);
  }
  if (frames && reader->MoreFollows()) {
    Fail(in->Name() + " holds more than " + std::to_string(*frames) +
         " frames; pass --frames with its frame count");
  }
  progress.Finish();
  out->Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const Failure& failure) {
    if (*failure.what()) std::fprintf(stderr, "stampel: %s\n", failure.what());
    return failure.ExitCode();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "stampel: out of memory\n");
    return kExitFailure;
  }
}
