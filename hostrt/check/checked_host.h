// Inside the checker: the checked host and actor (sim_host.cpp), its guarded
// memory (guarded_memory.cpp) and the service wrappers that count calls and
// fail them to plan (fault_plans.cpp).
#ifndef PINWRIGHT_HOSTRT_CHECK_CHECKED_HOST_H
#define PINWRIGHT_HOSTRT_CHECK_CHECKED_HOST_H

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hostrt/check/sim_host.h"

namespace orvsim {

constexpr size_t kGuardSize = 16;
constexpr uint8_t kGuardByte = 0xFD;
constexpr uint8_t kUninitialisedByte = 0xCD;
constexpr uint8_t kUnwrittenByte = 0xAA;
constexpr uint8_t kFreedByte = 0xDD;
// Freed blocks are held back this long, filled with kFreedByte, so that a
// write through a stale pointer shows and addresses are not reused at once.
constexpr size_t kQuarantineLength = 256;

// A run of bytes followed by guard bytes, so that a write past its end shows.
// Live text buffers' bytes stand in `registry` while they are in use.
class GuardedBytes final : public hostrt::HostBytes {
 public:
  GuardedBytes(size_t size, uint8_t fill, std::set<GuardedBytes*>* registry);
  ~GuardedBytes() override { Unregister(); }
  uint8_t* Data() override { return mBytes.data(); }
  size_t Size() const override { return mSize; }
  bool Intact() const override;
  void Unregister();
  // Whether every byte still holds kFreedByte.
  bool StillFreed() const;

 private:
  size_t mSize;
  std::vector<uint8_t> mBytes;
  std::set<GuardedBytes*>* mRegistry;
};

struct Block {
  uint64_t mSize = 0;
  uint8_t* mBase = nullptr;  // leading guard, then the block, then the trailing guard
};

class CheckedActor final : public Actor {
 public:
  explicit CheckedActor(hostrt::Actor& inner) : mInner(inner) {}
  ActorInfo* Info() override { return mInner.Info(); }
  void* Data() override { return mInner.Data(); }
  bool Active() const override { return mInner.Active(); }
  void Activate(bool on) override { mInner.Activate(on); }
  void SetInput(uint16_t index, int64_t value) override { mInner.SetInput(index, value); }
  void Trigger(uint16_t index) override { mInner.Trigger(index); }
  const std::vector<Property>& Inputs() const override { return mInner.Inputs(); }
  const std::vector<Property>& Outputs() const override { return mInner.Outputs(); }
  std::string OutputText(int32_t output) const override { return mInner.OutputText(output); }
  int64_t OutputInteger(int32_t output) const override { return mInner.OutputInteger(output); }
  std::string SavePrivateData() override { return mInner.SavePrivateData(); }
  void SetPrivateData(const std::string& bytes) override { mInner.SetPrivateData(bytes); }
  std::string Help(uint8_t kind, uint16_t number, uint32_t capacity) override {
    return mInner.Help(kind, number, capacity);
  }
  uint8_t DoubleClick(const EditorScript& script, uint8_t* changed) override {
    return mInner.DoubleClick(script, changed);
  }
  uint8_t GetDefinedArea(int16_t& width, int16_t& height, int16_t& third,
                         int16_t& fourth) override {
    return mInner.GetDefinedArea(width, height, third, fourth);
  }
  void DrawDefinedArea(uint16_t selector, uint8_t flag) override {
    mInner.DrawDefinedArea(selector, flag);
  }
  const std::vector<OutputChange>& OutputLog() const override { return mOutputLog; }
  void ClearOutputLog() override { mOutputLog.clear(); }
  int DialogsOpened() const override { return mDialogsOpened; }

  hostrt::Actor& mInner;
  std::vector<OutputChange> mOutputLog;
  int mDialogsOpened = 0;
};

class CheckedHost final : public Host, public hostrt::Checks {
 public:
  explicit CheckedHost(const HostOptions& options) : mOptions(options) {}
  ~CheckedHost() override;
  // Makes the runtime with this host as its Checks and wraps its services.
  void Start();

  // --- the runtime's API, passed through ---
  const std::string& LoadError() const override { return mRuntime->LoadError(); }
  const ActorInfo& TypeInfo() const override { return mRuntime->TypeInfo(); }
  const std::vector<Property>& FixedInputs() const override { return mRuntime->FixedInputs(); }
  const std::vector<Property>& FixedOutputs() const override { return mRuntime->FixedOutputs(); }
  OrvelloParameters* Parameters() override { return mRuntime->Parameters(); }
  Actor* NewActor() override { return Checked(mRuntime->NewActor()); }
  Actor* RestoreActor(const std::string& saved) override {
    return Checked(mRuntime->RestoreActor(saved));
  }
  Actor* CreateBareActor() override { return Checked(mRuntime->CreateBareActor()); }
  void DisposeActor(hostrt::Actor* actor) override { mRuntime->DisposeActor(Inner(actor)); }
  void DisposeAllActors() override { mRuntime->DisposeAllActors(); }
  void DisposeActorSkippingDeactivation(hostrt::Actor* actor) override {
    mRuntime->DisposeActorSkippingDeactivation(Inner(actor));
  }
  void AttachEndpoint(uint16_t port, SerialEndpoint* endpoint) override {
    mRuntime->AttachEndpoint(port, endpoint);
  }
  void DetachEndpoint(uint16_t port) override { mRuntime->DetachEndpoint(port); }
  void DeliverSerial(uint16_t port, const uint8_t* bytes, size_t count) override {
    mRuntime->DeliverSerial(port, bytes, count);
  }
  int Pump(int maxRounds) override { return mRuntime->Pump(maxRounds); }
  bool Undo() override { return mRuntime->Undo(); }
  bool Redo() override { return mRuntime->Redo(); }
  std::vector<std::string> UndoNames() const override { return mRuntime->UndoNames(); }
  void CloseDocument() override { mRuntime->CloseDocument(); }
  void SetOutputListener(OutputListener listener) override { mListener = std::move(listener); }
  void* PluginSymbol(const char* name) override { return mRuntime->PluginSymbol(name); }
  hostrt::Holdings Held() const override { return mRuntime->Held(); }

  // --- the checker's own ---
  uintptr_t SentinelFor(int slot) const override {
    return 0x0BAD0000u + static_cast<uintptr_t>(slot) * 0x10u;
  }
  const std::vector<SentBytes>& SerialLog() const override { return mSerialLog; }
  void ClearSerialLog() override { mSerialLog.clear(); }
  void FailAllocation(int nth) override { mFailAllocation = nth; }
  void FailTextBuffer(int nth) override { mFailTextBuffer = nth; }
  void ShortWrite(int nth, int32_t written) override {
    mShortWrite = nth;
    mShortWritten = written;
  }
  void FailPropertyCount(int nth, OrvyErr status, int32_t count) override {
    mFailPropertyCount = nth;
    mFailPropertyStatus = status;
    mFailPropertyCountValue = count;
  }
  void FailPropertyChange(int nth, OrvyErr status) override {
    mFailPropertyChange = nth;
    mFailPropertyChangeStatus = status;
  }
  void FailTextBufferLock(int nth) override { mFailLock = nth; }
  ServiceCalls Calls() const override { return mCalls; }
  void SetOutputHook(OutputHook hook) override { mOutputHook = std::move(hook); }
  Accounts Balance() const override;
  std::vector<std::string> Faults() const override;
  size_t RecordedFaultCount() const override { return mFaults.size(); }
  const std::vector<AssertionReport>& Assertions() const override { return mAssertions; }
  void ClearAssertions() override { mAssertions.clear(); }
  int PictureLoads() const override { return mPictureLoads; }
  int PictureDraws() const override { return mPictureDraws; }
  ActorPictInfo* LastDrawnPicture() const override { return mLastDrawn; }

  // --- hostrt::Checks: the checking level of the tests ---
  void Report(const hostrt::Misbehaviour& what) override;
  void PrepareTypeRecord(ActorInfo& info) override;
  void CheckTypeRecord(const ActorInfo& before, const ActorInfo& after) override;
  bool SlotUnset(int slot, uintptr_t value) const override {
    return value == 0 || value == SentinelFor(slot);
  }
  std::unique_ptr<hostrt::HostBytes> NewBytes(size_t size, hostrt::BytesUse use) override;
  void RetireBytes(std::unique_ptr<hostrt::HostBytes> bytes) override;
  bool MovesUnlockedText() const override { return true; }
  void LeftPlugin(const char* entry) override;
  void ActorMade(hostrt::Actor& actor) override;
  void ActorGone(hostrt::Actor& actor) override { mActors.erase(&actor); }

  // --- used by the wrapped services ---
  static CheckedHost& Of(OrvelloParameters* ip, const char* service) {
    return static_cast<CheckedHost&>(hostrt::ChecksOf(ip, service));
  }
  void Fault(const std::string& text) { mFaults.push_back(text); }
  bool Countdown(int& counter) {
    if (counter <= 0) return false;
    return --counter == 0;
  }
  CheckedActor* FindActor(ActorRef ref);
  Actor* Checked(hostrt::Actor* actor);
  hostrt::Actor* Inner(hostrt::Actor* actor);
  void OnOutput(hostrt::Actor& actor, const OutputChange& change);
  // The plug-in may write only its own fields of an instance's ActorInfo
  // (mActorDataPtr); anything else it changes would corrupt the host.
  void CheckInstanceRecords(const char* entry);
  void CheckGuards(std::vector<std::string>& out) const;
  void* Allocate(uint64_t size, uint8_t clear);
  void Free(void* block);
  void WrapServices(HostCallbacks& table);

  HostOptions mOptions;
  std::unique_ptr<hostrt::Host> mRuntime;
  const HostCallbacks* mRuntimeServices = nullptr;
  HostCallbacks mServices{};
  std::map<hostrt::Actor*, std::unique_ptr<CheckedActor>> mActors;
  OutputListener mListener;
  std::vector<std::string> mFaults;
  std::vector<AssertionReport> mAssertions;

  std::map<uintptr_t, Block> mBlocks;
  std::set<uintptr_t> mFreedBlocks;  // the quarantined ones', for "freed twice"
  std::vector<Block> mQuarantine;    // oldest first
  std::set<GuardedBytes*> mLiveTextBytes;
  // Where the bytes of text buffers were before they moved on an unlock or
  // went with a dispose, filled with kFreedByte; oldest first.
  std::vector<std::unique_ptr<GuardedBytes>> mRetiredTextBytes;

  std::vector<SentBytes> mSerialLog;
  int mFailAllocation = 0;
  int mFailTextBuffer = 0;
  int mShortWrite = 0;
  int32_t mShortWritten = 0;
  int mFailPropertyCount = 0;
  OrvyErr mFailPropertyStatus = 0;
  int32_t mFailPropertyCountValue = 0;
  int mFailPropertyChange = 0;
  OrvyErr mFailPropertyChangeStatus = 0;
  int mFailLock = 0;
  ServiceCalls mCalls;
  OutputHook mOutputHook;
  bool mInOutputHook = false;

  int mPictureLoads = 0;
  int mPictureDraws = 0;
  ActorPictInfo* mLastDrawn = nullptr;
};

}  // namespace orvsim

#endif  // PINWRIGHT_HOSTRT_CHECK_CHECKED_HOST_H
