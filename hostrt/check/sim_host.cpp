// The checked host: the host runtime with the checker around it. The runtime
// gives every service; the checker is its Checks (the sink and the deeper
// looks) and wraps its service table (guarded memory, counts, fault plans,
// logs), so each check sits in one place and the runtime carries none.
#include "hostrt/check/sim_host.h"

#include <cstring>

#include "hostrt/check/checked_host.h"

namespace orvsim {

namespace {

constexpr int kSlotCount = 24;
// Slots the plug-in must leave as the host set them.
constexpr int kLeftAsSetSlots[] = {6, 12, 21, 22, 23};

// What the host fields of the type record start as: values a plug-in cannot
// produce by accident, so that writes show.
constexpr uintptr_t kHostActorRefSentinel = 0x0BADAC70u;
constexpr uintptr_t kActorDataSentinel = 0x0BADDA7Au;
constexpr uint32_t kHostFlagsSentinel = 0xA5A5A5A5u;
constexpr uintptr_t kHostReservedSentinel = 0x0BAD0E5Eu;
constexpr uintptr_t kHostTrailerSentinel = 0x0BAD7A10u;

size_t SlotOffset(int slot) {
  return offsetof(ActorInfo, mGetParameterString) + static_cast<size_t>(slot - 1) * sizeof(void*);
}

uintptr_t ReadSlot(const ActorInfo& info, int slot) {
  uintptr_t value = 0;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&info) + SlotOffset(slot),
              sizeof value);
  return value;
}

void WriteSlot(ActorInfo& info, int slot, uintptr_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(&info) + SlotOffset(slot), &value, sizeof value);
}

template <typename T>
T SentinelPointer(uintptr_t value) {
  return reinterpret_cast<T>(value);
}

}  // namespace

std::unique_ptr<Host> Host::Create(const HostOptions& options) {
  auto host = std::make_unique<CheckedHost>(options);
  host->Start();
  return host;
}

void CheckedHost::Start() {
  mRuntime = hostrt::Host::Create(mOptions, *this);
  OrvelloParameters* ip = mRuntime->Parameters();
  mRuntimeServices = ip->mCallbacks;
  mServices = *mRuntimeServices;
  WrapServices(mServices);
  ip->mCallbacks = &mServices;
  mRuntime->SetOutputListener(
      [this](hostrt::Actor& actor, const OutputChange& change) { OnOutput(actor, change); });
}

CheckedHost::~CheckedHost() {
  // The runtime closes the document and disposes of every actor through
  // the wrapped services, so it goes before the blocks they account for.
  mRuntime.reset();
  for (auto& entry : mBlocks) std::free(entry.second.mBase);
  for (Block& b : mQuarantine) std::free(b.mBase);
}

void CheckedHost::Report(const hostrt::Misbehaviour& what) {
  if (what.mKind == hostrt::Misbehaviour::Kind::kAssertion) {
    mAssertions.push_back(AssertionReport{what.mText, what.mActorName, what.mLine});
  } else {
    Fault(what.mText);
  }
}

void CheckedHost::PrepareTypeRecord(ActorInfo& info) {
  // Every slot and host field starts with a value that a plug-in cannot
  // produce by accident, so that writes and omissions both show.
  info.mHostActorRef = SentinelPointer<ActorRef>(kHostActorRefSentinel);
  info.mActorDataPtr = SentinelPointer<void*>(kActorDataSentinel);
  info.mHostFlags = kHostFlagsSentinel;
  info.mHostReserved = SentinelPointer<void*>(kHostReservedSentinel);
  for (size_t i = 0; i < 4; ++i)
    info.mHostTrailer[i] = SentinelPointer<void*>(kHostTrailerSentinel + i);
  for (int slot = 1; slot <= kSlotCount; ++slot) WriteSlot(info, slot, SentinelFor(slot));
}

void CheckedHost::CheckTypeRecord(const ActorInfo& before, const ActorInfo& after) {
  if (after.mHostActorRef != before.mHostActorRef || after.mActorDataPtr != before.mActorDataPtr ||
      after.mHostFlags != before.mHostFlags || after.mHostReserved != before.mHostReserved ||
      std::memcmp(after.mHostTrailer, before.mHostTrailer, sizeof before.mHostTrailer) != 0)
    Fault("GetActorInfo wrote a field that belongs to the host");
  for (int slot : kLeftAsSetSlots)
    if (ReadSlot(after, slot) != SentinelFor(slot))
      Fault("GetActorInfo changed slot " + std::to_string(slot) + ", which it must leave as set");
}

void CheckedHost::LeftPlugin(const char* entry) {
  // GetActorInfo runs while the runtime is still being made: nothing to hold yet.
  if (!mRuntime) return;
  CheckInstanceRecords(entry);
  // String values live within one step, and text buffers are locked only
  // while the plug-in touches them.
  const hostrt::Holdings held = mRuntime->Held();
  if (held.mStringValues != 0)
    Fault(std::to_string(held.mStringValues) + " string value(s) still held after " + entry);
  for (size_t i = 0; i < held.mLockedTextBuffers; ++i)
    Fault(std::string("text buffer left locked after ") + entry);
}

void CheckedHost::CheckInstanceRecords(const char* entry) {
  for (auto& a : mActors) {
    ActorInfo* info = a.first->Info();
    ActorInfo expected = mRuntime->TypeInfo();
    expected.mHostActorRef = info->mHostActorRef;
    expected.mActorDataPtr = info->mActorDataPtr;
    if (std::memcmp(&expected, info, sizeof expected) != 0) {
      Fault(std::string(entry) + " changed a host field or slot of an instance's ActorInfo");
      *info = expected;  // report once, then go on with the host's values
    }
  }
}

void CheckedHost::ActorMade(hostrt::Actor& actor) {
  mActors[&actor] = std::make_unique<CheckedActor>(actor);
}

Actor* CheckedHost::Checked(hostrt::Actor* actor) {
  if (actor == nullptr) return nullptr;
  auto it = mActors.find(actor);
  return it != mActors.end() ? it->second.get() : nullptr;
}

hostrt::Actor* CheckedHost::Inner(hostrt::Actor* actor) {
  for (auto& a : mActors)
    if (a.second.get() == actor) return a.first;
  return actor;  // not one of ours: the runtime says so
}

CheckedActor* CheckedHost::FindActor(ActorRef ref) {
  for (auto& a : mActors)
    if (a.first->Info()->mHostActorRef == ref) return a.second.get();
  return nullptr;
}

void CheckedHost::OnOutput(hostrt::Actor& actor, const OutputChange& change) {
  auto it = mActors.find(&actor);
  if (it == mActors.end()) return;
  CheckedActor& checked = *it->second;
  checked.mOutputLog.push_back(change);
  if (mListener) mListener(checked, change);
  if (mOutputHook && !mInOutputHook) {
    mInOutputHook = true;
    mOutputHook(checked, change);
    mInOutputHook = false;
  }
}

Accounts CheckedHost::Balance() const {
  const hostrt::Holdings held = mRuntime->Held();
  Accounts a;
  a.mMemoryBlocks = mBlocks.size();
  a.mStringValues = held.mStringValues;
  a.mTextBuffers = held.mTextBuffers;
  a.mReceivers = held.mReceivers;
  a.mUndoRecords = held.mUndoRecords;
  a.mLockedTextBuffers = held.mLockedTextBuffers;
  return a;
}

std::vector<std::string> CheckedHost::Faults() const {
  std::vector<std::string> all = mFaults;
  CheckGuards(all);
  return all;
}

}  // namespace orvsim
