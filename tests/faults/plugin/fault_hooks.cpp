// Linked into the fault-injection variant of the plug-in file only. The
// runtime is linked in statically there, so these definitions of operator new
// and delete serve every allocation the plug-in makes, the standard library's
// own included; nothing outside the file sees them.
#include <errno.h>
#include <stdlib.h>

#include <new>

#include "firmata/firmata.h"
#include "tests/faults/plugin/fault_controls.h"

namespace {

PinwrightFaultControls gControls = {0, 0, 0, 0};

bool NewFails() {
  ++gControls.mNewCalls;
  return gControls.mFailNewAt != 0 && gControls.mNewCalls == gControls.mFailNewAt;
}

void* Allocate(size_t size) {
  if (NewFails()) throw std::bad_alloc();
  void* p = malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateNoThrow(size_t size) noexcept {
  if (NewFails()) return nullptr;
  return malloc(size != 0 ? size : 1);
}

void* CountingCalloc(size_t count, size_t size) {
  ++gControls.mEngineCalls;
  if (gControls.mFailEngineAt != 0 && gControls.mEngineCalls == gControls.mFailEngineAt) {
    errno = ENOMEM;
    return nullptr;
  }
  return calloc(count, size);
}

// Installed when the file is loaded, before the host can make an actor.
const bool gEngineHookInstalled = (gFirmataAllocate = CountingCalloc, true);

}  // namespace

void* operator new(size_t size) {
  return Allocate(size);
}
void* operator new[](size_t size) {
  return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size);
}
void operator delete(void* p) noexcept {
  free(p);
}
void operator delete[](void* p) noexcept {
  free(p);
}
void operator delete(void* p, size_t) noexcept {
  free(p);
}
void operator delete[](void* p, size_t) noexcept {
  free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  free(p);
}

extern "C" __attribute__((visibility("default"))) PinwrightFaultControls*
PinwrightFaultControlsOf() {
  (void)gEngineHookInstalled;
  return &gControls;
}
