#include "tools/stampel/stamper.h"

#include <cstdarg>
#include <cstdio>

#include "host/local/platform/platform.h"
#include "tools/stampel/failure.h"
#include "tools/stampel/quote.h"

namespace {

// The plugin's file name, as the build names it.
constexpr const char* kModule = STAMPEL_PLUGIN_FILE;

// Frames come unpadded past the 16-byte rounding of their rows, so that a
// typical frame is one run of bytes in storage and in the stream.
constexpr int kRowPadding = 0;

}  // namespace

std::string DefaultPluginPath() {
  const std::string program = platform::ProgramPath();
  std::string folder = ".";
  const size_t slash = program.find_last_of(platform::kPathSeparators);
  if (slash != std::string::npos) folder = program.substr(0, slash);
  const char separator = platform::kPathSeparator;
  const std::string beside = folder + separator + kModule;
  const std::string installed =
      folder + separator + ".." + separator + "lib" + separator + "stampel" + separator + kModule;
  return platform::PathExists(beside) || !platform::PathExists(installed) ? beside : installed;
}

void ToolEnvironment::ThrowError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  if (std::jmp_buf* target = escape) {
    escape = nullptr;
    std::longjmp(*target, 1);
  }
  throw HostError(message);
}

Stamper::Stamper(const std::string& pluginPath) {
  std::string error;
  plugin_ = PluginLibrary::Open(pluginPath, &error);
  // The system's message quotes the path as given.
  if (!plugin_) Fail(Escaped(error));
  env_ = std::make_unique<ToolEnvironment>(kRowPadding);
  plugin_->Init(env_.get());
  if (!env_->FunctionExists("Stampel"))
    Fail("plugin " + Escaped(pluginPath) + " has no Stampel function");
}

Stamper::~Stamper() {
  env_.reset();
}

bool Stamper::CallGuarded(const std::string& name, const AVSValue& args, AVSValue* result) {
  if (!platform::kExceptionsCrossModules) return CallJumping(name, args, result);
  try {
    *result = env_->CallFunction(name, args);
    return true;
  } catch (const HostError&) {
    return false;
  }
}

bool Stamper::CallJumping(const std::string& name, const AVSValue& args, AVSValue* result) {
  // Nothing with a destructor lives in this frame between the two points.
  std::jmp_buf escape;
  if (setjmp(escape) != 0) return false;
  env_->escape = &escape;
  *result = env_->CallFunction(name, args);
  env_->escape = nullptr;
  return true;
}

PClip Stamper::Stamp(const PClip& input, std::optional<int> offset, bool left) {
  const AVSValue args[3] = {input, offset ? AVSValue(*offset) : AVSValue(),
                            left ? AVSValue(1) : AVSValue()};
  const std::string name = "Stampel";
  AVSValue result;
  if (!CallGuarded(name, AVSValue(args, 3), &result)) Fail(env_->message);
  if (!result.IsClip()) Fail("the plugin's Stampel returned no clip");
  return result.AsClip();
}
