// The dynamic pin properties: every output-direction pin of the applied
// specification is an input property from 9 on, every input-direction pin an
// output property from 4 on. Properties are matched to list records by
// position only, so a property keeps its ID when the pins before it change.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "actor/actor_data.h"
#include "firmata/firmata.h"
#include "pinspec/pin_info.h"

namespace {

// Host arguments of AddProperty that are passed as they are.
const int32_t kAddPropertyArgument1 = 0;
const int32_t kAddPropertyArgument2 = 0;
const int32_t kAddPropertyArgument3 = 1;
const int32_t kAddPropertyArgument4 = 0;
const int32_t kAddPropertyTrailing = 0;

struct PropertyKindInfo {
  int32_t mFixedCount;
  const char* mIdPrefix;
  const char* mCountAssertion;
};

const PropertyKindInfo sPropertyKinds[] = {
    {kFixedInputPropertyCount, "i", "err == kOrvyNoError && propCount >= kFixedInputPropertyCount"},
    {kFixedOutputPropertyCount, "o",
     "err == kOrvyNoError && propCount >= kFixedOutputPropertyCount"},
};

const PropertyKindInfo* FindPropertyKind(uint8_t kind) {
  if (kind == kPropertyKindInput) return &sPropertyKinds[0];
  if (kind == kPropertyKindOutput) return &sPropertyKinds[1];
  return nullptr;
}

// The record's property name (PropertyNameLength), written into `buffer`
// (kPropertyNameMaxBytes + 1 bytes) so that naming a property needs no
// memory of its own.
const char* MakePropertyName(const PinInfo& info, int32_t position, char* buffer) {
  if (info.mName.empty()) {
    const int written = snprintf(buffer, kPropertyNameMaxBytes + 1, "value %d", position);
    if (written < 0) buffer[0] = '\0';
    return buffer;
  }
  const size_t cut = PropertyNameLength(info.mName);
  memcpy(buffer, info.mName.data(), cut);
  buffer[cut] = '\0';
  return buffer;
}

// "%s%03d" of the prefix and the position, cut to four characters: 'i001'..
// 'i999'. From position 1000 on the cut would repeat IDs ('i100'), which is
// why the text parser refuses a text with more than 999 pins of a direction.
OrvyFourCC MakePropertyId(const char* prefix, int32_t position) {
  char buffer[32] = {0};
  const int written = snprintf(buffer, sizeof buffer, "%s%03d", prefix, position);
  if (written < 0) return 0;
  OrvyFourCC id = 0;
  for (int i = 0; i < 4; ++i) {
    id = (id << 8) | static_cast<unsigned char>(buffer[i]);
  }
  return id;
}

Value MakeIntegerValue(int64_t number) {
  Value value{};
  value.mType = kValueTypeInteger;
  value.mValue.mInteger = number;
  return value;
}

void ReplacePinList(PinInfoList*& slot, PinInfoList* list) {
  delete slot;
  slot = list;
}

}  // namespace

void UpdatePinInfoLists(OrvelloParameters* ip, ActorInfo* actor, const PinInfoList& parsed) {
  ActorData* data = GetActorData(actor);
  if (!data) return;

  // Everything that needs memory happens before anything changes: if the
  // lists cannot be made, the old lists and properties stay as they are.
  std::unique_ptr<PinInfoList> outputs(new PinInfoList);
  std::unique_ptr<PinInfoList> inputs(new PinInfoList);
  for (const PinInfo& info : parsed) {
    const PinSpec* spec = GetPinSpec(info.mType);
    if (spec == nullptr) continue;
    if (spec->mDirection == kPinDirectionOutput) {
      outputs->push_back(info);
    } else if (spec->mDirection == kPinDirectionInput) {
      inputs->push_back(info);
    }
  }
  std::unique_ptr<PinOutputIndex> index(BuildPinOutputIndex(*inputs));
  // A property that stays keeps its value (the host changes only its
  // limits); a new one starts at its line's initial value.
  std::unique_ptr<std::vector<int64_t>> values(new std::vector<int64_t>);
  values->reserve(outputs->size());
  for (const PinInfo& info : *outputs) {
    const size_t k = values->size();
    const std::vector<int64_t>* old = data->mOutputValues;
    values->push_back(old != nullptr && k < old->size() ? (*old)[k] : info.mInit);
  }
  ReplacePinList(data->mOutputPins, outputs.release());
  delete data->mOutputValues;
  data->mOutputValues = values.release();
  ReplacePinList(data->mInputPins, inputs.release());
  delete data->mInputPinIndex;
  data->mInputPinIndex = index.release();

  UpdatePortValues(ip, actor, kPropertyKindInput, *data->mOutputPins);
  UpdatePortValues(ip, actor, kPropertyKindOutput, *data->mInputPins);

  if (data->mFirmata != nullptr) {
    // Setting a mode resets the pin on the board, so the values go after the
    // modes: a host passes on no unchanged value, and a text that only
    // renames a lamp must not put it out.
    SendPinConfiguration(data, kPinConfigurationValues);
    // After the modes: a pin whose mode changed has no reading of the new one.
    ShowLastReadings(data);
  } else {
    data->mPinConfigPending = 1;
  }
}

void UpdatePortValues(OrvelloParameters* ip, ActorInfo* actor, uint8_t kind,
                      const PinInfoList& list) {
  ActorData* data = GetActorData(actor);
  if (!data) return;
  const PropertyKindInfo* kindInfo = FindPropertyKind(kind);
  if (kindInfo == nullptr) return;
  const HostCallbacks* host = ip->mCallbacks;
  ActorRef ref = actor->mHostActorRef;

  int32_t count = 0;
  OrvyErr err = host->GetPropertyCount(ip, ref, kind, &count);
  const int32_t fixed = kindInfo->mFixedCount;
  if (err != kOrvyNoError || count < fixed) {
    // Without a trustworthy count no index can be computed that is sure to
    // miss the fixed properties, so nothing is changed.
    ReportActorAssertion(ip, kindInfo->mCountAssertion, __LINE__);
    return;
  }

  // Property numbers are 32-bit; a list could never be shown past that.
  const int64_t largestWanted = std::numeric_limits<int32_t>::max() - fixed;
  const int64_t listSize = static_cast<int64_t>(list.size());
  const int32_t wanted = static_cast<int32_t>(listSize < largestWanted ? listSize : largestWanted);
  const int32_t current = count - fixed;
  const int32_t kept = current < wanted ? current : wanted;

  for (int32_t p = 1; p <= kept; ++p) {
    const PinInfo& info = list[static_cast<size_t>(p - 1)];
    const Value minimum = MakeIntegerValue(info.mMin);
    const Value maximum = MakeIntegerValue(info.mMax);
    const Value initial = MakeIntegerValue(info.mInit);
    host->SetPropertyLimits(ip, ref, kind, fixed + p, &minimum, &maximum, &initial);
    char name[kPropertyNameMaxBytes + 1];
    host->SetPropertyName(ip, ref, kind, fixed + p, MakePropertyName(info, p, name));
  }

  for (int32_t p = current + 1; p <= wanted; ++p) {
    const int32_t currPropCount = p - 1;
    PINWRIGHT_ASSERT(ip, currPropCount >= 0 && currPropCount < wanted,
                     "currPropCount >= 0 && currPropCount < (int) piList.size()");
    if (currPropCount < 0 || currPropCount >= wanted) continue;
    const PinInfo& info = list[static_cast<size_t>(currPropCount)];
    const Value minimum = MakeIntegerValue(info.mMin);
    const Value maximum = MakeIntegerValue(info.mMax);
    const Value initial = MakeIntegerValue(info.mInit);
    char name[kPropertyNameMaxBytes + 1];
    err = host->AddProperty(ip, ref, kind, MakePropertyId(kindInfo->mIdPrefix, p),
                            kAddPropertyArgument1, MakePropertyName(info, p, name),
                            kAddPropertyArgument2, kPinPropertyTypeCode, kAddPropertyArgument3,
                            kAddPropertyArgument4, &minimum, &maximum, &initial,
                            kAddPropertyTrailing, kAddPropertyTrailing, kAddPropertyTrailing);
    PINWRIGHT_ASSERT(ip, err == kOrvyNoError, "err == noErr");
  }

  // From the end, so that the numbers still to be removed do not move.
  for (int32_t index = count; index > fixed + wanted; --index) {
    err = host->RemoveProperty(ip, ref, kind, index);
    PINWRIGHT_ASSERT(ip, err == kOrvyNoError, "err == noErr");
  }
}
