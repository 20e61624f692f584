#include "host/host_error_guard.h"

#if HOST_ABI_IS_HOSTS
#include <windows.h>

#include <cstddef>

// Called by the system for every exception passing the guarded frame: once
// while it searches for a handler, which is left to the host, and once more
// when the frame is unwound, which releases what the guard holds. Either way
// the search goes on, so the host's error reaches its catch unchanged.
struct HostErrorHandler {
  static_assert(offsetof(HostErrorGuard, registration_) == 0);

  static EXCEPTION_DISPOSITION __cdecl Handle(EXCEPTION_RECORD* record, void* established, CONTEXT*,
                                              void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
      auto* guard = static_cast<HostErrorGuard*>(established);
      if (const HostErrorGuard::Release release = guard->release_) {
        guard->release_ = nullptr;
        release(guard->held_);
      }
    }
    return ExceptionContinueSearch;
  }
};

// The chain's head is the thread's fs:[0]. Both asm statements clobber memory:
// the record is complete before it is linked in, and nothing around the
// guarded calls moves across either end. The system unlinks the record itself
// when it unwinds the frame.
HostErrorGuard::HostErrorGuard(void* held, Release release) : held_(held), release_(release) {
  registration_.handler = reinterpret_cast<void*>(&HostErrorHandler::Handle);
  Registration* head;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(head) : : "memory");
  registration_.next = head;
  __asm__ volatile("movl %0, %%fs:0" : : "r"(&registration_) : "memory");
}

HostErrorGuard::~HostErrorGuard() {
  __asm__ volatile("movl %0, %%fs:0" : : "r"(registration_.next) : "memory");
}
#else
HostErrorGuard::HostErrorGuard(void*, Release) {}
HostErrorGuard::~HostErrorGuard() = default;
#endif
