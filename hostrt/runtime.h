// Inside the host runtime: the host and actor records its service areas
// share (host.cpp, actor.cpp, properties.cpp, memory.cpp, serial_ports.cpp,
// undo.cpp, text.cpp). Not for use outside hostrt/.
#ifndef PINWRIGHT_HOSTRT_RUNTIME_H
#define PINWRIGHT_HOSTRT_RUNTIME_H

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hostrt/host.h"
#include "hostrt/loader.h"

namespace hostrt {

constexpr int kSlotCount = 24;
constexpr uint16_t kFirstPort = 1;
constexpr uint16_t kLastPort = 8;

// Handles the host gives out, one kind to a range, never reused: a handle
// of a kind's range below the next one to give was given and has gone.
constexpr uintptr_t kHandleStep = 0x10;
constexpr uintptr_t kFirstStringHandle = 0x57000010u;
constexpr uintptr_t kFirstTextBufferHandle = 0x7B000010u;
constexpr uintptr_t kFirstReceiverHandle = 0x4EC00010u;

// Callback slots by number, as the definition of ActorInfo lists them.
enum Slot : int {
  kSlotGetParameterString = 1,
  kSlotGetHelpString = 2,
  kSlotCreateActor = 3,
  kSlotDisposeActor = 4,
  kSlotActivateActor = 5,
  kSlotHandlePropertyChangeValue = 7,
  kSlotGetActorDefinedArea = 13,
  kSlotDrawActorDefinedArea = 14,
  kSlotSetActorPrivateData = 16,
  kSlotGetActorPrivateDataLength = 17,
  kSlotGetActorPrivateData = 18,
  kSlotDoubleClickActor = 19,
  kSlotPrepareForFirstUse = 20,
  kSlotHandleActorMessage = 24,
};

// What RegisterUndo's records are told, in HandleActorMessage's code.
enum UndoCode : uint32_t { kUndoCodeUndo = 0, kUndoCodeRedo = 1, kUndoCodeDispose = 2 };

uintptr_t ReadSlot(const ActorInfo& info, int slot);

struct TextBuffer {
  std::unique_ptr<HostBytes> mBytes;
  int mLocks = 0;
};

struct Receiver {
  MessageReceiveProc mProc = nullptr;
  void* mContext = nullptr;
  ActorInfo* mOwner = nullptr;
};

class HostImpl;

class ActorImpl final : public Actor {
 public:
  ActorImpl(HostImpl& host, const ActorInfo& type);
  ActorInfo* Info() override { return &mInfo; }
  void* Data() override { return mInfo.mActorDataPtr; }
  bool Active() const override { return mActive; }
  void Activate(bool on) override;
  void SetInput(uint16_t index, int64_t value) override;
  void Trigger(uint16_t index) override;
  const std::vector<Property>& Inputs() const override { return mInputs; }
  const std::vector<Property>& Outputs() const override { return mOutputs; }
  std::string OutputText(int32_t output) const override;
  int64_t OutputInteger(int32_t output) const override;
  std::string SavePrivateData() override;
  void SetPrivateData(const std::string& bytes) override;
  std::string Help(uint8_t kind, uint16_t number, uint32_t capacity) override;
  uint8_t DoubleClick(const EditorScript& script, uint8_t* changed) override;
  uint8_t GetDefinedArea(int16_t& width, int16_t& height, int16_t& third, int16_t& fourth) override;
  void DrawDefinedArea(uint16_t selector, uint8_t flag) override;

  ActorRef Ref() { return reinterpret_cast<ActorRef>(this); }
  std::vector<Property>* PropertiesOf(uint8_t kind) {
    if (kind == kPropertyKindInput) return &mInputs;
    if (kind == kPropertyKindOutput) return &mOutputs;
    return nullptr;
  }

  HostImpl& mHost;
  ActorInfo mInfo;
  bool mActive = false;
  std::vector<Property> mInputs, mOutputs;
};

struct UndoStep {
  ActorImpl* mActor = nullptr;
  bool mIsRecord = false;
  std::string mOldText, mNewText;
  void* mRecord = nullptr;
  std::string mName;
};

class HostImpl final : public Host {
 public:
  HostImpl(const HostOptions& options, Checks& checks);
  ~HostImpl() override;
  void Load();

  const std::string& LoadError() const override { return mLoadError; }
  const ActorInfo& TypeInfo() const override { return mTypeInfo; }
  const std::vector<Property>& FixedInputs() const override { return mFixedInputs; }
  const std::vector<Property>& FixedOutputs() const override { return mFixedOutputs; }
  OrvelloParameters* Parameters() override { return &mParameters; }
  Actor* NewActor() override;
  Actor* RestoreActor(const std::string& saved) override;
  Actor* CreateBareActor() override { return MakeActor(); }
  void DisposeActor(Actor* actor) override { Dispose(actor, true); }
  void DisposeAllActors() override {
    while (!mActors.empty()) Dispose(mActors.back().get(), true);
  }
  void DisposeActorSkippingDeactivation(Actor* actor) override { Dispose(actor, false); }
  void AttachEndpoint(uint16_t port, SerialEndpoint* endpoint) override;
  void DetachEndpoint(uint16_t port) override;
  void DeliverSerial(uint16_t port, const uint8_t* bytes, size_t count) override;
  int Pump(int maxRounds) override;
  bool Undo() override;
  bool Redo() override;
  std::vector<std::string> UndoNames() const override;
  void CloseDocument() override;
  void SetOutputListener(OutputListener listener) override {
    mOutputListener = std::move(listener);
  }
  void* PluginSymbol(const char* name) override {
    return mLibrary.IsOpen() ? mLibrary.FindSymbol(name) : nullptr;
  }
  Holdings Held() const override;

  // --- used by the services and the actors ---
  void Fault(const std::string& text);
  ActorImpl* FindActor(ActorRef ref);
  ActorImpl* FindActor(const ActorInfo* info);
  // Looks a callback slot up; one left unset is reported (the host would
  // jump into nowhere) and yields null.
  template <typename Proc>
  Proc SlotProc(ActorImpl& actor, int slot, const char* what) {
    const uintptr_t value = ReadSlot(actor.mInfo, slot);
    if (mChecks.SlotUnset(slot, value)) {
      Fault(std::string("host would call ") + what + " but slot " + std::to_string(slot) +
            " is not set");
      return nullptr;
    }
    return reinterpret_cast<Proc>(value);
  }
  // Brackets every call into the plug-in; on leaving the outermost one the
  // Checks may look at what the plug-in must not keep across calls.
  void EnterPlugin() { ++mDepth; }
  void LeavePlugin(const char* entry) {
    if (--mDepth == 0) mChecks.LeftPlugin(entry);
  }
  Actor* MakeActor();
  void Dispose(Actor* actor, bool deactivateFirst);
  void TrimRedo();
  void PushStep(UndoStep step);
  void ReleaseStep(UndoStep& step);
  void DropStepsOf(ActorImpl* actor);
  void TellRecord(UndoStep& step, uint32_t code);
  void ApplyText(ActorImpl& actor, const std::string& text);
  TextBuffer* FindTextBuffer(TextBufferRef ref, const char* service);
  TextBufferRef NewBuffer(size_t size);
  void DisposeBuffer(TextBufferRef ref);
  std::unique_ptr<HostBytes> BytesOf(const std::string& text, BytesUse use);
  // The value a service was given, copied as the host stores it: a string
  // value must be a live one (its text goes to `text`).
  bool CopyValue(const char* service, const Value* from, Value& to, std::string& text);

  HostOptions mOptions;
  Checks& mChecks;
  PluginLibrary mLibrary;
  std::string mLoadError;
  HostCallbacks mCallbacks{};
  OrvelloParameters mParameters{};
  ActorInfo mTypeInfo{};
  std::vector<Property> mFixedInputs, mFixedOutputs;
  std::vector<std::unique_ptr<ActorImpl>> mActors;
  int mDepth = 0;

  std::set<void*> mBlocks;  // live memory blocks
  std::map<uintptr_t, std::string> mStrings;
  uintptr_t mNextString = kFirstStringHandle;
  std::map<uintptr_t, TextBuffer> mTextBuffers;
  uintptr_t mNextTextBuffer = kFirstTextBufferHandle;
  std::map<uintptr_t, Receiver> mReceivers;
  uintptr_t mNextReceiver = kFirstReceiverHandle;

  std::vector<UndoStep> mSteps;
  size_t mApplied = 0;  // steps below this index are done; the rest can be redone

  SerialEndpoint* mEndpoints[kLastPort + 1] = {};
  OutputListener mOutputListener;
  const EditorScript* mScript = nullptr;  // set while DoubleClick runs
};

// The host of a service call (aborts on a foreign parameter record).
HostImpl& Checked(OrvelloParameters* ip, const char* service);

class PluginCall {
 public:
  PluginCall(HostImpl& host, const char* entry) : mHost(host), mEntry(entry) {
    mHost.EnterPlugin();
  }
  ~PluginCall() { mHost.LeavePlugin(mEntry); }
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;

 private:
  HostImpl& mHost;
  const char* mEntry;
};

template <typename T>
T OpaquePointer(uintptr_t value) {
  return reinterpret_cast<T>(value);
}

// Each service area puts its services into the table.
void AddPropertyServices(HostCallbacks& table);
void AddMemoryServices(HostCallbacks& table);
void AddSerialServices(HostCallbacks& table);
void AddUndoServices(HostCallbacks& table);
void AddTextServices(HostCallbacks& table);

}  // namespace hostrt

#endif  // PINWRIGHT_HOSTRT_RUNTIME_H
