// The Firmata protocol: its command bytes, sysex commands, pin modes and the
// names the firmware gives them, and the layout of the messages. Written once,
// here; everything that speaks or reads the protocol (the engine, the boards,
// pinwright's wire watch, the tests) names these. A leaf: it includes nothing
// of the project, so any room may include it.
#ifndef PINWRIGHT_FIRMATA_PROTOCOL_H
#define PINWRIGHT_FIRMATA_PROTOCOL_H

#include <stdint.h>

namespace firmata {

// Command bytes. Those that carry a channel, pin or port keep it in the low
// four bits.
constexpr uint8_t kDigitalMessage = 0x90;  // 90+port, bits 0-6, bit 7
constexpr uint8_t kAnalogMessage = 0xE0;   // E0+channel, value bits 0-6, 7-13
constexpr uint8_t kReportAnalog = 0xC0;    // C0+channel, 0 or 1
constexpr uint8_t kReportDigital = 0xD0;   // D0+port, 0 or 1
constexpr uint8_t kSetPinMode = 0xF4;      // F4 pin mode
constexpr uint8_t kReportVersion = 0xF9;   // F9 major minor: the protocol version
constexpr uint8_t kSystemReset = 0xFF;     // FF alone
constexpr uint8_t kStartSysex = 0xF0;      // F0 command data... F7
constexpr uint8_t kEndSysex = 0xF7;        // ends a sysex

// Sysex commands (the byte after START_SYSEX).
constexpr uint8_t kAnalogMappingQuery = 0x69;     // F0 69 F7
constexpr uint8_t kAnalogMappingResponse = 0x6A;  // F0 6A channel-per-pin F7
constexpr uint8_t kCapabilityQuery = 0x6B;        // F0 6B F7
constexpr uint8_t kCapabilityResponse = 0x6C;     // F0 6C {mode resolution} 7F per pin F7
constexpr uint8_t kPinStateQuery = 0x6D;          // F0 6D pin F7
constexpr uint8_t kPinStateResponse = 0x6E;       // F0 6E pin mode state... F7
constexpr uint8_t kExtendedAnalog = 0x6F;         // F0 6F pin lsb msb... F7
constexpr uint8_t kStringData = 0x71;             // F0 71 text in 7-bit pairs F7
constexpr uint8_t kReportFirmware = 0x79;         // F0 79 major minor name... F7
constexpr uint8_t kSamplingInterval = 0x7A;       // F0 7A lsb msb F7

// Byte classes.
constexpr uint8_t kCommandBit = 0x80;       // set on every command byte
constexpr uint8_t kDataMask = 0x7F;         // the 7 bits a data byte carries
constexpr uint8_t kCommandTypeMask = 0xF0;  // command without its low nibble
constexpr uint8_t kCommandLowMask = 0x0F;   // channel, pin or port of a command
constexpr int kDataBits = 7;                // bits of a value per data byte

// Inside capability and analog mapping responses.
constexpr uint8_t kCapabilityPinEnd = 0x7F;  // ends one pin's mode list
constexpr uint8_t kAnalogNotMapped = 0x7F;   // the pin has no analog channel

// The byte after REPORT_ANALOG / REPORT_DIGITAL.
constexpr uint8_t kReportOff = 0;  // reporting off
constexpr uint8_t kReportOn = 1;   // reporting on

// Reporting switches cover channels and ports 0 to 15: their number lives in
// the low nibble of the command byte.
constexpr int kReportableCount = 16;
// A digital message carries the levels of one port's eight pins.
constexpr int kPinsPerPort = 8;
// The three-byte analog message can address pins 0 to 15 only.
constexpr int kAnalogMessagePinCount = 16;

// Message lengths of the framing table, in bytes including the command.
constexpr int kThreeByteMessageLength = 3;  // digital, analog, mode, version
constexpr int kTwoByteMessageLength = 2;    // the reporting switches
constexpr int kOneByteMessageLength = 1;    // system reset

// Indices into a framed sysex message.
constexpr int kSysexCommandIndex = 1;  // the sysex command
constexpr int kSysexPayloadIndex = 2;  // its first data byte
// START_SYSEX, the sysex command and END_SYSEX around a payload.
constexpr int kSysexFramingLength = 3;

// Shortest forms of the replies, and the fields of the firmware report.
constexpr int kPinStateResponseMinLength = 6;     // F0 6E pin mode state F7
constexpr int kFirmwareReportMinLength = 5;       // F0 79 major minor F7
constexpr int kFirmwareReportNamedMinLength = 7;  // ... and one name pair
constexpr int kFirmwareMajorIndex = 2;            // F0 79 [major]
constexpr int kFirmwareMinorIndex = 3;            // F0 79 major [minor]
constexpr int kFirmwareNameIndex = 4;             // the first name pair

}  // namespace firmata

// Pin modes, as SET_PIN_MODE and the capability response number them. Modes
// 0 to 11 are the ones this system knows.
enum FirmataPinMode : int {
  kFirmataModeInput = 0,    // INPUT
  kFirmataModeOutput = 1,   // OUTPUT
  kFirmataModeAnalog = 2,   // ANALOG
  kFirmataModePwm = 3,      // PWM
  kFirmataModeServo = 4,    // SERVO
  kFirmataModeShift = 5,    // SHIFT
  kFirmataModeI2c = 6,      // I2C
  kFirmataModeOneWire = 7,  // ONEWIRE
  kFirmataModeStepper = 8,  // STEPPER
  kFirmataModeEncoder = 9,  // ENCODER
  kFirmataModeSerial = 10,  // SERIAL
  kFirmataModePullup = 11,  // PULLUP
};
enum : int { kFirmataModeCount = 12 };  // the modes known

// A pin number travels in one data byte: pins 0 to 127. The one name of this
// number for everything that speaks the protocol, the engine's pin table
// included.
enum : int { kFirmataPinCount = 128 };

// The firmware's own names of the known modes, in mode order.
inline constexpr const char* kFirmataModeNames[kFirmataModeCount] = {
    "INPUT", "OUTPUT",  "ANALOG",  "PWM",     "SERVO",  "SHIFT",
    "I2C",   "ONEWIRE", "STEPPER", "ENCODER", "SERIAL", "PULLUP",
};

#endif  // PINWRIGHT_FIRMATA_PROTOCOL_H
