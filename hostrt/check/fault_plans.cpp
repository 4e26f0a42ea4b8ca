// The checker's service wrappers: each counts its calls, fails the n-th to
// plan or records what passed, then hands the call to the runtime's service.
// Memory blocks are the checker's own (guarded), not the runtime's.
#include <algorithm>

#include "hostrt/check/checked_host.h"

namespace orvsim {

namespace {

// mRuntimeServices starts as null, so it must be set before a wrapped service that forwards its
// call can run.
const HostCallbacks& Runtime(CheckedHost& host) {
  return *host.mRuntimeServices;
}

// This call and FreeMemory are answered by the checker alone and must be replaced as a pair: Free
// recognises only blocks that Allocate recorded, and reports other pointers.
void* WrappedAllocateMemory(OrvelloParameters* ip, uint64_t size, uint8_t clear) {
  return CheckedHost::Of(ip, "AllocateMemory").Allocate(size, clear);
}

void WrappedFreeMemory(OrvelloParameters* ip, void* block) {
  CheckedHost::Of(ip, "FreeMemory").Free(block);
}

int32_t WrappedSendSerialBytes(OrvelloParameters* ip, ActorInfo* actor, int32_t port, int32_t count,
                               const uint8_t* bytes) {
  CheckedHost& host = CheckedHost::Of(ip, "SendSerialBytes");
  // A bad call is the runtime's to report; it is no write.
  if (count < 0 || (count > 0 && bytes == nullptr))
    return Runtime(host).SendSerialBytes(ip, actor, port, count, bytes);
  const auto n = static_cast<size_t>(count);
  ++host.mCalls.mSerialWrites;
  // The log takes a copy of all the bytes the plug-in offered, even when the plan below lets fewer
  // through.
  host.mSerialLog.push_back(SentBytes{port, std::vector<uint8_t>(bytes, bytes + n)});
  size_t accepted = n;
  // After ShortWrite(2, 3), the second good write of 10 bytes passes on 3. A planned length of 20
  // would pass on all 10, and a negative one none. Bad calls returned earlier, so they do not use
  // up the plan.
  if (host.Countdown(host.mShortWrite))
    accepted = host.mShortWritten < 0 ? 0 : std::min(n, static_cast<size_t>(host.mShortWritten));
  return Runtime(host).SendSerialBytes(ip, actor, port, static_cast<int32_t>(accepted), bytes);
}

OrvyErr WrappedAddProperty(OrvelloParameters* ip, ActorRef ref, uint8_t kind, OrvyFourCC id,
                           int32_t a, const char* name, int32_t b, uint32_t typeCode, int32_t c,
                           int32_t d, const Value* minimum, const Value* maximum,
                           const Value* initial, int32_t e, int32_t f, int32_t g) {
  CheckedHost& host = CheckedHost::Of(ip, "AddProperty");
  // Additions and removals share this one counter. With a plan of 3, the sequence add, remove, add
  // fails at the last add. The failing call does not reach the runtime, so the actor's properties
  // stay as they were. The counter then rests at 0, which means no plan, and later calls pass.
  if (host.Countdown(host.mFailPropertyChange)) return host.mFailPropertyChangeStatus;
  return Runtime(host).AddProperty(ip, ref, kind, id, a, name, b, typeCode, c, d, minimum, maximum,
                                   initial, e, f, g);
}

OrvyErr WrappedRemoveProperty(OrvelloParameters* ip, ActorRef ref, uint8_t kind, int32_t number) {
  CheckedHost& host = CheckedHost::Of(ip, "RemoveProperty");
  if (host.Countdown(host.mFailPropertyChange)) return host.mFailPropertyChangeStatus;
  return Runtime(host).RemoveProperty(ip, ref, kind, number);
}

OrvyErr WrappedGetPropertyCount(OrvelloParameters* ip, ActorRef ref, uint8_t kind, int32_t* count) {
  CheckedHost& host = CheckedHost::Of(ip, "GetPropertyCount");
  // The null test comes first, so a call without a place for the count goes to the runtime and
  // leaves the plan waiting for the next good one.
  if (count != nullptr && host.Countdown(host.mFailPropertyCount)) {
    *count = host.mFailPropertyCountValue;
    // Status and count both come from the plan, independently, so a test can pair a success status
    // with an odd count or an error with a plausible one.
    return host.mFailPropertyStatus;
  }
  return Runtime(host).GetPropertyCount(ip, ref, kind, count);
}

TextBufferRef WrappedNewTextBuffer(OrvelloParameters* ip, uint32_t size, int32_t flags) {
  CheckedHost& host = CheckedHost::Of(ip, "NewTextBuffer");
  // The attempt is counted before the plan is tried, so Calls() includes the ones made to fail.
  // LockTextBuffer counts in the same way.
  ++host.mCalls.mTextBuffers;
  if (host.Countdown(host.mFailTextBuffer)) return nullptr;
  return Runtime(host).NewTextBuffer(ip, size, flags);
}

char* WrappedLockTextBuffer(OrvelloParameters* ip, TextBufferRef text) {
  CheckedHost& host = CheckedHost::Of(ip, "LockTextBuffer");
  ++host.mCalls.mLocks;
  if (host.Countdown(host.mFailLock)) return nullptr;
  return Runtime(host).LockTextBuffer(ip, text);
}

uint8_t WrappedRunTextEditorDialog(OrvelloParameters* ip, ActorRef ref, TextBufferRef text,
                                   const char* title, TextValidateProc validate, void* context,
                                   int32_t a, const char* helpURL, int32_t b, void* c) {
  CheckedHost& host = CheckedHost::Of(ip, "RunTextEditorDialog");
  CheckedActor* actor = host.FindActor(ref);
  // The dialog is counted before it runs, on the checked actor that belongs to the reference. If
  // none is found, the count is skipped but the call is still passed on.
  if (actor != nullptr) ++actor->mDialogsOpened;
  return Runtime(host).RunTextEditorDialog(ip, ref, text, title, validate, context, a, helpURL, b,
                                           c);
}

OrvyErr WrappedLoadActorPicture(OrvelloParameters* ip, ActorInfo* actor, int32_t id,
                                ActorPictInfo* pict) {
  CheckedHost& host = CheckedHost::Of(ip, "LoadActorPicture");
  // Loads are counted as attempts, whatever status the runtime returns.
  ++host.mPictureLoads;
  return Runtime(host).LoadActorPicture(ip, actor, id, pict);
}

void WrappedDrawActorPicture(OrvelloParameters* ip, ActorInfo* actor, uint8_t flag,
                             const Rect* rect, const ActorPictInfo* pict) {
  CheckedHost& host = CheckedHost::Of(ip, "DrawActorPicture");
  ++host.mPictureDraws;
  // Only the pointer is kept, so it is good for comparing with the plug-in's record and can be
  // read only while that record lives. The cast is needed because LastDrawnPicture returns a
  // non-const pointer.
  host.mLastDrawn = const_cast<ActorPictInfo*>(pict);
  Runtime(host).DrawActorPicture(ip, actor, flag, rect, pict);
}

}  // namespace

// The table passed in must not be the one mRuntimeServices points to, or a forwarding wrapper
// would find itself there and call itself without end. Entries not named here keep their values.
void CheckedHost::WrapServices(HostCallbacks& table) {
  table.AllocateMemory = WrappedAllocateMemory;
  table.FreeMemory = WrappedFreeMemory;
  table.SendSerialBytes = WrappedSendSerialBytes;
  table.AddProperty = WrappedAddProperty;
  table.RemoveProperty = WrappedRemoveProperty;
  table.GetPropertyCount = WrappedGetPropertyCount;
  table.NewTextBuffer = WrappedNewTextBuffer;
  table.LockTextBuffer = WrappedLockTextBuffer;
  table.RunTextEditorDialog = WrappedRunTextEditorDialog;
  table.LoadActorPicture = WrappedLoadActorPicture;
  table.DrawActorPicture = WrappedDrawActorPicture;
}

}  // namespace orvsim
