// The one reader of what a board sends: the framing of its bytes into
// messages, and the decoding of the messages this system reads (readings,
// the firmware report, the capability response, the analog mapping and pin
// state answers). Pure: it holds no host and no connection, and a caller
// keeps whatever state it needs. The engine's parser, pinwright's wire
// watch, the pin map's board answers, the demo and the tests all read the
// board through it, so that they agree on every byte.
//
// Bounded: nothing here reads outside the `n` bytes it is handed, stores
// more than its fixed buffer holds, or allocates. Decoded texts and lists
// are views into the message, valid as long as its bytes are.
#ifndef PINWRIGHT_FIRMATA_DECODER_H
#define PINWRIGHT_FIRMATA_DECODER_H

#include <stdint.h>

#include "firmata/protocol.h"

namespace firmata {

// --- Framing -----------------------------------------------------------------
// A command byte (top bit set) starts a message and abandons the open one;
// END_SYSEX closes the open message, whatever it is; a data byte joins the
// open message. There is no running status: data bytes after a complete
// message collect as an orphan that no decoder reads.

// Bytes of one message kept, its command byte and END_SYSEX included: a
// longer message is cut there, and its piece reads as nothing.
constexpr int32_t kMessageCapacity = 1024;
// A capability response may be longer than any other message: F0 6C, a mode
// and resolution pair for each known mode and the 7F end of each pin, F7.
constexpr int32_t kCapabilityResponseCapacity =
    kSysexFramingLength + kFirmataPinCount * (kFirmataModeCount * 2 + 1);
// What a framing buffer must hold.
constexpr int32_t kFramingBufferSize = kCapabilityResponseCapacity;

// The framing table, one entry per command byte 80..FF: how many bytes the
// message it starts has. 3 for the digital, analog and protocol version
// messages, 2 for the reporting switches, kMessageCapacity for START_SYSEX
// (END_SYSEX closes it sooner), 1 for any other command. END_SYSEX and data
// bytes start nothing; FrameByte handles them.
struct MessageLengthTable {
  int16_t mLength[kCommandBit];
};
constexpr MessageLengthTable MakeMessageLengthTable() {
  MessageLengthTable table{};
  for (int i = 0; i < kCommandBit; ++i) {
    const int b = kCommandBit + i;
    const int type = b & kCommandTypeMask;
    int16_t length = kOneByteMessageLength;
    if (type == kDigitalMessage || type == kAnalogMessage || b == kReportVersion) {
      length = kThreeByteMessageLength;
    } else if (type == kReportAnalog || type == kReportDigital) {
      length = kTwoByteMessageLength;
    } else if (b == kStartSysex) {
      length = kMessageCapacity;
    }
    table.mLength[i] = length;
  }
  return table;
}
inline constexpr MessageLengthTable sMessageLengths = MakeMessageLengthTable();

// The framing table's entry for command byte `b` (top bit set).
[[nodiscard]] constexpr int32_t MessageLengthFor(uint8_t b) {
  return sMessageLengths.mLength[(b & kDataMask)];
}

// Whether `b` starts a digital or an analog message: the readings, nearly
// all that a board sends.
[[nodiscard]] constexpr bool StartsReading(uint8_t b) {
  const uint8_t type = static_cast<uint8_t>(b & kCommandTypeMask);
  return type == kDigitalMessage || type == kAnalogMessage;
}

// The value a reading's two data bytes carry: bits 0-6, then bits 7-13.
[[nodiscard]] constexpr int32_t ReadingValue(uint8_t lsb, uint8_t msb) {
  return static_cast<int32_t>(lsb | (msb << kDataBits));
}

// Whether the open message is a capability response (its START_SYSEX and
// sysex command stored).
[[nodiscard]] inline bool IsCapabilityResponseOpen(const uint8_t* buffer, int32_t received) {
  return received > kSysexCommandIndex && buffer[0] == kStartSysex &&
         buffer[kSysexCommandIndex] == kCapabilityResponse;
}

// How many bytes of the open message `buffer` (`received` of them stored)
// may hold: a capability response all of its longest valid form, any other
// message kMessageCapacity.
[[nodiscard]] inline int32_t StoredLengthLimit(const uint8_t* buffer, int32_t received) {
  return IsCapabilityResponseOpen(buffer, received) ? kCapabilityResponseCapacity
                                                    : kMessageCapacity;
}

// Frames byte `b` on the caller's framing state: `expected` is the length of
// the open message (0 for none or an orphan), `received` how many of its
// bytes `buffer` (kFramingBufferSize bytes) holds. True when buffer[0,
// received) is now a complete message; the caller reads it and then sets
// both lengths to 0 before the next byte.
[[nodiscard]] inline bool FrameByte(uint8_t b, int32_t& expected, int32_t& received,
                                    uint8_t* buffer) {
  if ((b & kCommandBit) != 0) {
    if (b == kEndSysex) {
      expected = received + 1;
    } else {
      expected = MessageLengthFor(b);
      received = 0;
    }
  }
  // Nearly every message stays below the common bound, which needs no look
  // at the buffer.
  if (received < kMessageCapacity ||
      (received < kCapabilityResponseCapacity && IsCapabilityResponseOpen(buffer, received))) {
    buffer[received++] = b;
    // A capability response may run past the bound of other messages.
    if (received == kSysexPayloadIndex && buffer[0] == kStartSysex && b == kCapabilityResponse) {
      expected = kCapabilityResponseCapacity;
    }
  }
  return received == expected;
}

// The framing state and its buffer as one record, for a reader that keeps
// nothing else; zero-filled, no message is open.
struct MessageFramer {
  int32_t mExpectedLength;
  int32_t mReceivedLength;
  uint8_t mBuffer[kFramingBufferSize];
};

// FrameByte on `framer`, starting afresh after a complete message. True
// when mBuffer[0, mReceivedLength) is a complete message, readable until
// the next call.
[[nodiscard]] bool FrameNextByte(MessageFramer& framer, uint8_t b);

// --- Messages ----------------------------------------------------------------
// Each decoder takes one complete message, `m` of `n` bytes from its command
// byte on, as the framing delivers it. A decoder returns false, with its
// out-parameter zeroed, when the message is not of its kind or too short
// for it.

// The kinds of message the board sends that this system reads.
enum class MessageKind : uint8_t {
  kNone,             // anything else: orphans, cut pieces, other commands and sysex
  kPortLevels,       // digital message: 90+port, bits 0-6, bit 7
  kAnalogReading,    // analog message: E0+channel, value bits 0-6, 7-13
  kProtocolVersion,  // F9 major minor
  kFirmwareReport,   // F0 79 major minor name... F7
  kCapabilities,     // capability response: F0 6C {mode resolution}... 7F per pin F7
  kAnalogMapping,    // analog mapping response: F0 6A channel per pin F7
  kPinState,         // pin state response: F0 6E pin mode state... F7
  kExtendedReading,  // extended analog: F0 6F pin value... F7
};

// Whether the message is a whole sysex: START_SYSEX ... END_SYSEX.
[[nodiscard]] constexpr bool IsWholeSysex(const uint8_t* m, int32_t n) {
  return n >= kSysexCommandIndex + 1 && m[0] == kStartSysex && m[n - 1] == kEndSysex;
}

// The three-byte messages: a command and two data bytes. END_SYSEX also
// closes such a message one data byte short; its 7F-plus value is no data,
// so that message is none of these.
[[nodiscard]] constexpr bool IsThreeByteMessage(const uint8_t* m, int32_t n) {
  return n == kThreeByteMessageLength && ((m[1] | m[2]) & kCommandBit) == 0;
}

// What a whole sysex message is (kNone for anything else).
[[nodiscard]] MessageKind ClassifySysex(const uint8_t* m, int32_t n);

// What the message is, when one of the decoders below can read it. The
// readings are told here, inline, where the engine's parser meets them.
[[nodiscard]] inline MessageKind ClassifyMessage(const uint8_t* m, int32_t n) {
  if (!IsThreeByteMessage(m, n)) return ClassifySysex(m, n);
  const uint8_t type = static_cast<uint8_t>(m[0] & kCommandTypeMask);
  if (type == kDigitalMessage) return MessageKind::kPortLevels;
  if (type == kAnalogMessage) return MessageKind::kAnalogReading;
  if (m[0] == kReportVersion) return MessageKind::kProtocolVersion;
  return MessageKind::kNone;
}

// A digital message: the levels of one port's eight pins.
struct PortLevels {
  int32_t mPort;     // 0 to 15
  uint32_t mLevels;  // bit i: pin port * 8 + i; bits above 7 carry no pin
};
[[nodiscard]] inline bool DecodeDigitalMessage(const uint8_t* m, int32_t n, PortLevels& out) {
  out = PortLevels{};
  if (!IsThreeByteMessage(m, n) || (m[0] & kCommandTypeMask) != kDigitalMessage) return false;
  out.mPort = m[0] & kCommandLowMask;
  out.mLevels = static_cast<uint32_t>(ReadingValue(m[1], m[2]));
  return true;
}

// An analog message, or an extended analog message read as one.
struct AnalogReading {
  int32_t mChannel;  // analog message: channel 0 to 15; extended: pin 0 to 127
  int32_t mValue;    // 0 to 2^14 - 1; extended: up to 2^28 - 1
};
[[nodiscard]] inline bool DecodeAnalogMessage(const uint8_t* m, int32_t n, AnalogReading& out) {
  out = AnalogReading{};
  if (!IsThreeByteMessage(m, n) || (m[0] & kCommandTypeMask) != kAnalogMessage) return false;
  out.mChannel = m[0] & kCommandLowMask;
  out.mValue = ReadingValue(m[1], m[2]);
  return true;
}
// F0 6F pin lsb msb... F7: the value's first four 7-bit groups (later ones
// would not fit), at least one.
[[nodiscard]] bool DecodeExtendedAnalog(const uint8_t* m, int32_t n, AnalogReading& out);

// F9 major minor.
struct ProtocolVersion {
  int32_t mMajor;
  int32_t mMinor;
};
[[nodiscard]] bool DecodeProtocolVersion(const uint8_t* m, int32_t n, ProtocolVersion& out);

// A firmware report: the firmware's version and its name, one character per
// pair of data bytes between the version and END_SYSEX (a byte left over
// carries none). F0 79 F7, the query itself, is no report (a port that echoes
// what the host sends shows it).
struct FirmwareReport {
  int32_t mMajor;
  int32_t mMinor;
  const uint8_t* mName;  // the name's pairs, inside the message
  int32_t mNameLength;   // characters, 0 when the report names nothing
};
[[nodiscard]] bool DecodeFirmwareReport(const uint8_t* m, int32_t n, FirmwareReport& out);
// The name's character `k` (0 to mNameLength - 1) as its pair carries it:
// 14 bits; 0 for any other `k`.
[[nodiscard]] uint32_t FirmwareNameCode(const FirmwareReport& report, int32_t k);
// The name's characters, each kept to its low 8 bits, into `text`: at most
// `capacity` - 1 of them and a NUL. Returns how many were written.
int32_t CopyFirmwareName(const FirmwareReport& report, char* text, int32_t capacity);

// An analog mapping response: one channel byte per pin from pin 0;
// kAnalogNotMapped for a pin that is not analog.
struct AnalogMapping {
  const uint8_t* mChannels;  // inside the message
  int32_t mCount;            // pins listed, 0 or more (more than 128 from a broken board)
};
[[nodiscard]] bool DecodeAnalogMappingResponse(const uint8_t* m, int32_t n, AnalogMapping& out);

// A pin state response: F0 6E pin mode state F7 at the least. A board answers
// F0 6E pin F7 for a pin it does not have, which is no state.
struct PinState {
  int32_t mPin;    // 0 to 127
  int32_t mMode;   // as reported, also outside the known modes
  int32_t mState;  // from its first three 7-bit groups; later ones are ignored
};
[[nodiscard]] bool DecodePinStateResponse(const uint8_t* m, int32_t n, PinState& out);

// A capability response is read one entry at a time: a pin's (mode,
// resolution) pairs, then the 7F that ends its list, for each pin from 0.
enum class CapabilityItem : uint8_t {
  kMode,     // mPin offers mMode at mResolution (a mode above 11 is unknown, not wrong)
  kPinEnd,   // mPin's list ends; the next entry is for the next pin
  kCutMode,  // a mode byte right before END_SYSEX: its resolution is missing
};
struct CapabilityEntry {
  CapabilityItem mItem;
  int32_t mPin;  // counted from 0; past 127 on a board that lists too many
  uint8_t mMode;
  uint8_t mResolution;  // 0 for kPinEnd and kCutMode
};
// Where a walk over one response stands; made by StartCapabilityResponse.
struct CapabilityReader {
  const uint8_t* mMessage;
  int32_t mEnd;     // index of END_SYSEX
  int32_t mAt;      // the next entry's first byte
  int32_t mPin;     // the pin the next entry belongs to: after the walk, the pins listed
  bool mInsidePin;  // entries since the last end marker: the last list breaks off
};
[[nodiscard]] bool StartCapabilityResponse(const uint8_t* m, int32_t n, CapabilityReader& reader);
// The next entry into `entry`; false, with `entry` zeroed, when none is left.
[[nodiscard]] bool ReadCapabilityEntry(CapabilityReader& reader, CapabilityEntry& entry);

}  // namespace firmata

#endif  // PINWRIGHT_FIRMATA_DECODER_H
