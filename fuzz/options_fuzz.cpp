// The tool's command line from arbitrary arguments (the input split at zero
// bytes). Anything it cannot take must raise a usage Failure with a message;
// anything it takes must be consistent.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/byte_streams.h"
#include "tools/stampel/failure.h"
#include "tools/stampel/numbering.h"
#include "tools/stampel/options.h"

// Each zero byte ends an argument, so "a\0\0b" gives "stampel", "a", "" and "b"; at most 32
// arguments, the program name included, are kept and bytes past that are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"stampel"};
  std::string current;
  for (size_t i = 0; i < size && args.size() < 32; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  // A last argument with no closing zero byte still counts; a final zero adds no empty argument
  // after it.
  if (!current.empty() && args.size() < 32) args.push_back(current);
  // argv points into the strings of args, so args must outlive the parse; it ends with a null as a
  // C main's argv does.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Any Failure from ParseOptions skips the checks below; other exceptions leave the target.
  try {
    const Options options = ParseOptions(static_cast<int>(args.size()), argv.data());
    if (options.format.has_value() != options.sized) {
      FuzzFail("options", "--format without --size or the other way round");
    }
    if (options.sized && (options.width < 0 || options.height < 0)) {
      FuzzFail("options", "a negative size");
    }
    if (options.frames && *options.frames < 0) FuzzFail("options", "a negative frame count");
    if (options.digits && (*options.digits < 1 || *options.digits > kMaxDigits)) {
      FuzzFail("options", "a digit count no 32-bit number has");
    }
    if (options.digits && options.check) FuzzFail("options", "--digits with --check");
  } catch (const Failure& failure) {
    if (failure.ExitCode() != kExitUsage) FuzzFail("options", "not a usage failure");
    if (std::string(failure.what()).empty()) FuzzFail("options", "a failure without a message");
  }
  return 0;
}
