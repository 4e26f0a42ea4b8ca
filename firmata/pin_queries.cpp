// Read-only queries on the pin records and the texts that describe modes.
#include <limits.h>
#include <stdio.h>

#include "firmata/constants.h"
#include "firmata/firmata.h"
#include "firmata/marshaller.h"

using namespace firmata;

namespace {

// One row per FirmataPinMode, in mode order.
const char* const sPinModeStrings[kFirmataModeCount] = {
    "DIGITAL INPUT",   // 0 INPUT
    "DIGITAL OUTPUT",  // 1 OUTPUT
    "ANALOG INPUT",    // 2 ANALOG
    "PWM OUTPUT",      // 3 PWM
    "SERVO OUTPUT",    // 4 SERVO
    "SHIFT OUTPUT",    // 5 SHIFT
    "I2C OUTPUT",      // 6 I2C
    "ONEWIRE OUTPUT",  // 7 ONEWIRE
    "STEPPER OUTPUT",  // 8 STEPPER
    "ENCODER OUTPUT",  // 9 ENCODER
    "SERIAL OUTPUT",   // 10 SERIAL
    "PULLUP INPUT",    // 11 PULLUP
};
const char kUnknownModeString[] = "UNKNOWN";
const char kModeSeparator[] = " / ";
constexpr int kDescriptionCapacity = 1024;  // at most 1023 characters

bool IsKnownMode(int mode) {
  return static_cast<unsigned>(mode) < static_cast<unsigned>(kFirmataModeCount);
}

// Joins one entry per supported mode with " / ", in ascending mode order.
// `withRange` adds the range of the mode's resolution to each entry.
std::string JoinSupportedModes(s_firmata* f, int pin, bool withRange) {
  std::string text;
  if (!IsValidPin(pin)) return text;
  const FirmataPin& p = f->mPins[pin];
  for (int mode = 0; mode < kFirmataModeCount; ++mode) {
    if (p.mSupportedModes[mode] == 0) continue;
    text += kModeSeparator;
    if (!withRange) {
      text += sPinModeStrings[mode];
      continue;
    }
    char entry[kDescriptionCapacity];
    const int written = snprintf(entry, sizeof entry, "%s (0 to %d)", sPinModeStrings[mode],
                                 static_cast<int>(GetRangeForResolution(p.mResolutions[mode])));
    if (written < 0) continue;
    text += entry;  // snprintf cut it to 1023 characters at most
  }
  if (!text.empty()) text.erase(0, sizeof kModeSeparator - 1);
  return text;
}

}  // namespace

int GetPinCurrentMode(s_firmata* f, int pin, int& mode) {
  mode = 0;
  if (!IsValidPin(pin)) return kFirmataBadPin;
  const FirmataPin& p = f->mPins[pin];
  if (p.mPresent == 0) return kFirmataPinAbsent;
  mode = p.mMode;
  return kFirmataOK;
}

int GetPinFirstSupportedModes(s_firmata* f, int pin, int& mode) {
  mode = 0;
  if (!IsValidPin(pin)) return kFirmataBadPin;
  const FirmataPin& p = f->mPins[pin];
  if (p.mPresent == 0) return kFirmataPinAbsent;
  for (int m = 0; m < kFirmataModeCount; ++m) {
    if (p.mSupportedModes[m] != 0) {
      mode = m;
      break;
    }
  }
  return kFirmataOK;
}

bool IsOutputPinMode(int mode) {
  switch (mode) {
    case kFirmataModeOutput:
    case kFirmataModePwm:
    case kFirmataModeServo:
    case kFirmataModeShift:
    case kFirmataModeI2c:
    case kFirmataModeOneWire:
    case kFirmataModeStepper:
    case kFirmataModeSerial:
      return true;
    default:
      return false;
  }
}

int GetPinResolution(s_firmata* f, int pin, bool& flag, int& resolution) {
  if (!IsValidPin(pin)) return kFirmataBadPin;
  const FirmataPin& p = f->mPins[pin];
  // The record keeps resolutions for modes 0 to 11 only; a pin with no mode
  // set yet (255) or a reported mode beyond 11 has none.
  flag = IsKnownMode(p.mMode);
  resolution = flag ? p.mResolutions[p.mMode] : 0;
  return kFirmataOK;
}

int32_t GetRangeForResolution(int resolution) {
  if (resolution <= 0) return 0;
  // 2^31 - 1 is the largest upper end a signed 32-bit range can hold.
  if (resolution >= 31) return INT32_MAX;
  int32_t range = 1;
  for (int i = 0; i < resolution; ++i) range *= 2;
  return range - 1;
}

std::string GetPinModeString(int mode) {
  return IsKnownMode(mode) ? sPinModeStrings[mode] : kUnknownModeString;
}

std::string GetPinSupportedModesString(s_firmata* f, int pin) {
  return JoinSupportedModes(f, pin, false);
}

std::string GetPinSupportedModeAndResolutionsString(s_firmata* f, int pin) {
  return JoinSupportedModes(f, pin, false);
}

std::string GetPinSupportedModesAndResolutionsString(s_firmata* f, int pin) {
  return JoinSupportedModes(f, pin, true);
}
