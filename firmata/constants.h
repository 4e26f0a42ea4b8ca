// Firmata protocol bytes and engine-internal sizes. Logic names these; it
// never spells a protocol byte as a number.
#ifndef PINWRIGHT_FIRMATA_CONSTANTS_H
#define PINWRIGHT_FIRMATA_CONSTANTS_H

#include <stdint.h>

#include "firmata/firmata.h"

namespace firmata {

// Command bytes. Those that carry a channel, pin or port keep it in the low
// four bits.
constexpr uint8_t kDigitalMessage = 0x90;  // 90+port, bits 0-6, bit 7
constexpr uint8_t kAnalogMessage = 0xE0;   // E0+channel, value bits 0-6, 7-13
constexpr uint8_t kReportAnalog = 0xC0;    // C0+channel, 0 or 1
constexpr uint8_t kReportDigital = 0xD0;   // D0+port, 0 or 1
constexpr uint8_t kSetPinMode = 0xF4;      // F4 pin mode
constexpr uint8_t kReportVersion = 0xF9;   // F9 major minor
constexpr uint8_t kSystemReset = 0xFF;
constexpr uint8_t kStartSysex = 0xF0;
constexpr uint8_t kEndSysex = 0xF7;

// Sysex commands (the byte after START_SYSEX).
constexpr uint8_t kAnalogMappingQuery = 0x69;
constexpr uint8_t kAnalogMappingResponse = 0x6A;
constexpr uint8_t kCapabilityQuery = 0x6B;
constexpr uint8_t kCapabilityResponse = 0x6C;
constexpr uint8_t kPinStateQuery = 0x6D;
constexpr uint8_t kPinStateResponse = 0x6E;
constexpr uint8_t kExtendedAnalog = 0x6F;
constexpr uint8_t kStringData = 0x71;
constexpr uint8_t kReportFirmware = 0x79;
constexpr uint8_t kSamplingInterval = 0x7A;

// Byte classes.
constexpr uint8_t kCommandBit = 0x80;       // set on every command byte
constexpr uint8_t kDataMask = 0x7F;         // the 7 bits a data byte carries
constexpr uint8_t kCommandTypeMask = 0xF0;  // command without its low nibble
constexpr uint8_t kCommandLowMask = 0x0F;   // channel, pin or port of a command
constexpr int kDataBits = 7;

// Inside capability and analog mapping responses.
constexpr uint8_t kCapabilityPinEnd = 0x7F;  // ends one pin's mode list
constexpr uint8_t kAnalogNotMapped = 0x7F;

// Reporting switches cover channels and ports 0 to 15: their number lives in
// the low nibble of the command byte.
constexpr int kReportableCount = 16;
constexpr int kPinsPerPort = kFirmataPinsPerPort;
// The three-byte analog message can address pins 0 to 15 only.
constexpr int kAnalogMessagePinCount = 16;

// Message lengths of the framing table, in bytes including the command.
constexpr int kThreeByteMessageLength = 3;
constexpr int kTwoByteMessageLength = 2;
constexpr int kOneByteMessageLength = 1;

// The board query burst: two three-byte queries, then the reporting switches
// C0+i 01 D0+i 01 for sixteen channels and ports.
constexpr int kReportingSwitchesLength = kReportableCount * 4;
constexpr int kBoardQueryBurstLength = 3 + 3 + kReportingSwitchesLength;

// Indices into a framed sysex message.
constexpr int kSysexCommandIndex = 1;
constexpr int kSysexPayloadIndex = 2;
// START_SYSEX, the sysex command and END_SYSEX around a payload.
constexpr int kSysexFramingLength = 3;

// Shortest forms of the replies the parser acts on.
constexpr int kPinStateResponseMinLength = 6;     // F0 6E pin mode state F7
constexpr int kFirmwareReportMinLength = 5;       // F0 79 major minor F7
constexpr int kFirmwareReportNamedMinLength = 7;  // ... and one name pair
constexpr int kFirmwareMajorIndex = 2;
constexpr int kFirmwareMinorIndex = 3;
constexpr int kFirmwareNameIndex = 4;

// How many pin state queries may wait for their answer at once, from the
// firmware's serial buffers: StandardFirmata's receive and transmit rings are
// 64 bytes each, of which 63 hold data. A query is 4 bytes, its answer 6 (7
// for a value above 127).
// - At most: while the firmware is blocked writing into a full transmit ring
//   (behind a capability response, or sixteen analog channels on a Mega),
//   every query in flight waits in the receive ring, and so do the owner's
//   writes meanwhile. 15 queries (60 bytes) is the most that fits at all; a
//   whole board's queries at once (272 bytes on a Mega) lose the later
//   answers.
// - At least: the firmware answers as long as it finds a query waiting; when
//   its receive ring runs dry it goes back to its loop and samples and reports
//   its analog channels (48 bytes on a Mega), which then sit between the
//   answers. To keep it answering, the queries in flight must cover the
//   answers filling its transmit ring (63 / 6: 11), the one in the UART and
//   the next query on its way: 13.
// 14 keeps the answers back to back and leaves 7 bytes of the receive ring,
// two three-byte messages, for what the owner writes in the worst case.
// Measured on the emulated images, gen spec from the trigger to "ready": Uno
// 81.6 ms at 4, 76.5 ms at 14; Mega 397.6 ms at 4, 254.0 ms at 14.
constexpr int kPinStateQueryWindow = 14;

// Ceilings of the engine's small counters (firmware queries, per-pin state
// queries) so that they cannot wrap; a board that never answers only keeps
// them there.
constexpr int32_t kFirmwareQueriesOwedLimit = 255;
constexpr uint8_t kStateAnswersOwedLimit = 255;

// From firmware 2.4 on StandardFirmata sends a port's levels when its
// reporting is switched on; before, only when they change.
constexpr int kPortsReportedOnSwitchMajor = 2;
constexpr int kPortsReportedOnSwitchMinor = 4;

// The byte after REPORT_ANALOG / REPORT_DIGITAL.
constexpr uint8_t kReportOff = 0;
constexpr uint8_t kReportOn = 1;

// Text printed when the connection record cannot be allocated.
constexpr const char kAllocationFailureText[] = "CreateFirmata::Failed malloc";

}  // namespace firmata

#endif  // PINWRIGHT_FIRMATA_CONSTANTS_H
