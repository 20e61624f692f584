/*
 * Turns the command line into Options. Each argument that begins with '-' and is not "-" alone is
 * looked up in kOptions by name or alias. Its value comes from "=VALUE" or from the next argument
 * and goes to the spec's take function, which checks it and stores it or raises a usage Failure.
 * Other arguments become at most two operands: the input and the output. Rules that join several
 * options are checked only after every argument is read, so the order of options does not matter.
 * The same table gives --help its option lines, which UsageText builds once.
 */
#include "tools/stampel/options.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <vector>

#include "tools/stampel/decimal.h"
#include "tools/stampel/failure.h"
#include "tools/stampel/numbering.h"
#include "tools/stampel/quote.h"

namespace {

// Numbers on the command line: an optional sign, up to eighteen digits.
constexpr DecimalSyntax kOptionNumber{true, 18};

// --format's names: ffmpeg's pixel formats first, then the frame server's
// names of the tool's first versions. Byte order within an RGB pixel does
// not matter: the stamp is grey.
struct FormatName {
  std::string_view name;
  FileLayout layout;
};
// Names are matched exactly and in table order, and that order is also the one FormatList shows.
// Several names share one layout because only the first plane is stamped. For example, nv21's
// swapped chroma pair passes through as nv12's does, and each yuvj name acts as its yuv
// counterpart.
constexpr FormatName kFormatNames[] = {
    {"bgr24", FileLayout::kRgb24},     {"rgb24", FileLayout::kRgb24},
    {"bgra", FileLayout::kRgb32},      {"rgba", FileLayout::kRgb32},
    {"bgr0", FileLayout::kRgb32},      {"rgb0", FileLayout::kRgb32},
    {"yuyv422", FileLayout::kYuy2},    {"yuv420p", FileLayout::kI420},
    {"yuvj420p", FileLayout::kI420},   {"nv12", FileLayout::kNv12},
    {"nv21", FileLayout::kNv12},       {"gray", FileLayout::kGray},
    {"yuv422p", FileLayout::kYuv422p}, {"yuvj422p", FileLayout::kYuv422p},
    {"yuv444p", FileLayout::kYuv444p}, {"yuvj444p", FileLayout::kYuv444p},
    {"yuv411p", FileLayout::kYuv411p}, {"rgb32", FileLayout::kRgb32},
    {"yuy2", FileLayout::kYuy2},       {"yv12", FileLayout::kYv12},
    {"i420", FileLayout::kI420},
};

// Joins the names with ", " in table order, as in "bgr24, rgb24, bgra, ...", for the unknown
// --format message.
std::string FormatList() {
  std::string list;
  for (const FormatName& format : kFormatNames) {
    if (!list.empty()) list += ", ";
    list += format.name;
  }
  return list;
}

// The value is asked for within int's range, so the cast below keeps it. Giving --offset again
// overwrites the earlier value, as every option here does.
void TakeOffset(Options& options, std::string_view text) {
  long long v;
  if (!ParseDecimal(text, kOptionNumber, INT_MIN, INT_MAX, &v)) {
    UsageFail("--offset needs a whole number from " + std::to_string(INT_MIN) + " to " +
              std::to_string(INT_MAX) + ", not " + Quoted(text));
  }
  options.offset = static_cast<int>(v);
}

// A count of zero is refused, so a known frame count is always at least one.
void TakeFrames(Options& options, std::string_view text) {
  long long v;
  if (!ParseDecimal(text, kOptionNumber, 1, INT_MAX, &v)) {
    UsageFail("--frames needs a frame count from 1 to " + std::to_string(INT_MAX) + ", not " +
              Quoted(text));
  }
  options.frames = static_cast<int>(v);
}

void TakeFormat(Options& options, std::string_view text) {
  for (const FormatName& format : kFormatNames) {
    if (text == format.name) {
      options.format = format.layout;
      return;
    }
  }
  UsageFail("unknown --format " + Quoted(text) + " (" + FormatList() +
            "); convert other video with ffmpeg's -pix_fmt yuv420p");
}

// The range is 1 to kMaxDigits, the ten digits of a 32-bit frame number.
void TakeDigits(Options& options, std::string_view text) {
  long long v;
  if (!ParseDecimal(text, kOptionNumber, 1, kMaxDigits, &v)) {
    UsageFail("--digits needs a count of digits from 1 to " + std::to_string(kMaxDigits) +
              ", not " + Quoted(text));
  }
  options.digits = static_cast<int>(v);
}

// Only the first 'x' splits the text: "640x480" gives w = 640 and h = 480. The explicit '-' checks
// refuse a sign that kOptionNumber would otherwise accept, as in "-0x480" or "640x-1". Zero passes
// here, and MakePicture later refuses it along with sizes too large for the host.
void TakeSize(Options& options, std::string_view text) {
  const size_t x = text.find('x');
  long long w;
  long long h;
  if (x == std::string_view::npos || text.substr(0, 1) == "-" || text.substr(x + 1, 1) == "-" ||
      !ParseDecimal(text.substr(0, x), kOptionNumber, 0, LLONG_MAX, &w) ||
      !ParseDecimal(text.substr(x + 1), kOptionNumber, 0, LLONG_MAX, &h)) {
    UsageFail("--size needs WIDTHxHEIGHT in pixels, such as 640x480, not " + Quoted(text));
  }
  options.width = w;
  options.height = h;
  options.sized = true;
}

// "--plugin=" gives an empty path, which would otherwise mean the default plugin, so it is
// refused.
void TakePlugin(Options& options, std::string_view text) {
  options.plugin = text;
  if (options.plugin.empty()) UsageFail("--plugin needs a path");
}

// "-" is refused because the page must be written to a file, and standard output already carries
// the --check report.
void TakeReport(Options& options, std::string_view text) {
  if (text.empty() || text == "-") UsageFail("--report needs a file name for the HTML page");
  options.report = text;
}

// An option of the command line and its line in --help.
struct OptionSpec {
  std::string_view name;
  std::string_view argument;  // what its value is called; empty for a flag
  std::string_view help;      // lines, '\n' between them
  // Takes the value (empty for a flag) into the options.
  void (*take)(Options& options, std::string_view value);
  std::string_view alias = {};  // another name, left out of --help
};

// The order of entries is both the search order and the order of lines in --help. The flags'
// lambdas capture nothing, so they convert to the plain function pointer in take.
constexpr OptionSpec kOptions[] = {
    {"--offset", "N", "add N to each frame's index to give the number shown", TakeOffset},
    {"--left", "", "put the digits at the bottom left instead of the bottom right",
     [](Options& o, std::string_view) { o.left = true; }},
    {"--digits", "N",
     "stamp N digits (1 to 10) on every frame, and take as many\n"
     "frames as N digits number; for a pipe without --frames the\n"
     "default is 6 (up to 999999 with no --offset)",
     TakeDigits},
    {"--frames", "N",
     "the input's exact frame count, which sets the number of digits\n"
     "as the plugin counts them; a file's is taken from its size",
     TakeFrames},
    {"--format", "FMT",
     "raw input, by ffmpeg's -pix_fmt name: bgr24, rgb24, bgra, rgba,\n"
     "bgr0, rgb0, yuyv422, yuv420p, yuvj420p; and nv12, nv21, gray,\n"
     "yuv422p, yuvj422p, yuv444p, yuvj444p, yuv411p, whose luma is\n"
     "stamped as yuv420p's, chroma untouched. Also the frame server's\n"
     "rgb24 (B,G,R), rgb32, yuy2, yv12 and i420. Rows top-down",
     TakeFormat},
    {"--size", "WxH", "raw input: the picture's width and height", TakeSize},
    {"--plugin", "PATH", "the plugin module to use (default: the one beside stampel)", TakePlugin},
    {"--quiet", "", "no progress or status line on a terminal",
     [](Options& o, std::string_view) { o.quiet = true; }},
    {"--check", "",
     "read the numbers stamped with these arguments back and report\n"
     "dropped, repeated, reordered and unreadable frames; without\n"
     "--frames the digit count is found from the picture",
     [](Options& o, std::string_view) { o.check = true; }},
    {"--json", "", "with --check: the report as one JSON document",
     [](Options& o, std::string_view) { o.json = true; }},
    {"--report", "FILE",
     "with --check: also write the report as one HTML page, with a\n"
     "timeline and the stamp as seen around each event",
     TakeReport},
    {"--json-lines", "",
     "with --check: the report as JSON Lines, one object a line as\n"
     "each is made: the stamp found, the events, then the summary",
     [](Options& o, std::string_view) { o.jsonLines = true; }},
    {"--help", "", "show this text", [](Options& o, std::string_view) { o.help = true; }, "-h"},
    {"--version", "", "show the version", [](Options& o, std::string_view) { o.version = true; }},
};

// Linear search with exact matches only, so abbreviations such as "--off" are unknown. An empty
// alias is skipped so that it can never match.
const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (name == spec.name || (!spec.alias.empty() && name == spec.alias)) return &spec;
  }
  return nullptr;
}

// The options' lines of --help: each name and value, then its help from a
// fixed column.
std::string OptionLines() {
  // Example: "  --offset N" is 12 characters and is padded to column 18. A name longer than 17
  // characters still gets one space, because of the size + 1 below.
  constexpr size_t kHelpColumn = 18;
  std::string lines;
  for (const OptionSpec& spec : kOptions) {
    std::string line = "  ";
    line += spec.name;
    if (!spec.argument.empty()) {
      line += ' ';
      line += spec.argument;
    }
    line.resize(std::max(kHelpColumn, line.size() + 1), ' ');
    std::string_view help = spec.help;
    // Each '\n'-separated piece of the help goes on its own line. Continuation lines are indented
    // to kHelpColumn, and the last piece (found at npos) ends the loop.
    for (;;) {
      const size_t newline = help.find('\n');
      line += help.substr(0, newline);
      line += '\n';
      if (newline == std::string_view::npos) break;
      help.remove_prefix(newline + 1);
      line.append(kHelpColumn, ' ');
    }
    lines += line;
  }
  return lines;
}

}  // namespace

// The static string is built on the first call only, so the pointer returned stays valid for the
// rest of the program.
const char* UsageText() {
  static const std::string text =
      "usage: stampel [--offset N] [--left] [--digits N | --frames N]\n"
      "               [--format FMT --size WxH] [--plugin PATH] [--quiet] [INPUT [OUTPUT]]\n"
      "       stampel --check [--json | --json-lines] [--report FILE] [--offset N] [--left]\n"
      "               [--frames N] [--format FMT --size WxH] [--quiet] [INPUT]\n"
      "\n"
      "Stamps every frame's number into its bottom 14 rows with the Stampel plugin.\n"
      "INPUT and OUTPUT are paths or - for standard input and output (the default).\n"
      "YUV4MPEG2 input (8-bit 4:2:0, 4:2:2, 4:4:4, 4:1:1 or mono) is recognised by\n"
      "its signature; raw input needs --format and --size. A file's frame count\n"
      "sets the number of digits; a pipe of unknown length gets 6 unless --digits\n"
      "or --frames says otherwise, and stops with a message at a frame whose\n"
      "number the digits cannot hold.\n"
      "\n"
      "  ffmpeg -i in.mp4 -pix_fmt yuv420p -f yuv4mpegpipe - | stampel | ffmpeg -i - out.mp4\n"
      "\n" +
      OptionLines() +
      "\n"
      "Exit status: 0 on success, 2 for a usage error, 1 for any other failure;\n"
      "with --check, 3 when a problem is proven (a drop, repeat, reorder, wrong start\n"
      "or frame count), 4 when nothing is proven wrong but some frames or numbers\n"
      "could not be verified. A check stopped by Ctrl-C (SIGINT) or SIGTERM reports\n"
      "what it saw; a second Ctrl-C ends it.\n";
  return text.c_str();
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string> operands;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // "-" stands for standard input or output, and an empty argument is an operand too. After
    // "--", every argument counts as an operand, even one such as "-x".
    if (optionsEnd || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    // --name VALUE or --name=VALUE for the options that take one.
    std::string_view name = arg;
    std::optional<std::string_view> inlineValue;
    // The split is at the first '=', so "--plugin=a=b" names "--plugin" with the value "a=b".
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const OptionSpec* spec = FindOption(name);
    if (!spec) UsageFail("unknown option " + Quoted(arg) + " (see --help)");
    if (spec->argument.empty()) {
      // A flag written with '=' is refused, even with an empty value as in "--left=".
      if (inlineValue) UsageFail(Escaped(name) + " takes no value");
      spec->take(options, {});
    } else if (inlineValue) {
      spec->take(options, *inlineValue);
    } else {
      if (i + 1 >= argc) UsageFail(Escaped(name) + " needs a value");
      // The next argument is taken as it stands, even when it begins with '-': "--offset -5" gives
      // -5.
      spec->take(options, argv[++i]);
    }
  }

  // More than two operands are refused, and the message names the first extra one.
  if (operands.size() > 2) UsageFail("too many operands: " + Quoted(operands[2]) + " (see --help)");
  if (!operands.empty()) options.input = operands[0];
  if (operands.size() > 1) options.output = operands[1];
  if (options.format && !options.sized) UsageFail("--format needs --size WxH");
  if (options.sized && !options.format) UsageFail("--size needs --format");
  if (options.json && !options.check) UsageFail("--json goes with --check");
  if (!options.report.empty() && !options.check) UsageFail("--report goes with --check");
  if (options.jsonLines && !options.check) UsageFail("--json-lines goes with --check");
  if (options.json && options.jsonLines) UsageFail("--json and --json-lines: give one");
  // digits is optional, so this tests whether --digits was given at all, whatever its value.
  if (options.digits && options.check) {
    UsageFail("--digits goes with stamping; --check finds the digit count from the picture");
  }
  if (options.check && operands.size() > 1) {
    UsageFail("--check reads one INPUT and writes its report to standard output");
  }
  return options;
}
