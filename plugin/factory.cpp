// Turns a script call of Stampel into a filter handed to the host as a clip.
#include <new>

#include "filter/stampel_filter.h"
#include "host/host_error_guard.h"
#include "plugin/plugin.h"

namespace {

// A filter under construction: its memory, and the reference to the source
// that its constructor takes over before it calls into the host.
struct Construction {
  void* memory;
  IClip* source;

  // Where the host's errors run destructors, the half-built filter's members
  // give the reference back themselves; only the memory is left. Null once
  // the filter is built.
  ~Construction() { ::operator delete(memory); }

  // Undoes both when the host's error leaves the filter half-built and runs
  // no destructors.
  static void Abandon(void* held) {
    const auto* c = static_cast<const Construction*>(held);
    AVSValueData reference;
    reference.type = 'c';
    reference.array_size = 0;
    reference.clip = c->source;
    AVSValue::Adopt(reference);  // the temporary drops the reference
    ::operator delete(c->memory);
  }
};

}  // namespace

AVSValue CreateStampel(AVSValue args, void* /*user_data*/, IScriptEnvironment* env) {
  const int offset = args[1].AsInt(0);
  const int left = args[2].AsInt(0);

  // On some builds the host's error unwinds this frame without running
  // destructors: whatever is held across a call into the host is guarded.
  VideoInfo vi;
  {
    PClip clip = args[0].AsClip();
    if (!clip) env->ThrowError("Stampel: no clip given");
    const HostErrorGuard held(clip);
    vi = clip->GetVideoInfo();
  }
  StampelFilter::Admit(vi, offset, env);

  // Our own allocation failure must reach the host as its script error: an
  // exception of this compiler cannot cross into the host's frames.
  void* memory = ::operator new(sizeof(StampelFilter), std::nothrow);
  if (!memory) env->ThrowError("Stampel: out of memory");
  // The constructor asks the source again, and refuses it if it now answers
  // differently.
  PClip source = args[0].AsClip();
  Construction building{memory, source.get()};
  const HostErrorGuard held(&building, &Construction::Abandon);
  auto* filter = new (memory) StampelFilter(std::move(source), offset, left, env);
  building.memory = nullptr;
  return AVSValue(filter);
}
