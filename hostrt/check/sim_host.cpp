// The simulated Orvello host. Every service checks its arguments the way a
// strict host would and writes what it finds into Faults(), so a plug-in
// fault shows up as a failed test rather than as a quiet success.
#include "hostrt/check/sim_host.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "hostrt/definition_text.h"
#include "hostrt/loader.h"

namespace orvsim {

namespace {

constexpr int kSlotCount = 24;
// Slots the plug-in must leave as the host set them.
constexpr int kLeftAsSetSlots[] = {6, 12, 21, 22, 23};
constexpr size_t kGuardSize = 16;
constexpr uint8_t kGuardByte = 0xFD;
constexpr uint8_t kUninitialisedByte = 0xCD;
constexpr uint8_t kUnwrittenByte = 0xAA;
constexpr uint8_t kFreedByte = 0xDD;
// Freed blocks are held back this long, filled with kFreedByte, so that a
// write through a stale pointer shows and addresses are not reused at once.
constexpr size_t kQuarantineLength = 256;
constexpr uint16_t kFirstPort = 1;
constexpr uint16_t kLastPort = 8;

static_assert(offsetof(ActorInfo, mHandleActorMessage) ==
                  offsetof(ActorInfo, mGetParameterString) + (kSlotCount - 1) * sizeof(void*),
              "the callback slots stand one after the other");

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

bool GuardIntact(const uint8_t* guard) {
  for (size_t i = 0; i < kGuardSize; ++i)
    if (guard[i] != kGuardByte) return false;
  return true;
}

// A run of bytes followed by guard bytes, so that a write past its end shows.
class GuardedBytes {
 public:
  explicit GuardedBytes(size_t size, uint8_t fill) : mSize(size), mBytes(size + kGuardSize, fill) {
    std::memset(mBytes.data() + size, kGuardByte, kGuardSize);
  }
  uint8_t* Data() { return mBytes.data(); }
  size_t Size() const { return mSize; }
  bool Intact() const { return GuardIntact(mBytes.data() + mSize); }

 private:
  size_t mSize;
  std::vector<uint8_t> mBytes;
};

struct Block {
  uint64_t mSize = 0;
  uint8_t* mBase = nullptr;  // leading guard, then the block, then the trailing guard
};

struct TextBuffer {
  std::unique_ptr<GuardedBytes> mBytes;
  int mLocks = 0;
  bool mHostInternal = false;  // made by the dialog for validation, not by the plug-in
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
  const std::vector<OutputChange>& OutputLog() const override { return mOutputLog; }
  void ClearOutputLog() override { mOutputLog.clear(); }
  std::string OutputText(int32_t output) const override;
  int64_t OutputInteger(int32_t output) const override;
  std::string SavePrivateData() override;
  void SetPrivateData(const std::string& bytes) override;
  std::string Help(uint8_t kind, uint16_t number, uint32_t capacity) override;
  uint8_t DoubleClick(const EditorScript& script, uint8_t* changed) override;
  int DialogsOpened() const override { return mDialogsOpened; }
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
  std::vector<OutputChange> mOutputLog;
  int mDialogsOpened = 0;
};

struct UndoStep {
  ActorImpl* mActor = nullptr;
  bool mIsRecord = false;
  std::string mOldText, mNewText;
  void* mRecord = nullptr;
  std::string mName;
};

class EditorSessionImpl;

class HostImpl final : public Host {
 public:
  explicit HostImpl(const HostOptions& options);
  ~HostImpl() override;

  const std::string& LoadError() const override { return mLoadError; }
  const ActorInfo& TypeInfo() const override { return mTypeInfo; }
  const std::vector<Property>& FixedInputs() const override { return mFixedInputs; }
  const std::vector<Property>& FixedOutputs() const override { return mFixedOutputs; }
  OrvelloParameters* Parameters() override { return &mParameters; }
  uintptr_t SentinelFor(int slot) const override {
    return 0x0BAD0000u + static_cast<uintptr_t>(slot) * 0x10u;
  }
  Actor* NewActor() override;
  Actor* RestoreActor(const std::string& saved) override;
  Actor* CreateBareActor() override;
  void DisposeActor(Actor* actor) override;
  void DisposeAllActors() override {
    while (!mActors.empty()) DisposeActor(mActors.back().get());
  }
  void DisposeActorSkippingDeactivation(Actor* actor) override { Dispose(actor, false); }
  void Dispose(Actor* actor, bool deactivateFirst);
  void AttachEndpoint(uint16_t port, SerialEndpoint* endpoint) override;
  void DetachEndpoint(uint16_t port) override;
  void DeliverSerial(uint16_t port, const uint8_t* bytes, size_t count) override;
  int Pump(int maxRounds) override;
  const std::vector<SentBytes>& SerialLog() const override { return mSerialLog; }
  void ClearSerialLog() override { mSerialLog.clear(); }
  bool Undo() override;
  bool Redo() override;
  std::vector<std::string> UndoNames() const override;
  void CloseDocument() override;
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
  void* PluginSymbol(const char* name) override {
    return mLibrary.IsOpen() ? mLibrary.FindSymbol(name) : nullptr;
  }
  Accounts Balance() const override;
  std::vector<std::string> Faults() const override;
  size_t RecordedFaultCount() const override { return mFaults.size(); }
  const std::vector<AssertionReport>& Assertions() const override { return mAssertions; }
  void ClearAssertions() override { mAssertions.clear(); }
  int PictureLoads() const override { return mPictureLoads; }
  int PictureDraws() const override { return mPictureDraws; }
  ActorPictInfo* LastDrawnPicture() const override { return mLastDrawn; }

  // --- used by the services and the actors ---
  void Fault(const std::string& text) { mFaults.push_back(text); }
  ActorImpl* FindActor(ActorRef ref);
  ActorImpl* FindActor(const ActorInfo* info);
  // Looks a callback slot up; a slot still holding its sentinel or null is a
  // fault (the host would jump into nowhere) and yields null.
  template <typename Proc>
  Proc Slot(ActorImpl& actor, int slot, const char* what);
  // Brackets every call into the plug-in; on leaving the outermost one the
  // host checks what the plug-in must not keep across calls.
  void EnterPlugin() { ++mDepth; }
  void LeavePlugin(const char* entry);
  Actor* MakeActor();
  void TrimRedo();
  void PushStep(UndoStep step);
  void ReleaseStep(UndoStep& step);
  void DropStepsOf(ActorImpl* actor);
  void ApplyText(ActorImpl& actor, const std::string& text);
  bool Countdown(int& counter) {
    if (counter <= 0) return false;
    return --counter == 0;
  }
  TextBuffer* FindTextBuffer(TextBufferRef ref, const char* service);
  TextBufferRef NewBuffer(size_t size, bool internal);
  void DisposeBuffer(TextBufferRef ref);
  void CheckGuards(std::vector<std::string>& out) const;
  // Fills the bytes and keeps them for a while, so a write through a pointer
  // kept past UnlockTextBuffer or DisposeTextBuffer shows.
  void RetireTextBytes(std::unique_ptr<GuardedBytes> bytes);
  static void CheckRetired(GuardedBytes& bytes, std::vector<std::string>& out) {
    for (size_t i = 0; i < bytes.Size(); ++i) {
      if (bytes.Data()[i] != kFreedByte) {
        out.push_back("a text buffer's old bytes written after it was unlocked or disposed");
        return;
      }
    }
  }
  static void CheckQuarantined(const Block& b, std::vector<std::string>& out) {
    const uint8_t* body = b.mBase + kGuardSize;
    for (uint64_t i = 0; i < b.mSize; ++i) {
      if (body[i] != kFreedByte) {
        out.push_back("a block of " + std::to_string(b.mSize) + " written after it was freed");
        return;
      }
    }
  }
  // The plug-in may write only its own fields of an instance's ActorInfo
  // (mActorDataPtr); anything else it changes would corrupt the host.
  void CheckInstanceRecords(const char* entry);

  HostOptions mOptions;
  PluginLibrary mLibrary;
  std::string mLoadError;
  HostCallbacks mCallbacks{};
  OrvelloParameters mParameters{};
  ActorInfo mTypeInfo{};
  std::vector<Property> mFixedInputs, mFixedOutputs;
  std::vector<std::unique_ptr<ActorImpl>> mActors;
  std::vector<std::string> mFaults;
  std::vector<AssertionReport> mAssertions;
  int mDepth = 0;

  std::map<uintptr_t, Block> mBlocks;
  std::set<uintptr_t> mFreedBlocks;
  std::vector<Block> mQuarantine;  // oldest first
  // Where the bytes of text buffers were before they moved on an unlock or
  // went with a dispose, filled with kFreedByte; oldest first.
  std::vector<std::unique_ptr<GuardedBytes>> mRetiredTextBytes;
  std::map<uintptr_t, std::string> mStrings;
  uintptr_t mNextString = 0x57000010u;
  std::map<uintptr_t, TextBuffer> mTextBuffers;
  uintptr_t mNextTextBuffer = 0x7B000010u;
  std::map<uintptr_t, Receiver> mReceivers;
  uintptr_t mNextReceiver = 0x4EC00010u;
  std::set<uintptr_t> mGoneHandles;  // receivers and buffers disposed, for double disposal

  std::vector<UndoStep> mSteps;
  size_t mApplied = 0;  // steps below this index are done; the rest can be redone

  SerialEndpoint* mEndpoints[kLastPort + 1] = {};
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

  const EditorScript* mScript = nullptr;  // set while DoubleClick runs
};

HostImpl* HostOf(OrvelloParameters* ip) {
  return ip != nullptr ? static_cast<HostImpl*>(ip->mHostPrivate) : nullptr;
}

// The host of a service call; a call with a foreign or null parameter record
// cannot be attributed and would crash a real host, so it aborts here.
HostImpl& Checked(OrvelloParameters* ip, const char* service) {
  HostImpl* host = HostOf(ip);
  if (host == nullptr || &host->mParameters != ip) {
    std::fprintf(stderr, "orvsim: %s called with a foreign OrvelloParameters\n", service);
    std::abort();
  }
  return *host;
}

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

// --- Editor dialog -------------------------------------------------------------

class EditorSessionImpl final : public EditorSession {
 public:
  EditorSessionImpl(HostImpl& host, std::string text, std::string title, std::string url,
                    TextValidateProc validate, void* context)
      : mHost(host),
        mText(std::move(text)),
        mTitle(std::move(title)),
        mUrl(std::move(url)),
        mValidate(validate),
        mContext(context) {}
  std::string Text() const override { return mText; }
  void SetText(const std::string& text) override { mText = text; }
  std::string Title() const override { return mTitle; }
  std::string HelpURL() const override { return mUrl; }
  bool Validate(std::string& message, int32_t capacity) override;

 private:
  HostImpl& mHost;
  std::string mText, mTitle, mUrl;
  TextValidateProc mValidate;
  void* mContext;
};

bool EditorSessionImpl::Validate(std::string& message, int32_t capacity) {
  message.clear();
  if (mValidate == nullptr) {
    mHost.Fault("RunTextEditorDialog: no validation procedure to call");
    return false;
  }
  // The host hands the validator a buffer of its own holding the text being
  // edited, exactly as long as the text.
  TextBufferRef buffer = mHost.NewBuffer(mText.size(), true);
  TextBuffer& record = mHost.mTextBuffers[reinterpret_cast<uintptr_t>(buffer)];
  std::memcpy(record.mBytes->Data(), mText.data(), mText.size());

  const size_t size = capacity > 0 ? static_cast<size_t>(capacity) : 0;
  GuardedBytes text(size, kUnwrittenByte);
  const int32_t kSelSentinel = 0x5E15E1;
  const uint32_t kReservedSentinel = 0xA11CE5u;
  int32_t selStart = kSelSentinel, selEnd = kSelSentinel;
  uint32_t reserved = kReservedSentinel;
  uint8_t verdict = 0;
  {
    PluginCall call(mHost, "ValidateFirmataSpec");
    verdict = mValidate(buffer, &selStart, &selEnd, reinterpret_cast<char*>(text.Data()), capacity,
                        mContext, &reserved);
  }
  if (!text.Intact()) mHost.Fault("validator wrote past the message capacity");
  if (selStart != kSelSentinel || selEnd != kSelSentinel || reserved != kReservedSentinel)
    mHost.Fault("validator wrote through the selection or reserved pointers");
  const void* nul = std::memchr(text.Data(), 0, size);
  if (nul != nullptr) {
    message.assign(reinterpret_cast<const char*>(text.Data()),
                   static_cast<size_t>(static_cast<const uint8_t*>(nul) - text.Data()));
  } else if (verdict == 0 && size > 0) {
    mHost.Fault("validator refused the text without a NUL-terminated message");
  }
  mHost.DisposeBuffer(buffer);
  return verdict != 0;
}

// --- Services --------------------------------------------------------------------

MessageReceiverRef SvcCreateMessageReceiver(OrvelloParameters* ip, MessageReceiveProc proc,
                                            uint32_t, uint32_t, ActorInfo* owner, uint32_t,
                                            void* context) {
  HostImpl& host = Checked(ip, "CreateMessageReceiver");
  if (proc == nullptr) {
    host.Fault("CreateMessageReceiver: null procedure");
    return nullptr;
  }
  uintptr_t handle = host.mNextReceiver;
  host.mNextReceiver += 0x10;
  host.mReceivers[handle] = Receiver{proc, context, owner};
  return reinterpret_cast<MessageReceiverRef>(handle);
}

void SvcDisposeMessageReceiver(OrvelloParameters* ip, MessageReceiverRef receiver) {
  HostImpl& host = Checked(ip, "DisposeMessageReceiver");
  uintptr_t handle = reinterpret_cast<uintptr_t>(receiver);
  if (host.mReceivers.erase(handle) == 0) {
    host.Fault(host.mGoneHandles.count(handle) != 0
                   ? "DisposeMessageReceiver: receiver disposed twice"
                   : "DisposeMessageReceiver: unknown receiver");
    return;
  }
  host.mGoneHandles.insert(handle);
}

// Copies a value as the host stores it; a string value must be a live one.
bool CopyValue(HostImpl& host, const char* service, const Value* from, Value& to,
               std::string& text) {
  if (from == nullptr) {
    host.Fault(std::string(service) + ": null value");
    return false;
  }
  to = *from;
  text.clear();
  if (from->mType == kValueTypeString) {
    auto it = host.mStrings.find(reinterpret_cast<uintptr_t>(from->mValue.mString));
    if (it == host.mStrings.end()) {
      host.Fault(std::string(service) + ": string value not made by MakeStringValue or released");
      return false;
    }
    text = it->second;
    to.mValue.mString = nullptr;  // the host keeps its own copy, not the caller's string
  } else if (from->mType != kValueTypeBoolean && from->mType != kValueTypeInteger) {
    host.Fault(std::string(service) + ": value of unknown type " + std::to_string(from->mType));
    return false;
  } else if (from->mType == kValueTypeBoolean && from->mValue.mInteger != 0 &&
             from->mValue.mInteger != 1) {
    // A boolean is 0 or 1; anything else is an integer in the wrong tag.
    host.Fault(std::string(service) + ": boolean value holding " +
               std::to_string(from->mValue.mInteger));
    return false;
  }
  return true;
}

OrvyErr SvcSetOutputValue(OrvelloParameters* ip, ActorRef ref, int32_t output, const Value* value) {
  HostImpl& host = Checked(ip, "SetOutputValue");
  ActorImpl* actor = host.FindActor(ref);
  if (actor == nullptr) {
    host.Fault("SetOutputValue: unknown actor reference");
    return kOrvyErrBadArgument;
  }
  if (output < 1 || static_cast<size_t>(output) > actor->mOutputs.size()) return kOrvyErrBadIndex;
  Value copy{};
  std::string text;
  if (!CopyValue(host, "SetOutputValue", value, copy, text)) return kOrvyErrBadArgument;
  Property& p = actor->mOutputs[static_cast<size_t>(output - 1)];
  p.mCurrent = copy;
  p.mCurrentText = text;
  actor->mOutputLog.push_back(OutputChange{
      output, copy.mType, copy.mType == kValueTypeString ? 0 : copy.mValue.mInteger, text});
  if (host.mOutputHook && !host.mInOutputHook) {
    // A copy: the hook may set further outputs, which grow the log.
    const OutputChange change = actor->mOutputLog.back();
    host.mInOutputHook = true;
    host.mOutputHook(*actor, change);
    host.mInOutputHook = false;
  }
  return kOrvyNoError;
}

OrvyErr SvcAddProperty(OrvelloParameters* ip, ActorRef ref, uint8_t kind, OrvyFourCC id, int32_t,
                       const char* name, int32_t, uint32_t typeCode, int32_t, int32_t,
                       const Value* minimum, const Value* maximum, const Value* initial, int32_t,
                       int32_t, int32_t) {
  HostImpl& host = Checked(ip, "AddProperty");
  if (host.Countdown(host.mFailPropertyChange)) return host.mFailPropertyChangeStatus;
  ActorImpl* actor = host.FindActor(ref);
  if (actor == nullptr) {
    host.Fault("AddProperty: unknown actor reference");
    return kOrvyErrBadArgument;
  }
  std::vector<Property>* list = actor->PropertiesOf(kind);
  if (list == nullptr) return kOrvyErrBadKind;
  if (name == nullptr) {
    host.Fault("AddProperty: null name");
    return kOrvyErrBadArgument;
  }
  Property p;
  p.mId = id;
  p.mName = name;
  p.mTypeCode = typeCode;
  std::string ignored;
  if (!CopyValue(host, "AddProperty minimum", minimum, p.mMin, ignored) ||
      !CopyValue(host, "AddProperty maximum", maximum, p.mMax, ignored) ||
      !CopyValue(host, "AddProperty initial", initial, p.mInit, p.mCurrentText))
    return kOrvyErrBadArgument;
  p.mCurrent = p.mInit;
  list->push_back(p);
  return kOrvyNoError;
}

// The property `number` of `kind`, or null with the status to return.
Property* FindProperty(HostImpl& host, const char* service, ActorRef ref, uint8_t kind,
                       int32_t number, OrvyErr& status, size_t* fixedCount = nullptr,
                       std::vector<Property>** owner = nullptr) {
  ActorImpl* actor = host.FindActor(ref);
  status = kOrvyNoError;
  if (actor == nullptr) {
    host.Fault(std::string(service) + ": unknown actor reference");
    status = kOrvyErrBadArgument;
    return nullptr;
  }
  std::vector<Property>* list = actor->PropertiesOf(kind);
  if (list == nullptr) {
    status = kOrvyErrBadKind;
    return nullptr;
  }
  if (number < 1 || static_cast<size_t>(number) > list->size()) {
    status = kOrvyErrBadIndex;
    return nullptr;
  }
  if (owner != nullptr) *owner = list;
  if (fixedCount != nullptr)
    *fixedCount = kind == kPropertyKindInput ? host.mFixedInputs.size() : host.mFixedOutputs.size();
  return &(*list)[static_cast<size_t>(number - 1)];
}

OrvyErr SvcRemoveProperty(OrvelloParameters* ip, ActorRef ref, uint8_t kind, int32_t number) {
  HostImpl& host = Checked(ip, "RemoveProperty");
  if (host.Countdown(host.mFailPropertyChange)) return host.mFailPropertyChangeStatus;
  OrvyErr status = 0;
  size_t fixed = 0;
  std::vector<Property>* list = nullptr;
  if (FindProperty(host, "RemoveProperty", ref, kind, number, status, &fixed, &list) == nullptr ||
      list == nullptr)
    return status;
  if (static_cast<size_t>(number) <= fixed) {
    // The fixed properties come from the definition text; removing one would
    // renumber every dynamic property the plug-in counts on.
    host.Fault("RemoveProperty: fixed property " + std::to_string(number) + " of kind " +
               std::to_string(kind));
    return kOrvyErrBadIndex;
  }
  list->erase(list->begin() + (number - 1));
  return kOrvyNoError;
}

OrvyErr SvcGetPropertyCount(OrvelloParameters* ip, ActorRef ref, uint8_t kind, int32_t* count) {
  HostImpl& host = Checked(ip, "GetPropertyCount");
  if (count == nullptr) {
    host.Fault("GetPropertyCount: null count");
    return kOrvyErrBadArgument;
  }
  if (host.Countdown(host.mFailPropertyCount)) {
    *count = host.mFailPropertyCountValue;
    return host.mFailPropertyStatus;
  }
  ActorImpl* actor = host.FindActor(ref);
  if (actor == nullptr) {
    host.Fault("GetPropertyCount: unknown actor reference");
    return kOrvyErrBadArgument;
  }
  std::vector<Property>* list = actor->PropertiesOf(kind);
  if (list == nullptr) return kOrvyErrBadKind;
  *count = static_cast<int32_t>(list->size());
  return kOrvyNoError;
}

OrvyErr SvcSetPropertyLimits(OrvelloParameters* ip, ActorRef ref, uint8_t kind, int32_t number,
                             const Value* minimum, const Value* maximum, const Value* initial) {
  HostImpl& host = Checked(ip, "SetPropertyLimits");
  OrvyErr status = 0;
  Property* p = FindProperty(host, "SetPropertyLimits", ref, kind, number, status);
  if (p == nullptr) return status;
  Value mn{}, mx{}, in{};
  std::string ignored, initText;
  if (!CopyValue(host, "SetPropertyLimits minimum", minimum, mn, ignored) ||
      !CopyValue(host, "SetPropertyLimits maximum", maximum, mx, ignored) ||
      !CopyValue(host, "SetPropertyLimits initial", initial, in, initText))
    return kOrvyErrBadArgument;
  p->mMin = mn;
  p->mMax = mx;
  p->mInit = in;
  return kOrvyNoError;
}

OrvyErr SvcSetPropertyName(OrvelloParameters* ip, ActorRef ref, uint8_t kind, int32_t number,
                           const char* name) {
  HostImpl& host = Checked(ip, "SetPropertyName");
  OrvyErr status = 0;
  Property* p = FindProperty(host, "SetPropertyName", ref, kind, number, status);
  if (p == nullptr) return status;
  if (name == nullptr) {
    host.Fault("SetPropertyName: null name");
    return kOrvyErrBadArgument;
  }
  p->mName = name;
  return kOrvyNoError;
}

void* SvcAllocateMemory(OrvelloParameters* ip, uint64_t size, uint8_t clear) {
  HostImpl& host = Checked(ip, "AllocateMemory");
  ++host.mCalls.mAllocations;
  if (host.Countdown(host.mFailAllocation)) return nullptr;
  if (size > host.mOptions.mMaxAllocation) return nullptr;
  const size_t body = static_cast<size_t>(size);
  auto* base = static_cast<uint8_t*>(std::malloc(body + 2 * kGuardSize));
  if (base == nullptr) return nullptr;
  std::memset(base, kGuardByte, kGuardSize);
  // A block not asked to be cleared holds garbage, so reading it before
  // writing shows up as wrong data rather than as lucky zeros.
  std::memset(base + kGuardSize, clear != 0 ? 0 : kUninitialisedByte, body);
  std::memset(base + kGuardSize + body, kGuardByte, kGuardSize);
  uint8_t* block = base + kGuardSize;
  uintptr_t key = reinterpret_cast<uintptr_t>(block);
  host.mBlocks[key] = Block{size, base};
  host.mFreedBlocks.erase(key);
  return block;
}

void SvcFreeMemory(OrvelloParameters* ip, void* block) {
  HostImpl& host = Checked(ip, "FreeMemory");
  if (block == nullptr) return;
  uintptr_t key = reinterpret_cast<uintptr_t>(block);
  auto it = host.mBlocks.find(key);
  if (it == host.mBlocks.end()) {
    host.Fault(host.mFreedBlocks.count(key) != 0 ? "FreeMemory: block freed twice"
                                                 : "FreeMemory: pointer is not a host block");
    return;
  }
  const Block& b = it->second;
  if (!GuardIntact(b.mBase))
    host.Fault("FreeMemory: bytes before a block of " + std::to_string(b.mSize) + " overwritten");
  if (!GuardIntact(b.mBase + kGuardSize + b.mSize))
    host.Fault("FreeMemory: bytes past a block of " + std::to_string(b.mSize) + " overwritten");
  std::memset(b.mBase + kGuardSize, kFreedByte, static_cast<size_t>(b.mSize));
  host.mQuarantine.push_back(b);
  if (host.mQuarantine.size() > kQuarantineLength) {
    host.CheckQuarantined(host.mQuarantine.front(), host.mFaults);
    host.mFreedBlocks.erase(
        reinterpret_cast<uintptr_t>(host.mQuarantine.front().mBase + kGuardSize));
    std::free(host.mQuarantine.front().mBase);
    host.mQuarantine.erase(host.mQuarantine.begin());
  }
  host.mBlocks.erase(it);
  host.mFreedBlocks.insert(key);
}

void SvcReportAssertion(OrvelloParameters* ip, const char* expression, const char* actorName,
                        int32_t line) {
  HostImpl& host = Checked(ip, "ReportAssertion");
  if (expression == nullptr || actorName == nullptr)
    host.Fault("ReportAssertion: null expression or actor name");
  host.mAssertions.push_back(AssertionReport{expression != nullptr ? expression : "(null)",
                                             actorName != nullptr ? actorName : "(null)", line});
}

OrvyErr SvcLoadActorPicture(OrvelloParameters* ip, ActorInfo* actor, int32_t, ActorPictInfo* pict) {
  HostImpl& host = Checked(ip, "LoadActorPicture");
  ++host.mPictureLoads;
  if (pict == nullptr) {
    host.Fault("LoadActorPicture: null picture record");
    return kOrvyErrBadArgument;
  }
  if (host.FindActor(actor) == nullptr) host.Fault("LoadActorPicture: unknown ActorInfo");
  if (!host.mOptions.mPictureLoads) return kOrvyErrBadArgument;
  pict->mLoaded = 1;
  pict->mHostPicture = SentinelPointer<void*>(0x91C70000u);
  pict->mWidth = host.mOptions.mPictureWidth;
  pict->mHeight = host.mOptions.mPictureHeight;
  return kOrvyNoError;
}

void SvcDrawActorPicture(OrvelloParameters* ip, ActorInfo* actor, uint8_t, const Rect* rect,
                         const ActorPictInfo* pict) {
  HostImpl& host = Checked(ip, "DrawActorPicture");
  ++host.mPictureDraws;
  host.mLastDrawn = const_cast<ActorPictInfo*>(pict);
  if (pict == nullptr || pict->mLoaded == 0) host.Fault("DrawActorPicture: picture not loaded");
  if (rect == nullptr) host.Fault("DrawActorPicture: null rectangle");
  if (host.FindActor(actor) == nullptr) host.Fault("DrawActorPicture: unknown ActorInfo");
}

int32_t SvcSendSerialBytes(OrvelloParameters* ip, ActorInfo* actor, int32_t port, int32_t count,
                           const uint8_t* bytes) {
  HostImpl& host = Checked(ip, "SendSerialBytes");
  (void)actor;  // engine tests write through a bare ActorInfo; any is accepted
  if (count < 0 || (count > 0 && bytes == nullptr)) {
    host.Fault("SendSerialBytes: bad byte count or null bytes");
    return 0;
  }
  const auto n = static_cast<size_t>(count);
  ++host.mCalls.mSerialWrites;
  host.mSerialLog.push_back(SentBytes{port, std::vector<uint8_t>(bytes, bytes + n)});
  size_t accepted = n;
  if (host.Countdown(host.mShortWrite))
    accepted = host.mShortWritten < 0 ? 0 : std::min(n, static_cast<size_t>(host.mShortWritten));
  if (port < kFirstPort || port > kLastPort) return 0;
  SerialEndpoint* endpoint = host.mEndpoints[port];
  if (endpoint != nullptr && accepted > 0)
    accepted = std::min(accepted, endpoint->OnBytesFromHost(bytes, accepted));
  return static_cast<int32_t>(accepted);
}

void SvcMakeStringValue(OrvelloParameters* ip, const char* text, Value* value) {
  HostImpl& host = Checked(ip, "MakeStringValue");
  if (value == nullptr) {
    host.Fault("MakeStringValue: null value");
    return;
  }
  if (value->mType != 0 || value->mValue.mInteger != 0)
    host.Fault("MakeStringValue: value not zeroed (a string made over another would leak)");
  if (text == nullptr) host.Fault("MakeStringValue: null text");
  uintptr_t handle = host.mNextString;
  host.mNextString += 0x10;
  host.mStrings[handle] = text != nullptr ? text : "";
  value->mType = kValueTypeString;
  value->mValue.mString = reinterpret_cast<StringRef>(handle);
}

void SvcReleaseStringValue(OrvelloParameters* ip, Value* value) {
  HostImpl& host = Checked(ip, "ReleaseStringValue");
  if (value == nullptr) {
    host.Fault("ReleaseStringValue: null value");
    return;
  }
  if (value->mType != kValueTypeString ||
      host.mStrings.erase(reinterpret_cast<uintptr_t>(value->mValue.mString)) == 0) {
    host.Fault("ReleaseStringValue: not a live string value (released twice?)");
    return;
  }
  // Released values come back zeroed, ready for the next MakeStringValue.
  *value = Value{};
}

void SvcRegisterUndo(OrvelloParameters* ip, ActorInfo* info, void* record, const char* name) {
  HostImpl& host = Checked(ip, "RegisterUndo");
  ActorImpl* actor = host.FindActor(info);
  if (actor == nullptr || record == nullptr) {
    host.Fault("RegisterUndo: unknown ActorInfo or null record");
    return;
  }
  for (const UndoStep& held : host.mSteps) {
    // Two steps with one record would hand it back for disposal twice.
    if (held.mIsRecord && held.mRecord == record) {
      host.Fault("RegisterUndo: the host already holds this record");
      return;
    }
  }
  UndoStep step;
  step.mActor = actor;
  step.mIsRecord = true;
  step.mRecord = record;
  if (name == nullptr) host.Fault("RegisterUndo: null name");
  step.mName = name != nullptr ? name : "";
  host.PushStep(std::move(step));
}

void SvcRegisterTextChangeUndo(OrvelloParameters* ip, ActorInfo* info, const char* oldText,
                               uint32_t oldLength, const char* newText, uint32_t newLength,
                               const char* name) {
  HostImpl& host = Checked(ip, "RegisterTextChangeUndo");
  ActorImpl* actor = host.FindActor(info);
  if (actor == nullptr) {
    host.Fault("RegisterTextChangeUndo: unknown ActorInfo");
    return;
  }
  if ((oldText == nullptr && oldLength != 0) || (newText == nullptr && newLength != 0)) {
    host.Fault("RegisterTextChangeUndo: null text with a length");
    return;
  }
  UndoStep step;
  step.mActor = actor;
  step.mOldText.assign(oldText != nullptr ? oldText : "", oldLength);
  step.mNewText.assign(newText != nullptr ? newText : "", newLength);
  if (name == nullptr) host.Fault("RegisterTextChangeUndo: null name");
  step.mName = name != nullptr ? name : "";
  std::string apply = step.mNewText;
  host.PushStep(std::move(step));
  host.ApplyText(*actor, apply);
}

uint8_t SvcRunTextEditorDialog(OrvelloParameters* ip, ActorRef ref, TextBufferRef text,
                               const char* title, TextValidateProc validate, void* context, int32_t,
                               const char* helpURL, int32_t, void*) {
  HostImpl& host = Checked(ip, "RunTextEditorDialog");
  ActorImpl* actor = host.FindActor(ref);
  TextBuffer* buffer = host.FindTextBuffer(text, "RunTextEditorDialog");
  if (actor == nullptr || buffer == nullptr) {
    if (actor == nullptr) host.Fault("RunTextEditorDialog: unknown actor reference");
    return 0;
  }
  if (buffer->mLocks != 0) host.Fault("RunTextEditorDialog: text buffer still locked");
  // The host reads both texts; a null one would crash it.
  if (title == nullptr) host.Fault("RunTextEditorDialog: null title");
  if (helpURL == nullptr) host.Fault("RunTextEditorDialog: null help URL");
  ++actor->mDialogsOpened;
  if (host.mScript == nullptr || !*host.mScript) {
    host.Fault("RunTextEditorDialog: dialog opened outside a double-click");
    return 0;
  }
  EditorSessionImpl session(
      host,
      std::string(reinterpret_cast<const char*>(buffer->mBytes->Data()), buffer->mBytes->Size()),
      title != nullptr ? title : "", helpURL != nullptr ? helpURL : "", validate, context);
  if (!(*host.mScript)(session)) return 0;
  // Accepting: the dialog's buffer now holds exactly the edited text. Look the
  // buffer up again: validation may have made and disposed of others.
  buffer = host.FindTextBuffer(text, "RunTextEditorDialog");
  if (buffer == nullptr) return 0;
  std::string edited = session.Text();
  buffer->mBytes = std::make_unique<GuardedBytes>(edited.size(), kUninitialisedByte);
  std::memcpy(buffer->mBytes->Data(), edited.data(), edited.size());
  return 1;
}

TextBufferRef SvcNewTextBuffer(OrvelloParameters* ip, uint32_t size, int32_t) {
  HostImpl& host = Checked(ip, "NewTextBuffer");
  ++host.mCalls.mTextBuffers;
  if (host.Countdown(host.mFailTextBuffer)) return nullptr;
  if (size > host.mOptions.mMaxAllocation) return nullptr;
  return host.NewBuffer(size, false);
}

void SvcDisposeTextBuffer(OrvelloParameters* ip, TextBufferRef text) {
  HostImpl& host = Checked(ip, "DisposeTextBuffer");
  host.DisposeBuffer(text);
}

uint32_t SvcGetTextBufferSize(OrvelloParameters* ip, TextBufferRef text) {
  HostImpl& host = Checked(ip, "GetTextBufferSize");
  TextBuffer* buffer = host.FindTextBuffer(text, "GetTextBufferSize");
  return buffer != nullptr ? static_cast<uint32_t>(buffer->mBytes->Size()) : 0;
}

char* SvcLockTextBuffer(OrvelloParameters* ip, TextBufferRef text) {
  HostImpl& host = Checked(ip, "LockTextBuffer");
  TextBuffer* buffer = host.FindTextBuffer(text, "LockTextBuffer");
  if (buffer == nullptr) return nullptr;
  ++host.mCalls.mLocks;
  if (host.Countdown(host.mFailLock)) return nullptr;
  ++buffer->mLocks;
  return reinterpret_cast<char*>(buffer->mBytes->Data());
}

void SvcUnlockTextBuffer(OrvelloParameters* ip, TextBufferRef text) {
  HostImpl& host = Checked(ip, "UnlockTextBuffer");
  TextBuffer* buffer = host.FindTextBuffer(text, "UnlockTextBuffer");
  if (buffer == nullptr) return;
  if (buffer->mLocks == 0) {
    host.Fault("UnlockTextBuffer: buffer not locked");
    return;
  }
  --buffer->mLocks;
  if (!buffer->mBytes->Intact()) host.Fault("text buffer written past its end");
  if (buffer->mLocks != 0) return;
  // Unlocked bytes may move, as a relocatable block's do: a pointer kept from
  // the lock no longer reaches the text.
  const size_t size = buffer->mBytes->Size();
  auto moved = std::make_unique<GuardedBytes>(size, kUninitialisedByte);
  std::memcpy(moved->Data(), buffer->mBytes->Data(), size);
  std::swap(moved, buffer->mBytes);
  host.RetireTextBytes(std::move(moved));
}

OrvyErr SvcGetPluginFolderPath(OrvelloParameters* ip, ActorInfo*, int32_t, char* buffer,
                               int32_t capacity) {
  HostImpl& host = Checked(ip, "GetPluginFolderPath");
  if (buffer == nullptr || capacity <= 0) {
    host.Fault("GetPluginFolderPath: no buffer");
    return kOrvyErrBadArgument;
  }
  const std::string& folder = host.mOptions.mPluginFolder;
  const size_t room = static_cast<size_t>(capacity) - 1;
  const size_t n = std::min(room, folder.size());
  std::memcpy(buffer, folder.data(), n);
  buffer[n] = '\0';
  return folder.size() > room ? OrvyErr{kOrvyErrBadArgument} : OrvyErr{kOrvyNoError};
}

// --- Actor -------------------------------------------------------------------------

ActorImpl::ActorImpl(HostImpl& host, const ActorInfo& type)
    : mHost(host), mInfo(type), mInputs(host.mFixedInputs), mOutputs(host.mFixedOutputs) {
  mInfo.mHostActorRef = Ref();
  mInfo.mActorDataPtr = nullptr;
}

void ActorImpl::Activate(bool on) {
  auto proc = mHost.Slot<ActivateActorProc>(*this, 5, "ActivateActor");
  mActive = on;
  if (proc == nullptr) return;
  PluginCall call(mHost, "ActivateActor");
  proc(&mHost.mParameters, &mInfo, on ? 1 : 0);
}

void ActorImpl::SetInput(uint16_t index, int64_t value) {
  if (index < 1 || index > mInputs.size()) {
    mHost.Fault("SetInput: the actor has no input " + std::to_string(index));
    return;
  }
  Property& p = mInputs[static_cast<size_t>(index - 1)];
  Value before = p.mCurrent;
  Value after{};
  after.mType = p.mValueType == "bool" ? kValueTypeBoolean : kValueTypeInteger;
  if (p.mValueType.empty() && p.mInit.mType != kValueTypeNone) after.mType = p.mInit.mType;
  after.mValue.mInteger = value;
  p.mCurrent = after;
  auto proc = mHost.Slot<HandlePropertyChangeValueProc>(*this, 7, "HandlePropertyChangeValue");
  if (proc == nullptr) return;
  PluginCall call(mHost, "HandlePropertyChangeValue");
  proc(&mHost.mParameters, &mInfo, index, &before, &after, 0);
}

void ActorImpl::Trigger(uint16_t index) {
  SetInput(index, 1);
}

std::string ActorImpl::OutputText(int32_t output) const {
  if (output < 1 || static_cast<size_t>(output) > mOutputs.size()) return std::string();
  return mOutputs[static_cast<size_t>(output - 1)].mCurrentText;
}

int64_t ActorImpl::OutputInteger(int32_t output) const {
  if (output < 1 || static_cast<size_t>(output) > mOutputs.size()) return 0;
  const Property& p = mOutputs[static_cast<size_t>(output - 1)];
  return p.mCurrent.mType == kValueTypeString ? 0 : p.mCurrent.mValue.mInteger;
}

std::string ActorImpl::SavePrivateData() {
  auto length = mHost.Slot<GetActorPrivateDataLengthProc>(*this, 17, "GetActorPrivateDataLength");
  auto get = mHost.Slot<GetActorPrivateDataProc>(*this, 18, "GetActorPrivateData");
  if (length == nullptr || get == nullptr) return std::string();
  PluginCall call(mHost, "GetActorPrivateData");
  const uint32_t n = length(&mHost.mParameters, &mInfo);
  GuardedBytes bytes(n, kUnwrittenByte);
  const uint32_t copied = get(&mHost.mParameters, &mInfo, n, bytes.Data());
  if (!bytes.Intact()) mHost.Fault("GetActorPrivateData wrote past the capacity");
  if (copied > n) {
    mHost.Fault("GetActorPrivateData returned more than the capacity");
    return std::string(reinterpret_cast<const char*>(bytes.Data()), n);
  }
  return std::string(reinterpret_cast<const char*>(bytes.Data()), copied);
}

void ActorImpl::SetPrivateData(const std::string& bytes) {
  auto proc = mHost.Slot<SetActorPrivateDataProc>(*this, 16, "SetActorPrivateData");
  if (proc == nullptr) return;
  // The bytes live in a buffer of exactly their size, as a loaded document's would.
  GuardedBytes copy(bytes.size(), 0);
  std::memcpy(copy.Data(), bytes.data(), bytes.size());
  PluginCall call(mHost, "SetActorPrivateData");
  proc(&mHost.mParameters, &mInfo, copy.Data(), static_cast<uint32_t>(bytes.size()));
}

std::string ActorImpl::Help(uint8_t kind, uint16_t number, uint32_t capacity) {
  auto proc = mHost.Slot<GetHelpStringProc>(*this, 2, "GetHelpString");
  if (proc == nullptr) return std::string();
  GuardedBytes buffer(capacity, kUnwrittenByte);
  {
    PluginCall call(mHost, "GetHelpString");
    proc(&mHost.mParameters, &mInfo, kind, number, reinterpret_cast<char*>(buffer.Data()),
         capacity);
  }
  if (!buffer.Intact()) mHost.Fault("GetHelpString wrote past the capacity");
  const void* nul = std::memchr(buffer.Data(), 0, capacity);
  if (nul == nullptr) {
    if (capacity > 0) mHost.Fault("GetHelpString left the text without a NUL");
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(buffer.Data()),
                     static_cast<size_t>(static_cast<const uint8_t*>(nul) - buffer.Data()));
}

uint8_t ActorImpl::DoubleClick(const EditorScript& script, uint8_t* changed) {
  auto proc = mHost.Slot<DoubleClickActorProc>(*this, 19, "DoubleClickActor");
  if (proc == nullptr) return 0;
  const uint8_t kUnwritten = 0xEE;
  uint8_t flag = kUnwritten;
  uint8_t result = 0;
  mHost.mScript = &script;
  {
    PluginCall call(mHost, "DoubleClickActor");
    result = proc(&mHost.mParameters, &mInfo, &flag);
  }
  mHost.mScript = nullptr;
  if (flag == kUnwritten) mHost.Fault("DoubleClickActor did not write the changed flag");
  if (changed != nullptr) *changed = flag;
  return result;
}

uint8_t ActorImpl::GetDefinedArea(int16_t& width, int16_t& height, int16_t& third,
                                  int16_t& fourth) {
  auto proc = mHost.Slot<GetActorDefinedAreaProc>(*this, 13, "GetActorDefinedArea");
  if (proc == nullptr) return 0;
  PluginCall call(mHost, "GetActorDefinedArea");
  return proc(&mHost.mParameters, &mInfo, &width, &height, &third, &fourth);
}

void ActorImpl::DrawDefinedArea(uint16_t selector, uint8_t flag) {
  auto proc = mHost.Slot<DrawActorDefinedAreaProc>(*this, 14, "DrawActorDefinedArea");
  if (proc == nullptr) return;
  Rect area{0, 0, 48, 64};
  Rect clip{0, 0, 48, 64};
  PluginCall call(mHost, "DrawActorDefinedArea");
  proc(&mHost.mParameters, &mInfo, SentinelPointer<void*>(0xD7A00000u), selector, 0, &area, &clip,
       flag);
}

// --- Host ---------------------------------------------------------------------------

HostImpl::HostImpl(const HostOptions& options) : mOptions(options) {
  mCallbacks.CreateMessageReceiver = SvcCreateMessageReceiver;
  mCallbacks.DisposeMessageReceiver = SvcDisposeMessageReceiver;
  mCallbacks.SetOutputValue = SvcSetOutputValue;
  mCallbacks.AddProperty = SvcAddProperty;
  mCallbacks.RemoveProperty = SvcRemoveProperty;
  mCallbacks.GetPropertyCount = SvcGetPropertyCount;
  mCallbacks.SetPropertyLimits = SvcSetPropertyLimits;
  mCallbacks.AllocateMemory = SvcAllocateMemory;
  mCallbacks.FreeMemory = SvcFreeMemory;
  mCallbacks.ReportAssertion = SvcReportAssertion;
  mCallbacks.LoadActorPicture = SvcLoadActorPicture;
  mCallbacks.DrawActorPicture = SvcDrawActorPicture;
  mCallbacks.SendSerialBytes = SvcSendSerialBytes;
  mCallbacks.MakeStringValue = SvcMakeStringValue;
  mCallbacks.ReleaseStringValue = SvcReleaseStringValue;
  mCallbacks.RegisterUndo = SvcRegisterUndo;
  mCallbacks.RegisterTextChangeUndo = SvcRegisterTextChangeUndo;
  mCallbacks.SetPropertyName = SvcSetPropertyName;
  mCallbacks.RunTextEditorDialog = SvcRunTextEditorDialog;
  mCallbacks.NewTextBuffer = SvcNewTextBuffer;
  mCallbacks.DisposeTextBuffer = SvcDisposeTextBuffer;
  mCallbacks.GetTextBufferSize = SvcGetTextBufferSize;
  mCallbacks.LockTextBuffer = SvcLockTextBuffer;
  mCallbacks.UnlockTextBuffer = SvcUnlockTextBuffer;
  mCallbacks.GetPluginFolderPath = SvcGetPluginFolderPath;
  mParameters.mHostPrivate = this;
  mParameters.mCallbacks = &mCallbacks;

  if (mOptions.mPluginFolder.empty() && !mOptions.mPluginPath.empty()) {
    std::error_code error;
    std::filesystem::path file = std::filesystem::absolute(mOptions.mPluginPath, error);
    if (error) file = mOptions.mPluginPath;
    mOptions.mPluginFolder = file.parent_path().string();
  }
  if (!mOptions.mPluginFolder.empty() && mOptions.mPluginFolder.back() != '/' &&
      mOptions.mPluginFolder.back() != '\\')
    mOptions.mPluginFolder += '/';

  // Every slot and host field starts with a value that a plug-in cannot
  // produce by accident, so that writes and omissions both show.
  std::memset(&mTypeInfo, 0, sizeof mTypeInfo);
  mTypeInfo.mHostActorRef = SentinelPointer<ActorRef>(0x0BADAC70u);
  mTypeInfo.mActorDataPtr = SentinelPointer<void*>(0x0BADDA7Au);
  mTypeInfo.mHostFlags = 0xA5A5A5A5u;
  mTypeInfo.mHostReserved = SentinelPointer<void*>(0x0BAD0E5Eu);
  for (size_t i = 0; i < 4; ++i)
    mTypeInfo.mHostTrailer[i] = SentinelPointer<void*>(0x0BAD7A10u + i);
  for (int slot = 1; slot <= kSlotCount; ++slot) WriteSlot(mTypeInfo, slot, SentinelFor(slot));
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
    PluginCall call(*this, "GetActorInfo");
    getInfo(SentinelPointer<void*>(0x0BAD0001u), &mTypeInfo);
  }

  if (mTypeInfo.mHostActorRef != before.mHostActorRef ||
      mTypeInfo.mActorDataPtr != before.mActorDataPtr ||
      mTypeInfo.mHostFlags != before.mHostFlags ||
      mTypeInfo.mHostReserved != before.mHostReserved ||
      std::memcmp(mTypeInfo.mHostTrailer, before.mHostTrailer, sizeof before.mHostTrailer) != 0)
    Fault("GetActorInfo wrote a field that belongs to the host");
  for (int slot : kLeftAsSetSlots)
    if (ReadSlot(mTypeInfo, slot) != SentinelFor(slot))
      Fault("GetActorInfo changed slot " + std::to_string(slot) + ", which it must leave as set");

  auto parameterString = reinterpret_cast<GetParameterStringProc>(ReadSlot(mTypeInfo, 1));
  if (parameterString == nullptr || ReadSlot(mTypeInfo, 1) == SentinelFor(1)) {
    mLoadError = "GetActorInfo left no GetParameterString";
    return;
  }
  std::vector<std::string> errors;
  const char* definition = nullptr;
  {
    PluginCall call(*this, "GetParameterString");
    definition = parameterString(&mParameters, &mTypeInfo);
  }
  ParseDefinitionText(definition, mFixedInputs, mFixedOutputs, errors);
  for (const std::string& e : errors) Fault(e);
}

HostImpl::~HostImpl() {
  // As a closing document: the undo steps go first (their records still
  // need a live actor to be handed back to), then every actor.
  CloseDocument();
  DisposeAllActors();
  for (auto& entry : mBlocks) std::free(entry.second.mBase);
  for (Block& b : mQuarantine) std::free(b.mBase);
  mLibrary.Close();
}

template <typename Proc>
Proc HostImpl::Slot(ActorImpl& actor, int slot, const char* what) {
  const uintptr_t value = ReadSlot(actor.mInfo, slot);
  if (value == 0 || value == SentinelFor(slot)) {
    Fault(std::string("host would call ") + what + " but slot " + std::to_string(slot) +
          " is not set");
    return nullptr;
  }
  return reinterpret_cast<Proc>(value);
}

void HostImpl::CheckInstanceRecords(const char* entry) {
  for (auto& a : mActors) {
    ActorInfo expected = mTypeInfo;
    expected.mHostActorRef = a->Ref();
    expected.mActorDataPtr = a->mInfo.mActorDataPtr;
    if (std::memcmp(&expected, &a->mInfo, sizeof expected) != 0) {
      Fault(std::string(entry) + " changed a host field or slot of an instance's ActorInfo");
      a->mInfo = expected;  // report once, then go on with the host's values
    }
  }
}

void HostImpl::LeavePlugin(const char* entry) {
  if (--mDepth != 0) return;
  CheckInstanceRecords(entry);
  // String values live within one step, and text buffers are locked only
  // while the plug-in touches them.
  if (!mStrings.empty())
    Fault(std::to_string(mStrings.size()) + " string value(s) still held after " + entry);
  for (auto& b : mTextBuffers)
    if (b.second.mLocks != 0) Fault(std::string("text buffer left locked after ") + entry);
}

ActorImpl* HostImpl::FindActor(ActorRef ref) {
  for (auto& a : mActors)
    if (a->Ref() == ref) return a.get();
  return nullptr;
}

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
  auto proc = Slot<CreateActorProc>(*actor, 3, "CreateActor");
  if (proc != nullptr) {
    PluginCall call(*this, "CreateActor");
    proc(&mParameters, &actor->mInfo);
  }
  return actor;
}

Actor* HostImpl::CreateBareActor() {
  return MakeActor();
}

Actor* HostImpl::NewActor() {
  Actor* actor = MakeActor();
  if (actor == nullptr) return nullptr;
  auto* impl = static_cast<ActorImpl*>(actor);
  auto proc = Slot<PrepareForFirstUseProc>(*impl, 20, "PrepareForFirstUse");
  if (proc != nullptr) {
    PluginCall call(*this, "PrepareForFirstUse");
    proc(&mParameters, &impl->mInfo);
  }
  return actor->Data() != nullptr ? actor : nullptr;
}

Actor* HostImpl::RestoreActor(const std::string& saved) {
  Actor* actor = MakeActor();
  if (actor == nullptr) return nullptr;
  actor->SetPrivateData(saved);
  return actor->Data() != nullptr ? actor : nullptr;
}

void HostImpl::DisposeActor(Actor* actor) {
  Dispose(actor, true);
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
  DropStepsOf(&impl);
  auto proc = Slot<DisposeActorProc>(impl, 4, "DisposeActor");
  if (proc != nullptr) {
    PluginCall call(*this, "DisposeActor");
    proc(&mParameters, &impl.mInfo);
  }
  for (auto& r : mReceivers)
    if (r.second.mOwner == &impl.mInfo) Fault("actor disposed with its message receiver");
  // Find it again: the entries may not add actors, but be safe about iterators.
  for (auto at = mActors.begin(); at != mActors.end(); ++at) {
    if (at->get() == &impl) {
      mActors.erase(at);
      break;
    }
  }
}

void HostImpl::AttachEndpoint(uint16_t port, SerialEndpoint* endpoint) {
  if (port < kFirstPort || port > kLastPort) {
    Fault("AttachEndpoint: ports are 1 to 8");
    return;
  }
  mEndpoints[port] = endpoint;
}

void HostImpl::DetachEndpoint(uint16_t port) {
  if (port >= kFirstPort && port <= kLastPort) mEndpoints[port] = nullptr;
}

void HostImpl::DeliverSerial(uint16_t port, const uint8_t* bytes, size_t count) {
  // A host delivers serial data from its own loop, never while the plug-in is
  // inside one of its calls: the receiver would run nested in the plug-in's
  // own work (a SendSerialBytes from the middle of a parse, say).
  if (mDepth != 0) {
    Fault("DeliverSerial: bytes on port " + std::to_string(port) +
          " pushed inside a plug-in call; an endpoint must queue them for Service");
    return;
  }
  // The receiver sees a host-owned copy, valid only during the call.
  std::vector<uint8_t> copy(bytes, bytes + count);
  std::vector<uintptr_t> handles;
  for (auto& r : mReceivers) handles.push_back(r.first);
  for (uintptr_t h : handles) {
    auto it = mReceivers.find(h);
    if (it == mReceivers.end()) continue;  // disposed by an earlier delivery
    Receiver r = it->second;
    PluginCall call(*this, "ReceiveMessage");
    r.mProc(&mParameters, 0, port, copy.data(), static_cast<uint32_t>(count), r.mContext);
  }
}

int HostImpl::Pump(int maxRounds) {
  int rounds = 0;
  while (rounds < maxRounds) {
    bool busy = false;
    for (uint16_t port = kFirstPort; port <= kLastPort; ++port)
      if (mEndpoints[port] != nullptr && mEndpoints[port]->Service(*this, port)) busy = true;
    if (!busy) break;
    ++rounds;
  }
  return rounds;
}

void HostImpl::ApplyText(ActorImpl& actor, const std::string& text) {
  auto proc = Slot<SetActorPrivateDataProc>(actor, 16, "SetActorPrivateData");
  if (proc == nullptr) return;
  GuardedBytes copy(text.size(), 0);
  std::memcpy(copy.Data(), text.data(), text.size());
  PluginCall call(*this, "SetActorPrivateData");
  proc(&mParameters, &actor.mInfo, copy.Data(), static_cast<uint32_t>(text.size()));
}

void HostImpl::ReleaseStep(UndoStep& step) {
  if (!step.mIsRecord) return;
  auto proc = Slot<HandleActorMessageProc>(*step.mActor, 24, "HandleActorMessage");
  if (proc != nullptr) {
    PluginCall call(*this, "HandleActorMessage");
    proc(&mParameters, &step.mActor->mInfo, 2, step.mRecord);
  }
  step.mRecord = nullptr;
}

void HostImpl::TrimRedo() {
  // A new step after an undo makes the undone steps unreachable.
  while (mSteps.size() > mApplied) {
    UndoStep step = std::move(mSteps.back());
    mSteps.pop_back();
    ReleaseStep(step);
  }
}

void HostImpl::PushStep(UndoStep step) {
  TrimRedo();
  mSteps.push_back(std::move(step));
  mApplied = mSteps.size();
}

void HostImpl::DropStepsOf(ActorImpl* actor) {
  for (size_t i = mSteps.size(); i-- > 0;) {
    if (mSteps[i].mActor != actor) continue;
    UndoStep step = std::move(mSteps[i]);
    mSteps.erase(mSteps.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < mApplied) --mApplied;
    ReleaseStep(step);
  }
}

bool HostImpl::Undo() {
  if (mApplied == 0) return false;
  UndoStep& step = mSteps[--mApplied];
  if (step.mIsRecord) {
    auto proc = Slot<HandleActorMessageProc>(*step.mActor, 24, "HandleActorMessage");
    if (proc != nullptr) {
      PluginCall call(*this, "HandleActorMessage");
      proc(&mParameters, &step.mActor->mInfo, 0, step.mRecord);
    }
  } else {
    std::string text = step.mOldText;
    ApplyText(*step.mActor, text);
  }
  return true;
}

bool HostImpl::Redo() {
  if (mApplied == mSteps.size()) return false;
  UndoStep& step = mSteps[mApplied++];
  if (step.mIsRecord) {
    auto proc = Slot<HandleActorMessageProc>(*step.mActor, 24, "HandleActorMessage");
    if (proc != nullptr) {
      PluginCall call(*this, "HandleActorMessage");
      proc(&mParameters, &step.mActor->mInfo, 1, step.mRecord);
    }
  } else {
    std::string text = step.mNewText;
    ApplyText(*step.mActor, text);
  }
  return true;
}

std::vector<std::string> HostImpl::UndoNames() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < mApplied; ++i) names.push_back(mSteps[i].mName);
  return names;
}

void HostImpl::CloseDocument() {
  mApplied = 0;
  TrimRedo();
}

TextBuffer* HostImpl::FindTextBuffer(TextBufferRef ref, const char* service) {
  auto it = mTextBuffers.find(reinterpret_cast<uintptr_t>(ref));
  if (it != mTextBuffers.end()) return &it->second;
  Fault(std::string(service) + (mGoneHandles.count(reinterpret_cast<uintptr_t>(ref)) != 0
                                    ? ": text buffer already disposed"
                                    : ": unknown text buffer"));
  return nullptr;
}

TextBufferRef HostImpl::NewBuffer(size_t size, bool internal) {
  uintptr_t handle = mNextTextBuffer;
  mNextTextBuffer += 0x10;
  TextBuffer& buffer = mTextBuffers[handle];
  buffer.mBytes = std::make_unique<GuardedBytes>(size, kUninitialisedByte);
  buffer.mHostInternal = internal;
  return reinterpret_cast<TextBufferRef>(handle);
}

void HostImpl::DisposeBuffer(TextBufferRef ref) {
  TextBuffer* buffer = FindTextBuffer(ref, "DisposeTextBuffer");
  if (buffer == nullptr) return;
  if (buffer->mLocks != 0) Fault("DisposeTextBuffer: buffer still locked");
  if (!buffer->mBytes->Intact()) Fault("text buffer written past its end");
  RetireTextBytes(std::move(buffer->mBytes));
  mTextBuffers.erase(reinterpret_cast<uintptr_t>(ref));
  mGoneHandles.insert(reinterpret_cast<uintptr_t>(ref));
}

void HostImpl::RetireTextBytes(std::unique_ptr<GuardedBytes> bytes) {
  std::memset(bytes->Data(), kFreedByte, bytes->Size());
  mRetiredTextBytes.push_back(std::move(bytes));
  if (mRetiredTextBytes.size() > kQuarantineLength) {
    CheckRetired(*mRetiredTextBytes.front(), mFaults);
    mRetiredTextBytes.erase(mRetiredTextBytes.begin());
  }
}

Accounts HostImpl::Balance() const {
  Accounts a;
  a.mMemoryBlocks = mBlocks.size();
  a.mStringValues = mStrings.size();
  a.mTextBuffers = mTextBuffers.size();
  a.mReceivers = mReceivers.size();
  for (const UndoStep& s : mSteps)
    if (s.mIsRecord) ++a.mUndoRecords;
  for (const auto& b : mTextBuffers)
    if (b.second.mLocks != 0) ++a.mLockedTextBuffers;
  return a;
}

void HostImpl::CheckGuards(std::vector<std::string>& out) const {
  for (const auto& entry : mBlocks) {
    const Block& b = entry.second;
    if (!GuardIntact(b.mBase) || !GuardIntact(b.mBase + kGuardSize + b.mSize))
      out.push_back("guard bytes of a live block of " + std::to_string(b.mSize) + " overwritten");
  }
  for (const auto& entry : mTextBuffers)
    if (!entry.second.mBytes->Intact()) out.push_back("a live text buffer written past its end");
  for (const Block& b : mQuarantine) CheckQuarantined(b, out);
  for (const auto& bytes : mRetiredTextBytes) CheckRetired(*bytes, out);
}

std::vector<std::string> HostImpl::Faults() const {
  std::vector<std::string> all = mFaults;
  CheckGuards(all);
  return all;
}

}  // namespace

std::unique_ptr<Host> Host::Create(const HostOptions& options) {
  return std::make_unique<HostImpl>(options);
}

std::string PluginPathFrom(const char* variable, const char* built) {
  const char* fromEnvironment = std::getenv(variable);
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

}  // namespace orvsim
