// The host runtime's actors: the entries the host calls on one instance,
// with the host's own buffers for what the plug-in reads and writes.
#include <cstring>

#include "hostrt/runtime.h"

namespace hostrt {

namespace {

// DoubleClickActor must write its changed flag; a value it cannot give
// shows that it did not.
constexpr uint8_t kUnwrittenFlag = 0xEE;
// The picture area DrawActorDefinedArea is handed, and its drawing context,
// which the plug-in only passes on.
constexpr Rect kDefinedArea = {0, 0, 48, 64};
constexpr uintptr_t kDrawingContext = 0xD7A00000u;

}  // namespace

// The constructor takes its own copy of the type record, since the two assignments below must not
// reach the record shared by other instances.
ActorImpl::ActorImpl(HostImpl& host, const ActorInfo& type)
    : mHost(host), mInfo(type), mInputs(host.mFixedInputs), mOutputs(host.mFixedOutputs) {
  mInfo.mHostActorRef = Ref();
  // The data pointer is the plug-in's own field, so a new instance starts with none instead of one
  // carried over from the type record.
  mInfo.mActorDataPtr = nullptr;
}

void ActorImpl::Activate(bool on) {
  auto proc = mHost.SlotProc<ActivateActorProc>(*this, kSlotActivateActor, "ActivateActor");
  // The new state is stored before the slot is tested, so an actor whose plug-in has no
  // ActivateActor still changes state.
  mActive = on;
  if (proc == nullptr) return;
  PluginCall call(mHost, "ActivateActor");
  proc(&mHost.mParameters, &mInfo, on ? 1 : 0);
}

// Inputs are numbered from 1, and the plug-in is given that same number. With three inputs, 1 to 3
// are accepted and 3 reaches mInputs[2], while 0 and 4 record a fault and change nothing.
void ActorImpl::SetInput(uint16_t index, int64_t value) {
  if (index < 1 || index > mInputs.size()) {
    mHost.Fault("SetInput: the actor has no input " + std::to_string(index));
    return;
  }
  Property& p = mInputs[static_cast<size_t>(index - 1)];
  Value before = p.mCurrent;
  Value after{};
  // The declared type name decides first: "bool" gives a boolean and other names an integer. Only
  // an input with an empty type name takes the type of its initial value, and it stays an integer
  // if that has none.
  after.mType = p.mValueType == "bool" ? kValueTypeBoolean : kValueTypeInteger;
  if (p.mValueType.empty() && p.mInit.mType != kValueTypeNone) after.mType = p.mInit.mType;
  after.mValue.mInteger = value;
  // The value is stored before the handler runs, and also when there is no handler. The plug-in
  // gets pointers to the local copies, which end with this call, so it must not keep them.
  p.mCurrent = after;
  auto proc = mHost.SlotProc<HandlePropertyChangeValueProc>(*this, kSlotHandlePropertyChangeValue,
                                                            "HandlePropertyChangeValue");
  if (proc == nullptr) return;
  PluginCall call(mHost, "HandlePropertyChangeValue");
  proc(&mHost.mParameters, &mInfo, index, &before, &after, 0);
}

// Nothing sets the input back to 0. A second Trigger therefore passes 1 as both the old and the
// new value, and the handler still runs because SetInput does not compare them.
void ActorImpl::Trigger(uint16_t index) {
  SetInput(index, 1);
}

// Outputs are numbered from 1 as well, but a number out of range quietly gives empty text where
// SetInput would record a fault.
std::string ActorImpl::OutputText(int32_t output) const {
  if (output < 1 || static_cast<size_t>(output) > mOutputs.size()) return std::string();
  return mOutputs[static_cast<size_t>(output - 1)].mCurrentText;
}

int64_t ActorImpl::OutputInteger(int32_t output) const {
  if (output < 1 || static_cast<size_t>(output) > mOutputs.size()) return 0;
  const Property& p = mOutputs[static_cast<size_t>(output - 1)];
  // A string output has no integer to give, so it reads as 0, the same as an output number out of
  // range.
  return p.mCurrent.mType == kValueTypeString ? 0 : p.mCurrent.mValue.mInteger;
}

// Saving takes two entries: one tells the length, the other fills a buffer of exactly that length.
// If either is missing, the result is empty and neither is called.
std::string ActorImpl::SavePrivateData() {
  auto length = mHost.SlotProc<GetActorPrivateDataLengthProc>(*this, kSlotGetActorPrivateDataLength,
                                                              "GetActorPrivateDataLength");
  auto get = mHost.SlotProc<GetActorPrivateDataProc>(*this, kSlotGetActorPrivateData,
                                                     "GetActorPrivateData");
  if (length == nullptr || get == nullptr) return std::string();
  PluginCall call(mHost, "GetActorPrivateData");
  const uint32_t n = length(&mHost.mParameters, &mInfo);
  std::unique_ptr<HostBytes> bytes = mHost.mChecks.NewBytes(n, BytesUse::kForPlugin);
  const uint32_t copied = get(&mHost.mParameters, &mInfo, n, bytes->Data());
  if (!bytes->Intact()) mHost.Fault("GetActorPrivateData wrote past the capacity");
  // The returned count is not used beyond the buffer's size. If the length was 8 and the plug-in
  // returns 12, a fault is recorded and the 8 bytes that exist are returned.
  if (copied > n) {
    mHost.Fault("GetActorPrivateData returned more than the capacity");
    return std::string(reinterpret_cast<const char*>(bytes->Data()), n);
  }
  return std::string(reinterpret_cast<const char*>(bytes->Data()), copied);
}

// Empty data still reaches the plug-in, with a size of 0, so its entry must cope with that.
void ActorImpl::SetPrivateData(const std::string& bytes) {
  auto proc = mHost.SlotProc<SetActorPrivateDataProc>(*this, kSlotSetActorPrivateData,
                                                      "SetActorPrivateData");
  if (proc == nullptr) return;
  // The bytes live in a buffer of exactly their size, as a loaded document's would.
  std::unique_ptr<HostBytes> copy = mHost.BytesOf(bytes, BytesUse::kFromHost);
  PluginCall call(mHost, "SetActorPrivateData");
  proc(&mHost.mParameters, &mInfo, copy->Data(), static_cast<uint32_t>(bytes.size()));
}

std::string ActorImpl::Help(uint8_t kind, uint16_t number, uint32_t capacity) {
  auto proc = mHost.SlotProc<GetHelpStringProc>(*this, kSlotGetHelpString, "GetHelpString");
  if (proc == nullptr) return std::string();
  std::unique_ptr<HostBytes> buffer = mHost.mChecks.NewBytes(capacity, BytesUse::kForPlugin);
  {
    PluginCall call(mHost, "GetHelpString");
    proc(&mHost.mParameters, &mInfo, kind, number, reinterpret_cast<char*>(buffer->Data()),
         capacity);
  }
  if (!buffer->Intact()) mHost.Fault("GetHelpString wrote past the capacity");
  // The search stops at the capacity, so text without a NUL is never read past the buffer. A
  // capacity of 0 leaves no room for a NUL, which is why only larger ones record a fault.
  const void* nul = std::memchr(buffer->Data(), 0, capacity);
  if (nul == nullptr) {
    if (capacity > 0) mHost.Fault("GetHelpString left the text without a NUL");
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(buffer->Data()),
                     static_cast<size_t>(static_cast<const uint8_t*>(nul) - buffer->Data()));
}

uint8_t ActorImpl::DoubleClick(const EditorScript& script, uint8_t* changed) {
  auto proc =
      mHost.SlotProc<DoubleClickActorProc>(*this, kSlotDoubleClickActor, "DoubleClickActor");
  if (proc == nullptr) return 0;
  uint8_t flag = kUnwrittenFlag;
  uint8_t result = 0;
  // The script is lent to the host for this one call. It is set before the plug-in is entered and
  // cleared after, so no pointer to the caller's object stays behind.
  mHost.mScript = &script;
  {
    PluginCall call(mHost, "DoubleClickActor");
    result = proc(&mHost.mParameters, &mInfo, &flag);
  }
  mHost.mScript = nullptr;
  if (flag == kUnwrittenFlag) mHost.Fault("DoubleClickActor did not write the changed flag");
  // The flag is handed on as it stands, so a caller sees 0xEE if the plug-in did not write it.
  // Without a DoubleClickActor entry, *changed is not touched.
  if (changed != nullptr) *changed = flag;
  return result;
}

// The caller's variables go straight to the plug-in, and they keep their old values when there is
// no entry and 0 is returned. Callers should set them first.
uint8_t ActorImpl::GetDefinedArea(int16_t& width, int16_t& height, int16_t& third,
                                  int16_t& fourth) {
  auto proc = mHost.SlotProc<GetActorDefinedAreaProc>(*this, kSlotGetActorDefinedArea,
                                                      "GetActorDefinedArea");
  if (proc == nullptr) return 0;
  PluginCall call(mHost, "GetActorDefinedArea");
  return proc(&mHost.mParameters, &mInfo, &width, &height, &third, &fourth);
}

void ActorImpl::DrawDefinedArea(uint16_t selector, uint8_t flag) {
  auto proc = mHost.SlotProc<DrawActorDefinedAreaProc>(*this, kSlotDrawActorDefinedArea,
                                                       "DrawActorDefinedArea");
  if (proc == nullptr) return;
  // Area and clip are separate local copies because the plug-in gets writable pointers; a change
  // to one affects neither the other nor the constant.
  Rect area = kDefinedArea;
  Rect clip = kDefinedArea;
  PluginCall call(mHost, "DrawActorDefinedArea");
  proc(&mHost.mParameters, &mInfo, OpaquePointer<void*>(kDrawingContext), selector, 0, &area, &clip,
       flag);
}

}  // namespace hostrt
