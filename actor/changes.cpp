// Changes of the actor's input properties: the port, the six counts of the
// generator, the gen_spec trigger, and the dynamic inputs that drive the
// board's output pins. Values go to the board unscaled and unclamped; holding
// a value to the property's limits is the host's business.
#include <stdint.h>
#include <string.h>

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

// Whether the record drives a digital pin (DigitalWrite) rather than an
// analog value (AnalogWrite).
bool IsDigitalRecord(const PinInfo& info) {
  const PinSpec* spec = GetPinSpec(info.mType);
  return spec != nullptr && spec->mIsDigital == 1;
}

}  // namespace

void SendOwedPinConfiguration(ActorData* data, uint8_t flags) {
  if (data->mFirmata == nullptr || data->mPinConfigPending == 0) return;
  data->mPinConfigPending = 0;
  SendPinConfiguration(data, static_cast<uint8_t>(flags | kPinConfigurationValues));
}

void WriteOutputValues(ActorData* data) {
  s_firmata* f = data->mFirmata;
  const PinInfoList* outputs = data->mOutputPins;
  const std::vector<int64_t>* values = data->mOutputValues;
  if (f == nullptr || outputs == nullptr || values == nullptr) return;
  const size_t count = std::min(outputs->size(), values->size());
  // The digital values first, so that each port message carries all of its
  // port's outputs; a later line of the same pin wins, as a later change does.
  // A digital output the text no longer has is nobody's to keep: neither
  // this actor's port messages nor those of another actor on the port go on
  // writing its last level (the engine releases every pin not staged).
  bool portSent[kReportablePortCount] = {};
  uint8_t levels[kFirmataPinCount];
  memset(levels, kFirmataNotStaged, sizeof levels);
  for (size_t k = 0; k < count; ++k) {
    const PinInfo& info = (*outputs)[k];
    const int pin = ToEnginePin(info.mPin);
    if (!IsDigitalRecord(info) || pin < 0 || pin >= kFirmataPinCount) continue;
    levels[pin] = (*values)[k] != 0 ? 1 : 0;
  }
  StageDigitalOutputs(f, levels);
  // What each pin holds as the writes go on: its staged level, until a line
  // of another type for the same pin writes its own value over it.
  int32_t held[kFirmataPinCount];
  for (int pin = 0; pin < kFirmataPinCount; ++pin) held[pin] = levels[pin];
  for (size_t k = 0; k < count; ++k) {
    // Looked up afresh: a write is no host call, but a connection released
    // meanwhile must not be written to.
    if (data->mFirmata != f) return;
    const PinInfo& info = (*outputs)[k];
    const int pin = ToEnginePin(info.mPin);
    if (!IsDigitalRecord(info)) {
      // The low 32 bits, of which the analog message carries the low 14.
      const int32_t value = static_cast<int32_t>(static_cast<uint32_t>((*values)[k]));
      AnalogWrite(f, pin, value);
      if (pin >= 0 && pin < kFirmataPinCount) held[pin] = value;
    } else if (pin >= 0 && pin < kFirmataPinCount && !portSent[pin / kFirmataPinsPerPort]) {
      portSent[pin / kFirmataPinsPerPort] = true;
      DigitalWrite(f, pin, held[pin]);
    }
  }
}

void SendPinConfiguration(ActorData* data, uint8_t flags) {
  s_firmata* f = data->mFirmata;
  if (f == nullptr || data->mOutputPins == nullptr || data->mInputPins == nullptr) return;
  data->mOutputPins->UpdateFirmataPins(f);
  data->mInputPins->UpdateFirmataPins(f);
  if ((flags & kPinConfigurationNoMappingQuery) == 0) SendAnalogMappingRequest(f);
  // Setting a mode resets the pin on the board (an output goes low, a PWM
  // pin to 0, a servo to its library's middle): the properties' values go
  // after the modes.
  if ((flags & kPinConfigurationValues) != 0) WriteOutputValues(data);

  // Before the board query burst has gone out, the burst itself switches the
  // reporting on after these modes and so has every port reported.
  if (!IsBoardReporting(f)) return;
  bool ports[kReportablePortCount] = {};
  MarkDigitalInputPorts(*data->mInputPins, ports);
  for (int port = 0; port < kReportablePortCount; ++port) {
    if (ports[port]) DigitalInputReportEnableDisable(f, port, true);
  }
}

void WriteDynamicInput(ActorData* data, uint16_t index, int64_t value) {
  if (data->mFirmata == nullptr || data->mOutputPins == nullptr) return;
  const uint16_t k = static_cast<uint16_t>(index - kFirstDynamicInput);
  if (k >= data->mOutputPins->size()) return;
  const PinInfo& info = (*data->mOutputPins)[k];
  const int pin = ToEnginePin(info.mPin);
  if (IsDigitalRecord(info)) {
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
  // The owed modes must reach the board before the value or request of the
  // change that found them owed.
  SendOwedPinConfiguration(data);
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
    default: {
      // Index 0 falls here too and finds no record. The value is kept either
      // way: without a connection it goes to the board with the modes once
      // there is one (a user who sets a lamp and then plugs the board in
      // expects the lamp to light), and again after a restart.
      const uint16_t k = static_cast<uint16_t>(index - kFirstDynamicInput);
      std::vector<int64_t>* values = data->mOutputValues;
      if (values != nullptr && k < values->size()) (*values)[k] = value;
      if (data->mFirmata != nullptr) WriteDynamicInput(data, index, value);
      break;
    }
  }
}
