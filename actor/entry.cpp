// The actor's identity, its fixed properties, the life of its private record
// and its picture.
#include <stddef.h>
#include <string.h>

#include "actor/actor_data.h"
#include "firmata/firmata.h"
#include "pinspec/pin_info.h"

const char kActorDisplayName[] = "Pinwright ALPHA";

ActorPictInfo gPictInfo;

namespace {

constexpr OrvyFourCC kActorClass = 0x636F6D6Du;  // 'comm'
constexpr OrvyFourCC kActorID = 0x5F707774u;     // '_pwt'
// The host gives this field its own meaning; the actor only writes it.
constexpr uint32_t kActorCompatibility = 256;
constexpr uint16_t kDrawSelectorPicture = 1;

// The fixed properties: eight inputs, then three outputs. The host splits
// the fields on runs of tabs, which here only line the columns up, and ends
// each line at its CR. The text outputs have no initial value: their lines
// end in two tabs.
const char kParameterString[] =
    "INPROP\t\tport\t\t\tport\tint\t\t\tnumber\t\t\t\t1\t8\t\t1\r"
    "INPROP\t\tdigital_in\t\tdgin\tint\t\t\tnumber,dontconnect\t0\t16\t\t4\r"
    "INPROP\t\tanalog_in\t\tanin\tint\t\t\tnumber,dontconnect\t0\t16\t\t4\r"
    "INPROP\t\tencoder_in\t\tenin\tint\t\t\tnumber,dontconnect\t0\t16\t\t0\r"
    "INPROP\t\tdigital_out\t\tdgot\tint\t\t\tnumber,dontconnect\t0\t16\t\t4\r"
    "INPROP\t\tpwm_out\t\t\tpwot\tint\t\t\tnumber,dontconnect\t0\t16\t\t0\r"
    "INPROP\t\tservo_out\t\tsvot\tint\t\t\tnumber,dontconnect\t0\t16\t\t0\r"
    "INPROP\t\tgen_spec\t\tspec\tbool\t\ttrig,dontconnect\t0\t1\t\t0\r"
    "OUTPROP\tfirmware\t\tfirm\tstring\t\ttext\t\t\t\t*\t*\t\t\r"
    "OUTPROP\tstatus\t\t\tstat\tstring\t\ttext\t\t\t\t*\t*\t\t\r"
    "OUTPROP\tdata\t\t\tdata\tbool\t\ttrig\t\t\t\t0\t1\t\t1\r";
static_assert(sizeof kParameterString == 571 + 1, "the definition text is 571 bytes");

const HostCallbacks* Services(OrvelloParameters* ip) {
  return ip != nullptr ? ip->mCallbacks : nullptr;
}

}  // namespace

void ReportActorAssertion(OrvelloParameters* ip, const char* expression, int32_t line) {
  const HostCallbacks* host = Services(ip);
  if (host == nullptr || host->ReportAssertion == nullptr) return;
  host->ReportAssertion(ip, expression, kActorDisplayName, line);
}

void SetOutputString(ActorData* data, int32_t output, const char* text) {
  if (data == nullptr || data->mActorInfo == nullptr) return;
  OrvelloParameters* ip = data->mParameters;
  const HostCallbacks* host = Services(ip);
  if (host == nullptr) return;
  // The host wants a zeroed Value to make a string in, and owns the string
  // until it is released; it copies the value it is set to.
  Value value;
  memset(&value, 0, sizeof value);
  host->MakeStringValue(ip, text != nullptr ? text : "", &value);
  host->SetOutputValue(ip, data->mActorInfo->mHostActorRef, output, &value);
  host->ReleaseStringValue(ip, &value);
}

void FillActorInfo(ActorInfo* info) {
  if (info == nullptr) return;
  info->mClass = kActorClass;
  info->mID = kActorID;
  info->mCompatibility = kActorCompatibility;
  info->mName = kActorDisplayName;

  // Slots 6, 12 and 21 to 23 belong to the host and keep what it put there.
  // The host calls the guarded forms: no exception ever reaches it.
  info->mGetParameterString = GetParameterString;
  info->mGetHelpString = GuardedGetHelpString;
  info->mCreateActor = GuardedCreateActor;
  info->mDisposeActor = GuardedDisposeActor;
  info->mActivateActor = GuardedActivateActor;
  info->mHandlePropertyChangeValue = GuardedHandlePropertyChangeValue;
  info->mNullSlot8 = nullptr;
  info->mNullSlot9 = nullptr;
  info->mNullSlot10 = nullptr;
  info->mNullSlot11 = nullptr;
  info->mGetActorDefinedArea = GetActorDefinedArea;
  info->mDrawActorDefinedArea = DrawActorDefinedArea;
  info->mNullSlot15 = nullptr;
  info->mSetActorPrivateData = GuardedSetActorPrivateData;
  info->mGetActorPrivateDataLength = GetActorPrivateDataLength;
  info->mGetActorPrivateData = GetActorPrivateData;
  info->mDoubleClickActor = GuardedDoubleClickActor;
  info->mPrepareForFirstUse = GuardedPrepareForFirstUse;
  info->mHandleActorMessage = GuardedHandleActorMessage;
}

const char* GetParameterString(OrvelloParameters* ip, ActorInfo* actor) {
  (void)ip;
  (void)actor;
  return kParameterString;
}

OrvyErr CreateActor(OrvelloParameters* ip, ActorInfo* actor) {
  const HostCallbacks* host = Services(ip);
  if (host == nullptr || actor == nullptr) return kOrvyNoError;
  void* block = host->AllocateMemory(ip, sizeof(ActorData), 1);
  PINWRIGHT_ASSERT(ip, block != nullptr, "info != nil");
  // Without a block the instance keeps a null record, and every later entry
  // of it returns at once.
  actor->mActorDataPtr = block;
  if (block == nullptr) return kOrvyNoError;

  ActorData* data = static_cast<ActorData*>(block);
  data->mParameters = ip;
  data->mActorInfo = actor;
  data->mSpecText = nullptr;
  data->mSpecTextLength = 0;
  data->mMessageReceiver = nullptr;
  data->mFirmata = nullptr;
  data->mInputPins = nullptr;
  data->mInputPinIndex = nullptr;
  data->mOutputPins = nullptr;
  data->mPinConfigPending = 0;
  data->mOutputValues = nullptr;
  data->mSpecTextOnHeap = 0;
  return kOrvyNoError;
}

void DisposeActor(OrvelloParameters* ip, ActorInfo* actor) {
  ActorData* data = GetActorData(actor);
  PINWRIGHT_ASSERT(ip, data != nullptr, "ioActorInfo->mActorDataPtr != nil");
  const HostCallbacks* host = Services(ip);
  if (data == nullptr || host == nullptr) return;

  FreeSpecText(data);
  delete data->mOutputPins;
  delete data->mInputPins;
  delete data->mInputPinIndex;
  data->mOutputPins = nullptr;
  data->mInputPins = nullptr;
  data->mInputPinIndex = nullptr;
  delete data->mOutputValues;
  data->mOutputValues = nullptr;
  // A receiver still registered means the host skipped the deactivation it
  // owes; it would go on calling into a freed record, so it goes now.
  PINWRIGHT_ASSERT(ip, data->mMessageReceiver == nullptr, "info->mMessageReceiver == nil");
  if (data->mMessageReceiver != nullptr) {
    host->DisposeMessageReceiver(ip, data->mMessageReceiver);
    data->mMessageReceiver = nullptr;
  }
  // A connection without a receiver is ordinary: a port set while the actor
  // was inactive opens one that only sends. It is released with the record.
  if (data->mFirmata != nullptr) {
    FirmataRelease(data->mFirmata);
    data->mFirmata = nullptr;
  }
  data->mPinConfigPending = 0;
  host->FreeMemory(ip, data);
}

uint8_t GetActorDefinedArea(OrvelloParameters* ip, ActorInfo* actor, int16_t* width,
                            int16_t* height, int16_t* third, int16_t* fourth) {
  const HostCallbacks* host = Services(ip);
  // The picture is shared by every instance and loaded at the first request;
  // a host that could not load it leaves the flag zero and is asked again.
  if (gPictInfo.mLoaded == 0 && host != nullptr && host->LoadActorPicture != nullptr)
    (void)host->LoadActorPicture(ip, actor, 0, &gPictInfo);
  if (width != nullptr) *width = gPictInfo.mWidth;
  if (height != nullptr) *height = gPictInfo.mHeight;
  if (third != nullptr) *third = 0;
  if (fourth != nullptr) *fourth = 0;
  return 1;
}

void DrawActorDefinedArea(OrvelloParameters* ip, ActorInfo* actor, void* drawContext,
                          uint16_t selector, uint16_t arg, const Rect* area, const Rect* clip,
                          uint8_t flag) {
  (void)drawContext;
  (void)arg;
  (void)clip;
  if (selector != kDrawSelectorPicture || gPictInfo.mLoaded == 0) return;
  const HostCallbacks* host = Services(ip);
  if (host == nullptr || host->DrawActorPicture == nullptr) return;
  host->DrawActorPicture(ip, actor, flag, area, &gPictInfo);
}
