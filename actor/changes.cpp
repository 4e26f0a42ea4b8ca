// Changes of the actor's input properties: the port, the six counts of the
// generator, the gen_spec trigger, and the dynamic inputs that drive the
// board's output pins. Values go to the board unscaled and unclamped; holding
// a value to the property's limits is the host's business.
#include <stdint.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "actor/actor_data.h"
#include "firmata/firmata.h"
#include "pinspec/pin_info.h"

namespace {

const uint16_t kFirstDynamicInput = kFixedInputPropertyCount + 1;
// REPORT_DIGITAL carries its port in four bits: every port of the engine's
// 128 pins.
const int kReportablePortCount = kFirmataPortCount;

// Sends the pin modes owed since the lists were applied without a connection
// or since the connection was made; they must reach the board before the
// value or request of the change that found them owed.
void SendPendingPinConfiguration(ActorData* data) {
  if (data->mFirmata == nullptr || data->mPinConfigPending == 0) return;
  SendPinConfiguration(data);
  data->mPinConfigPending = 0;
}

// A pin number beyond the range of int becomes -1, which the engine refuses,
// rather than being cut to a number that names some other pin.
int ToEnginePin(int64_t pin) {
  if (pin < std::numeric_limits<int>::min() || pin > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(pin);
}

// Ports that carry a digital input of `list`, one flag per reportable port.
void MarkDigitalInputPorts(const PinInfoList& list, bool (&ports)[kReportablePortCount]) {
  for (const PinInfo& info : list) {
    if (info.mType != kPinTypeDigitalInput && info.mType != kPinTypePullupInput) continue;
    if (info.mPin < 0 || info.mPin >= kFirmataPinCount) continue;
    ports[info.mPin / kFirmataPinsPerPort] = true;
  }
}

}  // namespace

void SendPinConfiguration(ActorData* data) {
  s_firmata* f = data->mFirmata;
  if (f == nullptr || data->mOutputPins == nullptr || data->mInputPins == nullptr) return;
  data->mOutputPins->UpdateFirmataPins(f);
  data->mInputPins->UpdateFirmataPins(f);
  SendAnalogMappingRequest(f);

  std::vector<OwedOutputValue>* owed = data->mOwedOutputValues;
  data->mOwedOutputValues = nullptr;
  if (owed != nullptr) {
    // Text order is the order of the properties.
    std::stable_sort(
        owed->begin(), owed->end(),
        [](const OwedOutputValue& a, const OwedOutputValue& b) { return a.mIndex < b.mIndex; });
    for (const OwedOutputValue& entry : *owed) WriteDynamicInput(data, entry.mIndex, entry.mValue);
    delete owed;
  }

  // Before the board query burst has gone out, the burst itself switches the
  // reporting on after these modes and so has every port reported.
  if (f->mReportingEnabled == 0) return;
  bool ports[kReportablePortCount] = {};
  MarkDigitalInputPorts(*data->mInputPins, ports);
  for (int port = 0; port < kReportablePortCount; ++port) {
    if (ports[port]) DigitalInputReportEnableDisable(f, port, true);
  }
}

void OweOutputValue(ActorData* data, uint16_t index, int64_t value) {
  if (data->mOutputPins == nullptr) return;
  const uint16_t k = static_cast<uint16_t>(index - kFirstDynamicInput);
  if (k >= data->mOutputPins->size()) return;
  try {
    if (data->mOwedOutputValues == nullptr) {
      data->mOwedOutputValues = new std::vector<OwedOutputValue>;
    }
    for (OwedOutputValue& entry : *data->mOwedOutputValues) {
      if (entry.mIndex != index) continue;
      entry.mValue = value;
      return;
    }
    data->mOwedOutputValues->push_back(OwedOutputValue{index, value});
  } catch (const std::bad_alloc&) {
    // Out of memory: the value is not remembered, as before there was this.
  }
}

void WriteDynamicInput(ActorData* data, uint16_t index, int64_t value) {
  if (data->mFirmata == nullptr || data->mOutputPins == nullptr) return;
  const uint16_t k = static_cast<uint16_t>(index - kFirstDynamicInput);
  if (k >= data->mOutputPins->size()) return;
  const PinInfo& info = (*data->mOutputPins)[k];
  const PinSpec* spec = GetPinSpec(info.mType);
  const int pin = ToEnginePin(info.mPin);
  if (spec != nullptr && spec->mIsDigital == 1) {
    DigitalWrite(data->mFirmata, pin, value != 0 ? 1 : 0);
  } else {
    // The low 32 bits, of which the analog message carries the low 14.
    AnalogWrite(data->mFirmata, pin, static_cast<int32_t>(static_cast<uint32_t>(value)));
  }
}

void HandlePropertyChangeValue(OrvelloParameters* ip, ActorInfo* actor, uint16_t index,
                               const Value* oldValue, const Value* newValue,
                               uint8_t initialUpdate) {
  (void)oldValue;
  (void)initialUpdate;
  ActorData* data = GetActorData(actor);
  if (!data) return;

  // What short writes cut off goes first, so the board is where the
  // properties say before this change adds to it.
  if (data->mFirmata != nullptr) SendOwedMessages(data->mFirmata);
  SendPendingPinConfiguration(data);
  if (newValue == nullptr) return;
  const int64_t value = newValue->mValue.mInteger;

  switch (index) {
    case kInputPort:
      HandlePortChange(ip, actor, value);
      break;
    case kInputDigitalIn:
      data->mDigitalInCount = value;
      break;
    case kInputAnalogIn:
      data->mAnalogInCount = value;
      break;
    case kInputEncoderIn:
      data->mEncoderInCount = value;
      break;
    case kInputDigitalOut:
      data->mDigitalOutCount = value;
      break;
    case kInputPwmOut:
      data->mPwmOutCount = value;
      break;
    case kInputServoOut:
      data->mServoOutCount = value;
      break;
    case kInputGenSpec:
      // Every change is a request, whatever the trigger's value. Without a
      // connection the request waits: the capability exchange of the next
      // connection serves it.
      SetOutputString(data, kOutputStatus, GetNamedMessage("GET_BOARD_INFO_MESSAGE"));
      data->mGenSpecPending = 1;
      // A query the host wrote only in part never gets its answer: the
      // status says so rather than "get board info" for good. The query is
      // owed and goes out again at the next chance, whose answer moves the
      // status on.
      if (data->mFirmata != nullptr &&
          SendFirmwareReportRequest(data->mFirmata, true) == kFirmataWriteFailed)
        SetOutputString(data, kOutputStatus, GetNamedMessage("QUERY_NOT_SENT_ERROR_MSG"));
      break;
    default:
      // Index 0 falls here too and finds no record. Without a connection the
      // value waits for one: a user who sets a lamp and then plugs the board
      // in expects the lamp to light.
      if (data->mFirmata == nullptr) {
        OweOutputValue(data, index, value);
      } else {
        WriteDynamicInput(data, index, value);
      }
      break;
  }
}
