// The host runtime's host: loading the plug-in and its definition text, the
// service table, actors coming and going, and the bracket around every call
// into the plug-in.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostrt/definition_text.h"
#include "hostrt/runtime.h"

namespace hostrt {

namespace {

// SlotOffset steps through the slots by pointer size, which holds only while no padding or other
// field stands between the first slot and the last. A change to ActorInfo that breaks this stops
// the build here.
static_assert(offsetof(ActorInfo, mHandleActorMessage) ==
                  offsetof(ActorInfo, mGetParameterString) + (kSlotCount - 1) * sizeof(void*),
              "the callback slots stand one after the other");

// Slots count from 1, so slot 1 is mGetParameterString itself and slot 3 lies two pointers further
// on. The range is not checked; callers must pass a real slot number.
size_t SlotOffset(int slot) {
  return offsetof(ActorInfo, mGetParameterString) + static_cast<size_t>(slot - 1) * sizeof(void*);
}

// What GetActorInfo is handed as its reserved argument; the plug-in ignores it.
constexpr uintptr_t kReservedArgument = 0x0BAD0001u;

class PlainBytes final : public HostBytes {
 public:
  // One byte more than asked, so that even zero bytes have an address: an
  // empty vector's data() may be null.
  explicit PlainBytes(size_t size) : mSize(size), mBytes(size + 1, 0) {}
  uint8_t* Data() override { return mBytes.data(); }
  size_t Size() const override { return mSize; }

 private:
  size_t mSize;
  std::vector<uint8_t> mBytes;
};

}  // namespace

uintptr_t ReadSlot(const ActorInfo& info, int slot) {
  uintptr_t value = 0;
  // Copying the bytes reads any slot as a plain integer, whatever function pointer type its field
  // has.
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&info) + SlotOffset(slot),
              sizeof value);
  return value;
}

std::unique_ptr<HostBytes> Checks::NewBytes(size_t size, BytesUse use) {
  (void)use;
  return std::make_unique<PlainBytes>(size);
}

// Finds the host behind a service call. The address is compared too, so a copy of the host's
// OrvelloParameters is refused although its mHostPrivate is right. It aborts because without a
// host there is no Checks to report to.
HostImpl& Checked(OrvelloParameters* ip, const char* service) {
  HostImpl* host = ip != nullptr ? static_cast<HostImpl*>(ip->mHostPrivate) : nullptr;
  if (host == nullptr || &host->mParameters != ip) {
    std::fprintf(stderr, "hostrt: %s called with a foreign OrvelloParameters\n", service);
    std::abort();
  }
  return *host;
}

Checks& ChecksOf(OrvelloParameters* ip, const char* service) {
  return Checked(ip, service).mChecks;
}

void HostImpl::Fault(const std::string& text) {
  Misbehaviour what;
  what.mText = text;
  mChecks.Report(what);
}

HostImpl::HostImpl(const HostOptions& options, Checks& checks)
    : mOptions(options), mChecks(checks) {
  AddPropertyServices(mCallbacks);
  AddMemoryServices(mCallbacks);
  AddSerialServices(mCallbacks);
  AddUndoServices(mCallbacks);
  AddTextServices(mCallbacks);
  mParameters.mHostPrivate = this;
  // The parameters point into this object, so a host must stay where it was made. A checker can
  // swap this pointer only once Host::Create has returned, so calls made during Load still go
  // through this table.
  mParameters.mCallbacks = &mCallbacks;

  if (mOptions.mPluginFolder.empty() && !mOptions.mPluginPath.empty())
    mOptions.mPluginFolder = AbsoluteFolderOf(mOptions.mPluginPath);
  // The folder ends in a separator so that a file name can be appended directly: "/a/b" becomes
  // "/a/b/". An empty folder stays empty, since adding a slash would turn it into the root.
  if (!mOptions.mPluginFolder.empty() && mOptions.mPluginFolder.back() != '/' &&
      mOptions.mPluginFolder.back() != '\\')
    mOptions.mPluginFolder += '/';
}

// A failure here sets mLoadError and returns; the host still exists, and MakeActor refuses to make
// actors while that text is set.
void HostImpl::Load() {
  std::memset(&mTypeInfo, 0, sizeof mTypeInfo);
  mChecks.PrepareTypeRecord(mTypeInfo);
  // Taken after PrepareTypeRecord, so that a difference found later comes from the plug-in and not
  // from the pre-filling.
  const ActorInfo before = mTypeInfo;

  if (mOptions.mPluginPath.empty()) {
    mLoadError = "no plug-in path given";
    return;
  }
  if (!mLibrary.Open(mOptions.mPluginPath)) {
    mLoadError = "cannot load " + mOptions.mPluginPath + ": " + mLibrary.LastError();
    return;
  }
  void* symbol = mLibrary.FindSymbol("GetActorInfo");
  if (symbol == nullptr) {
    mLoadError = "no GetActorInfo in " + mOptions.mPluginPath + ": " + mLibrary.LastError();
    return;
  }
  auto getInfo = reinterpret_cast<GetActorInfoProc>(symbol);
  {
    // The braces end the PluginCall as soon as the plug-in returns, before the record is checked.
    PluginCall call(*this, "GetActorInfo");
    getInfo(OpaquePointer<void*>(kReservedArgument), &mTypeInfo);
  }
  mChecks.CheckTypeRecord(before, mTypeInfo);
  if (mTypeInfo.mName == nullptr) Fault("GetActorInfo left no display name");

  const uintptr_t slot = ReadSlot(mTypeInfo, kSlotGetParameterString);
  // A null test is not enough: under the checked host an untouched slot 1 holds 0x0BAD0010, and
  // calling that would crash.
  if (mChecks.SlotUnset(kSlotGetParameterString, slot)) {
    mLoadError = "GetActorInfo left no GetParameterString";
    return;
  }
  auto parameterString = reinterpret_cast<GetParameterStringProc>(slot);
  std::vector<std::string> errors;
  const char* definition = nullptr;
  {
    PluginCall call(*this, "GetParameterString");
    definition = parameterString(&mParameters, &mTypeInfo);
  }
  ParseDefinitionText(definition, mFixedInputs, mFixedOutputs, errors);
  // Malformed definition lines are faults, not load errors, so the host goes on with the
  // properties that did parse.
  for (const std::string& e : errors) Fault(e);
}

HostImpl::~HostImpl() {
  // As a closing document: the undo steps go first (their records still
  // need a live actor to be handed back to), then every actor.
  CloseDocument();
  DisposeAllActors();
  for (void* block : mBlocks) std::free(block);
  // The library closes last because disposing of actors runs code inside it.
  mLibrary.Close();
}

// Never returns null; a failed load shows in LoadError(). `checks` must outlive the host, whose
// destructor can still report to it.
std::unique_ptr<Host> Host::Create(const HostOptions& options, Checks& checks) {
  auto host = std::make_unique<HostImpl>(options, checks);
  host->Load();
  return host;
}

ActorImpl* HostImpl::FindActor(ActorRef ref) {
  for (auto& a : mActors)
    if (a->Ref() == ref) return a.get();
  return nullptr;
}

// Matches the record's address, not its contents, so a copy of an actor's ActorInfo finds nothing.
ActorImpl* HostImpl::FindActor(const ActorInfo* info) {
  for (auto& a : mActors)
    if (&a->mInfo == info) return a.get();
  return nullptr;
}

Actor* HostImpl::MakeActor() {
  if (!mLoadError.empty()) {
    Fault("actor made with no plug-in loaded: " + mLoadError);
    return nullptr;
  }
  mActors.push_back(std::make_unique<ActorImpl>(*this, mTypeInfo));
  ActorImpl* actor = mActors.back().get();
  // Comes before CreateActor so that the checker already knows the actor when the plug-in first
  // runs for it; the checked host drops output changes of actors it does not know.
  mChecks.ActorMade(*actor);
  auto proc = SlotProc<CreateActorProc>(*actor, kSlotCreateActor, "CreateActor");
  if (proc != nullptr) {
    PluginCall call(*this, "CreateActor");
    proc(&mParameters, &actor->mInfo);
  }
  return actor;
}

Actor* HostImpl::NewActor() {
  Actor* actor = MakeActor();
  if (actor == nullptr) return nullptr;
  auto* impl = static_cast<ActorImpl*>(actor);
  auto proc =
      SlotProc<PrepareForFirstUseProc>(*impl, kSlotPrepareForFirstUse, "PrepareForFirstUse");
  if (proc != nullptr) {
    PluginCall call(*this, "PrepareForFirstUse");
    proc(&mParameters, &impl->mInfo);
  }
  // An actor left without data counts as failed, but it stays in mActors until it is disposed of.
  return actor->Data() != nullptr ? actor : nullptr;
}

Actor* HostImpl::RestoreActor(const std::string& saved) {
  Actor* actor = MakeActor();
  if (actor == nullptr) return nullptr;
  // Saved data takes the place of PrepareForFirstUse, which is not called for a restored actor.
  actor->SetPrivateData(saved);
  return actor->Data() != nullptr ? actor : nullptr;
}

void HostImpl::Dispose(Actor* actor, bool deactivateFirst) {
  auto it = mActors.begin();
  while (it != mActors.end() && it->get() != actor) ++it;
  if (it == mActors.end()) {
    Fault("DisposeActor: not an actor of this host");
    return;
  }
  ActorImpl& impl = **it;
  if (impl.mActive && deactivateFirst) impl.Activate(false);
  // Undo steps go before the DisposeActor call, while the actor their records belong to is still
  // alive.
  DropStepsOf(&impl);
  auto proc = SlotProc<DisposeActorProc>(impl, kSlotDisposeActor, "DisposeActor");
  if (proc != nullptr) {
    PluginCall call(*this, "DisposeActor");
    proc(&mParameters, &impl.mInfo);
  }
  // Looked at only after DisposeActor has run, since the plug-in may release its receiver there.
  for (auto& r : mReceivers)
    if (r.second.mOwner == &impl.mInfo) Fault("actor disposed with its message receiver");
  // The checker's wrapper refers to this actor, so it is told before the erase below destroys it.
  mChecks.ActorGone(impl);
  // Find it again: the entries may not add actors, but be safe about iterators.
  for (auto at = mActors.begin(); at != mActors.end(); ++at) {
    if (at->get() == &impl) {
      mActors.erase(at);
      break;
    }
  }
}

Holdings HostImpl::Held() const {
  Holdings h;
  h.mStringValues = mStrings.size();
  h.mTextBuffers = mTextBuffers.size();
  h.mReceivers = mReceivers.size();
  for (const UndoStep& s : mSteps)
    if (s.mIsRecord) ++h.mUndoRecords;
  // Counts buffers, not locks: one buffer locked twice adds one.
  for (const auto& b : mTextBuffers)
    if (b.second.mLocks != 0) ++h.mLockedTextBuffers;
  return h;
}

std::string PluginPathFrom(const char* variable, const char* built) {
  const char* fromEnvironment = std::getenv(variable);
  // A variable set to an empty string counts as unset and gives the built-in path.
  if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') return fromEnvironment;
  return built;
}

std::string DefaultPluginPath() {
#ifdef PINWRIGHT_PLUGIN_PATH
  return PluginPathFrom("PINWRIGHT_PLUGIN", PINWRIGHT_PLUGIN_PATH);
#else
  return PluginPathFrom("PINWRIGHT_PLUGIN", "Pinwright");
#endif
}

}  // namespace hostrt
