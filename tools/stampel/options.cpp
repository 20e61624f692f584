#include "tools/stampel/options.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <vector>

#include "tools/stampel/decimal.h"
#include "tools/stampel/failure.h"

namespace {

// Numbers on the command line: an optional sign, up to eighteen digits.
constexpr DecimalSyntax kOptionNumber{true, 18};

std::optional<FileLayout> FormatNamed(std::string_view name) {
  if (name == "rgb24") return FileLayout::kRgb24;
  if (name == "rgb32") return FileLayout::kRgb32;
  if (name == "yuy2") return FileLayout::kYuy2;
  if (name == "yv12") return FileLayout::kYv12;
  if (name == "i420") return FileLayout::kI420;
  return std::nullopt;
}

void TakeOffset(Options& options, std::string_view text) {
  long long v;
  if (!ParseDecimal(text, kOptionNumber, INT_MIN, INT_MAX, &v)) {
    UsageFail("--offset needs a whole number from " + std::to_string(INT_MIN) + " to " +
              std::to_string(INT_MAX) + ", not '" + std::string(text) + "'");
  }
  options.offset = static_cast<int>(v);
}

void TakeFrames(Options& options, std::string_view text) {
  long long v;
  if (!ParseDecimal(text, kOptionNumber, 1, INT_MAX, &v)) {
    UsageFail("--frames needs a frame count from 1 to " + std::to_string(INT_MAX) + ", not '" +
              std::string(text) + "'");
  }
  options.frames = static_cast<int>(v);
}

void TakeFormat(Options& options, std::string_view text) {
  options.format = FormatNamed(text);
  if (!options.format) {
    UsageFail("unknown --format '" + std::string(text) + "' (rgb24, rgb32, yuy2, yv12 or i420)");
  }
}

void TakeSize(Options& options, std::string_view text) {
  const size_t x = text.find('x');
  long long w;
  long long h;
  if (x == std::string_view::npos || text.substr(0, 1) == "-" || text.substr(x + 1, 1) == "-" ||
      !ParseDecimal(text.substr(0, x), kOptionNumber, 0, LLONG_MAX, &w) ||
      !ParseDecimal(text.substr(x + 1), kOptionNumber, 0, LLONG_MAX, &h)) {
    UsageFail("--size needs WIDTHxHEIGHT in pixels, such as 640x480, not '" + std::string(text) +
              "'");
  }
  options.width = w;
  options.height = h;
  options.sized = true;
}

void TakePlugin(Options& options, std::string_view text) {
  options.plugin = text;
  if (options.plugin.empty()) UsageFail("--plugin needs a path");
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

constexpr OptionSpec kOptions[] = {
    {"--offset", "N", "add N to each frame's index to give the number shown", TakeOffset},
    {"--left", "", "put the digits at the bottom left instead of the bottom right",
     [](Options& o, std::string_view) { o.left = true; }},
    {"--frames", "N",
     "the clip's frame count, which sets the number of digits;\n"
     "needed for a pipe, taken from a file's size otherwise",
     TakeFrames},
    {"--format", "FMT",
     "raw input: rgb24 (B,G,R), rgb32 (B,G,R,A), yuy2 (Y0,U,Y1,V),\n"
     "yv12 (Y, V, U planes) or i420 (Y, U, V planes), rows top-down",
     TakeFormat},
    {"--size", "WxH", "raw input: the picture's width and height", TakeSize},
    {"--plugin", "PATH", "the plugin module to use (default: the one beside stampel)", TakePlugin},
    {"--quiet", "", "no progress line on a terminal",
     [](Options& o, std::string_view) { o.quiet = true; }},
    {"--check", "",
     "read the numbers stamped with these arguments back and report\n"
     "dropped, repeated, reordered and unreadable frames; without\n"
     "--frames the digit count is found from the picture",
     [](Options& o, std::string_view) { o.check = true; }},
    {"--json", "", "with --check: the report as one JSON document",
     [](Options& o, std::string_view) { o.json = true; }},
    {"--help", "", "show this text", [](Options& o, std::string_view) { o.help = true; }, "-h"},
    {"--version", "", "show the version", [](Options& o, std::string_view) { o.version = true; }},
};

const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (name == spec.name || (!spec.alias.empty() && name == spec.alias)) return &spec;
  }
  return nullptr;
}

// The options' lines of --help: each name and value, then its help from a
// fixed column.
std::string OptionLines() {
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

const char* UsageText() {
  static const std::string text =
      "usage: stampel [--offset N] [--left] [--frames N] [--format FMT --size WxH]\n"
      "               [--plugin PATH] [--quiet] [INPUT [OUTPUT]]\n"
      "       stampel --check [--json] [--offset N] [--left] [--frames N]\n"
      "               [--format FMT --size WxH] [INPUT]\n"
      "\n"
      "Stamps every frame's number into its bottom 14 rows with the Stampel plugin.\n"
      "INPUT and OUTPUT are paths or - for standard input and output (the default).\n"
      "YUV4MPEG2 input (4:2:0 or 4:2:2) is recognised by its signature; raw input\n"
      "needs --format and --size.\n"
      "\n" +
      OptionLines() +
      "\n"
      "Exit status: 0 on success, 2 for a usage error, 1 for any other failure;\n"
      "with --check, 3 when the numbers are not exactly the stamped sequence.\n";
  return text.c_str();
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string> operands;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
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
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const OptionSpec* spec = FindOption(name);
    if (!spec) UsageFail("unknown option '" + std::string(arg) + "' (see --help)");
    if (spec->argument.empty()) {
      if (inlineValue) UsageFail(std::string(name) + " takes no value");
      spec->take(options, {});
    } else if (inlineValue) {
      spec->take(options, *inlineValue);
    } else {
      if (i + 1 >= argc) UsageFail(std::string(name) + " needs a value");
      spec->take(options, argv[++i]);
    }
  }

  if (operands.size() > 2) UsageFail("too many operands: '" + operands[2] + "' (see --help)");
  if (!operands.empty()) options.input = operands[0];
  if (operands.size() > 1) options.output = operands[1];
  if (options.format && !options.sized) UsageFail("--format needs --size WxH");
  if (options.sized && !options.format) UsageFail("--size needs --format");
  if (options.json && !options.check) UsageFail("--json goes with --check");
  if (options.check && operands.size() > 1) {
    UsageFail("--check reads one INPUT and writes its report to standard output");
  }
  return options;
}
