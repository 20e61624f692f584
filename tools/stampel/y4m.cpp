/*
 * Reads and writes YUV4MPEG2 video. The header line is read a byte at a time and parsed into a
 * picture and frame rate; each frame is then a FRAME line followed by the picture's bytes. Samples
 * of more than 8 bits are reduced to 8-bit luma. Y4mReader keeps the header text it read, so
 * CountFrames can walk a regular file's frame lines by offset without moving the stream, while
 * Next reads them in order through ReadFrameLine. Y4mWriter writes a header line once in Begin and
 * a FRAME line ahead of each frame.
 */
#include "tools/stampel/y4m.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tools/stampel/decimal.h"
#include "tools/stampel/failure.h"
#include "tools/stampel/quote.h"

namespace {

constexpr std::string_view kSignature = "YUV4MPEG2";
constexpr std::string_view kFrameTag = "FRAME";
// Longest header or FRAME line taken, so that garbage cannot grow a line
// without bound.
constexpr size_t kMaxLine = 4096;

// Numbers in a header: digits only, no more than twelve.
constexpr DecimalSyntax kHeaderNumber{false, 12};

bool ParseCount(std::string_view text, long long* value) {
  return ParseDecimal(text, kHeaderNumber, 0, LLONG_MAX, value);
}

// N:D, two counts.
bool ParseRatio(std::string_view text, long long* num, long long* den) {
  // The first colon splits the text, so "30000:1001" gives 30000 and 1001; text with no colon
  // fails.
  const size_t colon = text.find(':');
  return colon != std::string_view::npos && ParseCount(text.substr(0, colon), num) &&
         ParseCount(text.substr(colon + 1), den);
}

// The chroma tags taken: 4:2:0 is stamped as I420, the others through their
// luma plane alone.
struct ChromaTag {
  std::string_view tag;
  FileLayout layout;
  std::string_view pixFmt;  // ffmpeg's name of the 8-bit format, for the hint
};
constexpr ChromaTag kChromaTags[] = {
    {"420jpeg", FileLayout::kI420, "yuv420p"},  {"420mpeg2", FileLayout::kI420, "yuv420p"},
    {"420paldv", FileLayout::kI420, "yuv420p"}, {"420", FileLayout::kI420, "yuv420p"},
    {"422", FileLayout::kYuv422p, "yuv422p"},   {"444", FileLayout::kYuv444p, "yuv444p"},
    {"411", FileLayout::kYuv411p, "yuv411p"},   {"mono", FileLayout::kGray, "gray"},
};

// The layout of a C tag's value and its bits a sample. Samples of more than
// 8 bits (420p10, 444p16, mono16, ...) are taken with deep, else refused with
// the ffmpeg option that gives 8.
FileLayout LayoutOfChroma(std::string_view value, std::string_view token, const std::string& name,
                          bool deep, int* bits) {
  *bits = 8;
  for (const ChromaTag& chroma : kChromaTags) {
    if (value == chroma.tag) return chroma.layout;
  }
  // With no exact match, a tag followed by an optional p and digits marks deeper samples. For
  // "420p10" the "420" entry leaves "p10" and then "10", so with deep set the bits become 10 and
  // the layout I420. Without deep, or for a count such as 17, it fails with the 8-bit hint.
  for (const ChromaTag& chroma : kChromaTags) {
    std::string_view depth = value.substr(0, chroma.tag.size()) == chroma.tag
                                 ? value.substr(chroma.tag.size())
                                 : std::string_view();
    if (!depth.empty() && depth[0] == 'p') depth.remove_prefix(1);
    if (!depth.empty() && depth.find_first_not_of("0123456789") == std::string_view::npos) {
      long long sampleBits = 0;
      if (deep && ParseCount(depth, &sampleBits) && sampleBits > 8 && sampleBits <= 16) {
        *bits = static_cast<int>(sampleBits);
        return chroma.layout;
      }
      Fail(name + ": YUV4MPEG2 chroma " + Quoted(token) +
           " has samples of more than 8 bits, which stampel does not stamp; convert with "
           "ffmpeg's -pix_fmt " +
           std::string(chroma.pixFmt));
    }
  }
  // Reached when no entry starts the value, or when the rest is not digits, as with "420x".
  Fail(name + ": YUV4MPEG2 chroma " + Quoted(token) +
       " is not supported (C420, C420jpeg, C420mpeg2, C420paldv, C422, C444, C411 or Cmono); "
       "convert with ffmpeg's -pix_fmt yuv420p");
}

[[noreturn]] void NotY4m(const std::string& name) {
  UsageFail(name + " is not YUV4MPEG2; for raw video give --format and --size (see --help)");
}

}  // namespace

Y4mHeader ParseY4mHeader(std::string_view line, const std::string& name, bool deep) {
  // The signature must end the line or be followed by a space, so "YUV4MPEG2X" is refused as not
  // YUV4MPEG2.
  if (line.substr(0, kSignature.size()) != kSignature ||
      (line.size() > kSignature.size() && line[kSignature.size()] != ' ')) {
    NotY4m(name);
  }
  Y4mHeader header;
  // -1 marks a dimension that was not given; zero passes here and goes on to MakePicture.
  long long width = -1;
  long long height = -1;
  FileLayout layout = FileLayout::kI420;  // no C tag: 4:2:0
  int bits = 8;
  const std::string_view params = line.substr(kSignature.size());
  size_t at = 0;
  // Tokens are split on single spaces, and doubled spaces give empty tokens, which are skipped.
  // After the last token, at lands one past the end and the loop stops.
  while (at < params.size()) {
    const size_t end = std::min(params.find(' ', at), params.size());
    const std::string_view token = params.substr(at, end - at);
    at = end + 1;
    if (token.empty()) continue;
    const std::string_view value = token.substr(1);
    switch (token[0]) {
      case 'W':
        if (!ParseCount(value, &width)) {
          Fail(name + ": bad YUV4MPEG2 width " + Quoted(token));
        }
        break;
      case 'H':
        if (!ParseCount(value, &height)) {
          Fail(name + ": bad YUV4MPEG2 height " + Quoted(token));
        }
        break;
      case 'C':
        layout = LayoutOfChroma(value, token, name, deep, &bits);
        break;
      case 'F': {
        long long num = 0;
        long long den = 0;
        // Both parts must be positive and fit in 32 bits before the casts below, so "F0:1" and
        // "F30:0" fail.
        if (!ParseRatio(value, &num, &den) || num <= 0 || den <= 0 || num > 0xFFFFFFFF ||
            den > 0xFFFFFFFF) {
          Fail(name + ": bad YUV4MPEG2 frame rate " + Quoted(token));
        }
        header.fpsNumerator = static_cast<unsigned>(num);
        header.fpsDenominator = static_cast<unsigned>(den);
        break;
      }
      case 'A': {  // pixel aspect, 0:0 when unknown
        long long num = 0;
        long long den = 0;
        // Only the form is checked; the ratio is not kept in the header.
        if (!ParseRatio(value, &num, &den)) {
          Fail(name + ": bad YUV4MPEG2 aspect ratio " + Quoted(token));
        }
        break;
      }
      case 'I':
        // The value must be exactly one of p, t, b, m or ?. It is checked but not stored.
        if (value.size() != 1 ||
            std::string_view("ptbm?").find(value[0]) == std::string_view::npos) {
          Fail(name + ": bad YUV4MPEG2 interlacing " + Quoted(token));
        }
        break;
      case 'X':  // extensions, passed on as they are
        break;
      default:
        // Any other tag letter ends the run instead of being passed over.
        Fail(name + ": unknown YUV4MPEG2 header token " + Quoted(token));
    }
  }
  if (width < 0) Fail(name + ": the YUV4MPEG2 header has no width (W)");
  if (height < 0) Fail(name + ": the YUV4MPEG2 header has no height (H)");
  try {
    header.picture = MakePicture(layout, width, height, kExitFailure);
  } catch (const Failure& failure) {
    // MakePicture's own failure is raised again with the input's name in front.
    Fail(name + ": " + failure.what());
  }
  if (bits > 8) {
    // Two bytes a sample, in every plane.
    header.picture.sampleBits = bits;
    // A frame of 3110400 bytes at 8 bits becomes 6220800 bytes.
    header.picture.frameBytes *= 2;
  }
  return header;
}

Y4mReader::Y4mReader(InStream& in, bool deep) : in_(in) {
  char signature[kSignature.size()];
  // Exactly the signature's length is read first, so another kind of input is refused before more
  // bytes are taken.
  const size_t got = in_.Read(signature, sizeof signature);
  // No bytes at all is reported as empty, not as another format.
  if (got == 0) Fail(in_.Name() + " is empty");
  if (got < sizeof signature || std::string_view(signature, got) != kSignature) NotY4m(in_.Name());
  header_.assign(signature, sizeof signature);
  // The rest of the line is read a byte at a time, so the stream stops just past the newline,
  // where the first FRAME line begins. header_ keeps the line without its newline.
  for (;;) {
    char c;
    if (in_.Read(&c, 1) == 0) Fail(in_.Name() + ": the YUV4MPEG2 header is cut short");
    if (c == '\n') break;
    // The cap of kMaxLine counts the signature too.
    if (header_.size() == kMaxLine) Fail(in_.Name() + ": the YUV4MPEG2 header is too long");
    header_ += c;
  }
  format_ = ParseY4mHeader(header_, in_.Name(), deep);
  io_ = PictureIo(format_.picture);
}

namespace {

// The luma of a frame of samples of more than 8 bits, at 8 bits, into the
// frame's luma plane.
void LumaToEightBits(const uint8_t* samples, int bits, VideoFrame& frame, int width, int height) {
  const int shift = bits - 8;
  // Rounds to nearest. At 10 bits the shift is 2 and half is 2, so 514 gives 129, and 1023 gives
  // 256, which is clipped to 255.
  const unsigned half = 1u << (shift - 1);
  for (int y = 0; y < height; ++y) {
    // Input rows are packed at width*2 bytes, while output rows follow the frame's pitch.
    const uint8_t* in = samples + static_cast<size_t>(y) * width * 2;
    uint8_t* out = frame.GetWritePtr() + static_cast<ptrdiff_t>(y) * frame.GetPitch();
    for (int x = 0; x < width; ++x) {
      // Samples are little-endian pairs, masked to bits so that stray high bits cannot push a
      // sample out of range.
      const unsigned v = (in[2 * x] | (in[2 * x + 1] << 8u)) & ((1u << bits) - 1);
      out[x] = static_cast<uint8_t>(std::min(255u, (v + half) >> shift));
    }
  }
}

}  // namespace

int64_t Y4mReader::CountFrames() {
  if (!in_.IsFile()) return -1;
  // The first FRAME line starts one byte past the stored header, after its newline. Reads by
  // offset leave the stream where the constructor left it.
  int64_t at = static_cast<int64_t>(header_.size()) + 1;
  int64_t frames = 0;
  char line[64];
  // A frame is counted at each offset inside the file. The walk stops at the file's end, at a line
  // without the FRAME tag, or when no newline comes within kMaxLine bytes.
  while (at < in_.Size() && frames <= INT32_MAX) {
    ++frames;
    const size_t got = in_.ReadAt(at, line, sizeof line);
    if (got < kFrameTag.size() || std::string_view(line, kFrameTag.size()) != kFrameTag) break;
    // The line's end, in the few bytes read or further on.
    const void* newline = std::memchr(line, '\n', got);
    int64_t lineBytes = newline ? static_cast<const char*>(newline) - line + 1 : 0;
    // Further 64-byte reads follow until a newline appears. A newline at byte 70 of the line turns
    // up in the second read, at scan = at + 64 and index 6, which gives 71 bytes.
    for (int64_t scan = at + static_cast<int64_t>(got); !lineBytes && scan - at < int64_t{kMaxLine};
         scan += static_cast<int64_t>(sizeof line)) {
      const size_t more = in_.ReadAt(scan, line, sizeof line);
      if (more == 0) break;
      newline = std::memchr(line, '\n', more);
      if (newline) lineBytes = scan - at + (static_cast<const char*>(newline) - line) + 1;
    }
    if (!lineBytes) break;
    // The next line starts after this line and one frame's bytes; frameBytes is already doubled
    // for deep samples.
    at += lineBytes + static_cast<int64_t>(format_.picture.frameBytes);
  }
  return frames;
}

bool Y4mReader::ReadFrameLine(int n) {
  const std::string where = in_.Name() + ": frame " + std::to_string(n);
  // Holds the tag and the one character after it.
  char start[kFrameTag.size() + 1];
  const size_t got = in_.Read(start, sizeof start);
  if (got == 0) return false;
  const size_t tag = std::min(got, kFrameTag.size());
  // Only the bytes that came are compared. A file that ends inside "FRAME" is therefore cut short,
  // while "FRAX" has no header.
  if (std::string_view(start, tag) != kFrameTag.substr(0, tag)) {
    Fail(where + " has no FRAME header");
  }
  if (got < sizeof start) throw InputCutShort(where + " is cut short");
  frameLine_.assign(start, kFrameTag.size());
  char c = start[kFrameTag.size()];
  // The tag must end the line or be followed by a space and parameters.
  if (c != '\n' && c != ' ') Fail(where + " has no FRAME header");
  // Parameters are read a byte at a time; frameLine_ keeps the whole line but its newline.
  while (c != '\n') {
    if (frameLine_.size() == kMaxLine) Fail(where + ": its FRAME header is too long");
    frameLine_ += c;
    if (in_.Read(&c, 1) == 0) throw InputCutShort(where + " is cut short");
  }
  return true;
}

PVideoFrame Y4mReader::Next(int n, FramePool& pool) {
  if (!ReadFrameLine(n)) return PVideoFrame();
  const Picture& picture = format_.picture;
  if (picture.sampleBits > 8) {
    // Two bytes a sample; with the luma alone looked at, the planes after it
    // are passed over.
    const size_t luma = static_cast<size_t>(picture.width) * picture.height * 2;
    // With only the luma looked at, just width*height*2 bytes are kept. At 1920x1080 that is
    // 4147200 bytes.
    deep_.resize(lumaOnly_ ? luma : picture.frameBytes);
    size_t got = in_.Read(deep_.data(), deep_.size());
    // The skip runs only after a full luma read, so a short read goes straight to the cut-short
    // check with the count it had.
    if (got == deep_.size() && deep_.size() < picture.frameBytes) {
      got += in_.Skip(picture.frameBytes - got);
    }
    if (got < picture.frameBytes) {
      throw InputCutShort(in_.Name() + ": frame " + std::to_string(n) + " is cut short (" +
                          std::to_string(got) + " of " + std::to_string(picture.frameBytes) +
                          " bytes)");
    }
    // A pool frame of the 8-bit shape, of which only the luma plane is written here.
    PVideoFrame frame = pool.New(PictureShape(picture));
    LumaToEightBits(deep_.data(), picture.sampleBits, *frame.get(), picture.width, picture.height);
    return frame;
  }
  // An 8-bit frame is first offered as a view of the file. A null view falls back to reading into
  // a pool frame.
  if (PVideoFrame mapped = io_.Map(in_, pool)) return mapped;
  PVideoFrame frame = pool.New(PictureShape(format_.picture));
  const size_t got =
      lumaOnly_ ? io_.ReadFirstPlaneRows(in_, *frame.get(), rows_) : io_.Read(in_, *frame.get());
  // After a FRAME line, even zero bytes counts as cut short, because the line promised a frame.
  if (got < format_.picture.frameBytes) {
    throw InputCutShort(in_.Name() + ": frame " + std::to_string(n) + " is cut short (" +
                        std::to_string(got) + " of " + std::to_string(format_.picture.frameBytes) +
                        " bytes)");
  }
  return frame;
}

bool Y4mReader::MoreFollows() {
  char byte;
  // Probes one byte past the last frame, and that byte is consumed.
  return in_.Read(&byte, 1) == 1;
}

void Y4mWriter::Begin() {
  // line_ is a member, so the bytes stay alive for the whole write.
  line_ = source_.HeaderLine() + "\n";
  out_.Write(line_.data(), line_.size());
}

void Y4mWriter::Write(const VideoFrame& frame) {
  line_ = source_.FrameLine() + "\n";
  // The FRAME line goes as a prefix span ahead of the frame's bytes.
  io_.Write(out_, frame, Span{reinterpret_cast<uint8_t*>(line_.data()), line_.size()});
}
