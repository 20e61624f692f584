// Releasing what a frame of this module holds when the host's script error
// unwinds through it.
#pragma once

#include "host/abi.h"

// While alive, the host's error unwinding past the frame that owns this guard
// resets the guarded handle, dropping the reference it holds; the error goes
// on unchanged. Place one around each call into the host made while a frame
// holds a counted handle. On builds where the host's errors run this
// module's destructors it does nothing. Create it on the stack only.
class HostErrorGuard {
 public:
  using Release = void (*)(void* held);

  // Resets handle to its empty value on the host's error.
  template <typename Handle>
  explicit HostErrorGuard(Handle& handle)
      : HostErrorGuard(&handle, [](void* held) { *static_cast<Handle*>(held) = Handle(); }) {}
  // Calls release(held) on the host's error.
  HostErrorGuard(void* held, Release release);
  ~HostErrorGuard();

  HostErrorGuard(const HostErrorGuard&) = delete;
  HostErrorGuard& operator=(const HostErrorGuard&) = delete;

#if HOST_ABI_IS_HOSTS
  // A record of the thread's exception-handler chain. It comes first, so the
  // address the system hands the handler is the guard's own.
  struct Registration {
    Registration* next;
    void* handler;
  };

 private:
  Registration registration_;
  void* held_;
  Release release_;
  friend struct HostErrorHandler;
#endif
};
