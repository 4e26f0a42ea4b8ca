// Every message the engine sends to the board.
#include "firmata/marshaller.h"

#include <stdio.h>
#include <string.h>

#include "firmata/constants.h"
#include "firmata/firmata.h"

namespace firmata {

int WriteMessage(s_firmata* f, const uint8_t* bytes, int length) {
  // A connection its owner has released sends nothing more.
  if (f->mReleasePending != 0) return kFirmataWriteFailed;
  OrvelloParameters* ip = f->mHostParams;
  if (ip == nullptr || ip->mCallbacks == nullptr || ip->mCallbacks->SendSerialBytes == nullptr) {
    return kFirmataWriteFailed;
  }
  const int32_t written = ip->mCallbacks->SendSerialBytes(ip, f->mActor, f->mSerialPort,
                                                          static_cast<int32_t>(length), bytes);
  return written == length ? kFirmataOK : kFirmataWriteFailed;
}

}  // namespace firmata

using namespace firmata;

namespace {

uint8_t LowSeven(int value) {
  return static_cast<uint8_t>(value & kDataMask);
}
uint8_t HighSeven(int value) {
  return static_cast<uint8_t>((value >> kDataBits) & kDataMask);
}

int SendSysexQuery(s_firmata* f, uint8_t command) {
  const uint8_t message[] = {kStartSysex, command, kEndSysex};
  return WriteMessage(f, message, static_cast<int>(sizeof message));
}

// One byte 0 or 1 after a command that carries its channel or port in the low
// nibble; numbers beyond the nibble would name another command.
int SendReportSwitch(s_firmata* f, uint8_t command, int number, bool enable) {
  if (static_cast<unsigned>(number) >= static_cast<unsigned>(kReportableCount)) {
    return kFirmataBadPin;
  }
  const uint8_t message[] = {static_cast<uint8_t>(command | number),
                             enable ? kReportOn : kReportOff};
  return WriteMessage(f, message, static_cast<int>(sizeof message));
}

// C0+i 01 D0+i 01 for every reportable channel and port, into `out`, which
// holds kReportingSwitchesLength bytes; returns that length.
int PutReportingSwitches(uint8_t* out) {
  int n = 0;
  for (int i = 0; i < kReportableCount; ++i) {
    out[n++] = static_cast<uint8_t>(kReportAnalog | i);
    out[n++] = kReportOn;
    out[n++] = static_cast<uint8_t>(kReportDigital | i);
    out[n++] = kReportOn;
  }
  return n;
}

}  // namespace

int SendFirmwareReportRequest(s_firmata* f, bool queryBoard) {
  f->mBoardQueryPending = queryBoard ? 1 : 0;
  f->mFirmwareReceived = 0;
  f->mCapabilitiesReceived = 0;
  f->mAnalogMappingReceived = 0;
  f->mPinStatesReceived = 0;
  f->mAwaitedStatePin = -1;
  // Answers to the queries of an abandoned exchange release nothing.
  f->mNextStateQueryPin = kFirmataPinCount;
  f->mStateQueriesOutstanding = 0;
  memset(f->mStateQueryOutstanding, 0, sizeof f->mStateQueryOutstanding);
  // Counted whatever the write gives: an answer that comes is an answer.
  if (f->mFirmwareQueriesOwed < kFirmwareQueriesOwedLimit) ++f->mFirmwareQueriesOwed;
  return SendSysexQuery(f, kReportFirmware);
}

int SendAnalogMappingRequest(s_firmata* f) {
  return SendSysexQuery(f, kAnalogMappingQuery);
}

int SendCapabilitiesRequest(s_firmata* f) {
  return SendSysexQuery(f, kCapabilityQuery);
}

int SendBoardQueryBurst(s_firmata* f) {
  uint8_t burst[kBoardQueryBurstLength];
  int n = 0;
  burst[n++] = kStartSysex;
  burst[n++] = kAnalogMappingQuery;
  burst[n++] = kEndSysex;
  burst[n++] = kStartSysex;
  burst[n++] = kCapabilityQuery;
  burst[n++] = kEndSysex;
  n += PutReportingSwitches(burst + n);
  f->mReportingEnabled = 1;
  f->mBoardQueryInProgress = 1;
  return WriteMessage(f, burst, n);
}

int SendPinStateQuery(s_firmata* f, int pin) {
  if (!IsValidPin(pin)) return kFirmataBadPin;
  FirmataPin& p = f->mPins[pin];
  if (p.mStateAnswersOwed < kStateAnswersOwedLimit) ++p.mStateAnswersOwed;
  const uint8_t message[] = {kStartSysex, kPinStateQuery, static_cast<uint8_t>(pin), kEndSysex};
  return WriteMessage(f, message, static_cast<int>(sizeof message));
}

int SetPinMode(s_firmata* f, int pin, int mode) {
  if (!IsValidPin(pin)) return kFirmataBadPin;
  const uint8_t modeByte = static_cast<uint8_t>(mode);  // the low 8 bits
  FirmataPin& p = f->mPins[pin];
  // What the pin held in its old mode is no reading of the new one.
  if (p.mMode != modeByte) p.mHasReported = 0;
  p.mMode = modeByte;
  p.mModeSent = 1;
  // Answers to the queries already on their way report the old mode.
  p.mStaleStateAnswers = p.mStateAnswersOwed;
  const uint8_t message[] = {kSetPinMode, static_cast<uint8_t>(pin), modeByte};
  return WriteMessage(f, message, static_cast<int>(sizeof message));
}

int AnalogWrite(s_firmata* f, int pin, int value) {
  if (!IsValidPin(pin)) return kFirmataBadPin;
  f->mPins[pin].mValue = value;
  f->mPins[pin].mValueWritten = 1;
  if (pin < kAnalogMessagePinCount) {
    const uint8_t message[] = {static_cast<uint8_t>(kAnalogMessage | pin), LowSeven(value),
                               HighSeven(value)};
    return WriteMessage(f, message, static_cast<int>(sizeof message));
  }
  // E0 can only name pins 0 to 15; higher pins go by EXTENDED_ANALOG, the
  // same 14 bits, so every pin gets the same width.
  const uint8_t message[] = {kStartSysex,     kExtendedAnalog,  static_cast<uint8_t>(pin),
                             LowSeven(value), HighSeven(value), kEndSysex};
  return WriteMessage(f, message, static_cast<int>(sizeof message));
}

namespace {

// The message sets the whole port, so it repeats the last written value of
// every OUTPUT pin of it. Every other pin gets 0: StandardFirmata takes a 1
// for an INPUT pin as "switch its pull-up on", and the reading an input last
// reported is no wish to have one.
int SendDigitalPort(s_firmata* f, int port) {
  int bits = 0;
  for (int i = 0; i < kPinsPerPort; ++i) {
    const FirmataPin& p = f->mPins[port * kPinsPerPort + i];
    if (p.mMode == kFirmataModeOutput && p.mValue != 0) bits |= 1 << i;
  }
  const uint8_t message[] = {static_cast<uint8_t>(kDigitalMessage | port), LowSeven(bits),
                             HighSeven(bits)};
  return WriteMessage(f, message, static_cast<int>(sizeof message));
}

}  // namespace

int DigitalWrite(s_firmata* f, int pin, int value) {
  if (!IsValidPin(pin)) return kFirmataBadPin;
  f->mPins[pin].mValue = value;
  f->mPins[pin].mValueWritten = 1;
  return SendDigitalPort(f, pin / kPinsPerPort);
}

void ResendBoardConfiguration(s_firmata* f) {
  // Ascending pin order; the board needs no other.
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    const FirmataPin& p = f->mPins[pin];
    if (p.mModeSent != 0) (void)SetPinMode(f, pin, p.mMode);
  }
  for (int port = 0; port < kFirmataPinCount / kPinsPerPort; ++port) {
    bool written = false;
    for (int i = 0; i < kPinsPerPort; ++i) {
      const FirmataPin& p = f->mPins[port * kPinsPerPort + i];
      written = written || (p.mValueWritten != 0 && p.mMode == kFirmataModeOutput);
    }
    if (written) (void)SendDigitalPort(f, port);
  }
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    const FirmataPin& p = f->mPins[pin];
    if (p.mValueWritten == 0 || p.mMode == kFirmataModeOutput || !IsOutputPinMode(p.mMode)) {
      continue;
    }
    (void)AnalogWrite(f, pin, p.mValue);
  }
  if (f->mReportingEnabled != 0 && f->mBoardQueryPending == 0) {
    uint8_t switches[kReportingSwitchesLength];
    (void)WriteMessage(f, switches, PutReportingSwitches(switches));
  }
}

void FormatFirmwareVersion(char* buffer, size_t capacity, int major, int minor) {
  if (buffer == nullptr || capacity == 0) return;
  const int written = snprintf(buffer, capacity, "v%d.%d", major, minor);
  if (written < 0) buffer[0] = '\0';
}

int AnalogInputReportEnableDisable(s_firmata* f, int channel, bool enable) {
  return SendReportSwitch(f, kReportAnalog, channel, enable);
}

int DigitalInputReportEnableDisable(s_firmata* f, int port, bool enable) {
  return SendReportSwitch(f, kReportDigital, port, enable);
}
