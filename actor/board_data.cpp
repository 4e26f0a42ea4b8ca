// What the board sends, as the connection reports it: the firmware report on
// outputs 1 and 2, every pin reading on the outputs of the records that name
// that pin, and the end of a capability exchange that gen_spec asked for.
#include <stdint.h>

#include <memory>

#include "actor/actor_data.h"
#include "firmata/firmata.h"
#include "pinspec/pin_info.h"

namespace {

void SetOutputInteger(ActorData* data, int32_t output, uint16_t type, int64_t number) {
  Value value{};
  value.mType = type;
  value.mValue.mInteger = number;
  OrvelloParameters* ip = data->mParameters;
  ip->mCallbacks->SetOutputValue(ip, data->mActorInfo->mHostActorRef, output, &value);
}

void ShowFirmware(ActorData* data) {
  if (data->mFirmata == nullptr) return;
  // A copy that is NUL-terminated whatever the record's buffer holds.
  char version[kFirmataVersionCapacity];
  const char* source = data->mFirmata->mFirmwareVersion;
  size_t length = 0;
  while (length + 1 < sizeof version && source[length] != '\0') {
    version[length] = source[length];
    ++length;
  }
  version[length] = '\0';
  SetOutputString(data, kOutputFirmware, version);
  SetOutputString(data, kOutputStatus, GetNamedMessage("CONNECTED_MESSAGE"));
}

void ShowPinReading(ActorData* data, int32_t pin, int32_t reading) {
  const PinOutputIndex* index = data->mInputPinIndex;
  if (index == nullptr || pin < 0 || pin >= kFirmataPinCount) return;
  const uint32_t first = index->mFirst[pin];
  const uint32_t end = index->mFirst[pin + 1];
  if (first == end) return;
  // Every record of the pin is served, not only the first.
  for (uint32_t k = first; k < end; ++k) {
    SetOutputInteger(data, index->mOutputs[k], kValueTypeInteger, static_cast<int64_t>(reading));
  }
  // One pulse after all the readings it announces.
  SetOutputInteger(data, kOutputData, kValueTypeBoolean, 1);
}

// The board is there: the modes still owed go out now rather than at some
// later property change (a restored document whose only input is its port
// has no other), and after a restart, whose modes the connection has sent
// again, every output gets its value back.
void SetUpBoardOnFirmwareReport(ActorData* data) {
  // Looked up afresh: setting the texts may have released the connection.
  s_firmata* f = data->mFirmata;
  if (f == nullptr) return;
  if (data->mPinConfigPending != 0) {
    SendOwedPinConfiguration(
        data, IsBoardQueryDue(f) ? kPinConfigurationNoMappingQuery : kPinConfigurationModes);
  } else if (IsBoardRestarting(f)) {
    WriteOutputValues(data);
  }
}

}  // namespace

PinOutputIndex* BuildPinOutputIndex(const PinInfoList& inputs) {
  std::unique_ptr<PinOutputIndex> index(new PinOutputIndex);
  // Counted, then placed: each pin's outputs end up together and in text order.
  uint32_t counts[kFirmataPinCount] = {};
  for (const PinInfo& info : inputs) {
    if (info.mPin >= 0 && info.mPin < kFirmataPinCount) ++counts[info.mPin];
  }
  uint32_t total = 0;
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    index->mFirst[pin] = total;
    total += counts[pin];
  }
  index->mFirst[kFirmataPinCount] = total;
  index->mOutputs.resize(total);
  uint32_t next[kFirmataPinCount];
  for (int pin = 0; pin < kFirmataPinCount; ++pin) next[pin] = index->mFirst[pin];
  int32_t output = kFixedOutputPropertyCount;
  for (const PinInfo& info : inputs) {
    ++output;
    if (info.mPin < 0 || info.mPin >= kFirmataPinCount) continue;
    index->mOutputs[next[info.mPin]++] = output;
  }
  return index.release();
}

void ShowLastReadings(ActorData* data) {
  const PinInfoList* inputs = data->mInputPins;
  if (data->mFirmata == nullptr || inputs == nullptr) return;
  int32_t output = kFixedOutputPropertyCount;
  for (const PinInfo& info : *inputs) {
    ++output;
    // Looked up afresh for every output: a host may deactivate the actor or
    // change its port from inside SetOutputValue, which releases the
    // connection the previous output came from.
    const s_firmata* f = data->mFirmata;
    if (f == nullptr) return;
    if (info.mPin < 0 || info.mPin >= kFirmataPinCount) continue;
    int32_t reading = 0;
    if (!GetPinReading(f, static_cast<int>(info.mPin), reading)) continue;
    SetOutputInteger(data, output, kValueTypeInteger, static_cast<int64_t>(reading));
  }
}

void FirmataDataArrivedNotification(void* context, int32_t code, int32_t value) {
  ActorData* data = static_cast<ActorData*>(context);
  if (!data) return;
  switch (code) {
    case kFirmataNotifyPinStates:
      // Every new connection completes an exchange of its own; only one that
      // gen_spec asked for generates.
      if (data->mGenSpecPending != 0) GenerateSpecificationForActor(data);
      break;
    case kFirmataNotifyFirmware:
      ShowFirmware(data);
      SetUpBoardOnFirmwareReport(data);
      break;
    case kFirmataNotifyBoardQueryNotSent:
      // As for a cut firmware query: a gen spec waiting on this exchange
      // says so rather than "connected" with nothing coming. The burst is
      // owed, and the exchange it runs moves the status on.
      if (data->mGenSpecPending != 0) {
        SetOutputString(data, kOutputStatus, GetNamedMessage("QUERY_NOT_SENT_ERROR_MSG"));
      }
      break;
    default:
      ShowPinReading(data, code, value);
      break;
  }
}
