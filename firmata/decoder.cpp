// The decoders of the board's messages; the framing itself is inline in the
// header, where the engine's byte loop can see it.
#include "firmata/decoder.h"

#include <stddef.h>

namespace firmata {

namespace {

// F0 6E pin mode state F7: the pin, its mode, then up to three state groups.
constexpr int kPinStatePinIndex = 2;
constexpr int kPinStateModeIndex = 3;
constexpr int kPinStateFirstStateIndex = 4;
constexpr int kPinStateGroupsRead = 3;
// F0 6F pin value... F7: the pin, then at least one value group, at most
// four read (a 32-bit value holds 28 bits of them).
constexpr int kExtendedAnalogPinIndex = 2;
constexpr int kExtendedAnalogValueIndex = 3;
// The shortest form is F0 6F, the pin, one value group and F7: five bytes.
constexpr int kExtendedAnalogMinLength = 5;
constexpr int kExtendedAnalogGroupsRead = 4;

// Up to `groups` 7-bit groups from m[from, to), low group first.
int32_t ReadGroups(const uint8_t* m, int32_t from, int32_t to, int groups) {
  int32_t value = 0;
  // `to` is the index of END_SYSEX, so a message with fewer groups ends the loop early and F7 is
  // never added to the value.
  for (int k = 0; k < groups && from + k < to; ++k) {
    // The mask keeps each group inside its own seven bits, so the additions never carry into one
    // another: 68 07 gives 104 + 7 * 128 = 1000. Four groups reach at most 2^28 - 1, which fits
    // the signed result.
    value += static_cast<int32_t>(m[from + k] & kDataMask) << (kDataBits * k);
  }
  return value;
}

}  // namespace

bool FrameNextByte(MessageFramer& framer, uint8_t b) {
  // The lengths are cleared here rather than on completion, so the caller can still read the
  // finished message between calls. Without the reset, an END_SYSEX right after a complete message
  // would extend the old bytes and report them a second time. An orphan has expected length 0 and
  // keeps collecting.
  if (framer.mExpectedLength != 0 && framer.mReceivedLength == framer.mExpectedLength) {
    framer.mExpectedLength = 0;
    framer.mReceivedLength = 0;
  }
  return FrameByte(b, framer.mExpectedLength, framer.mReceivedLength, framer.mBuffer);
}

MessageKind ClassifySysex(const uint8_t* m, int32_t n) {
  if (!IsWholeSysex(m, n)) return MessageKind::kNone;
  switch (m[kSysexCommandIndex]) {
    case kReportFirmware:
      return n >= kFirmwareReportMinLength ? MessageKind::kFirmwareReport : MessageKind::kNone;
    case kCapabilityResponse:
      // No minimum length is asked: F0 6C F7 is a response that lists no pins, and its reader
      // gives no entry.
      return MessageKind::kCapabilities;
    case kAnalogMappingResponse:
      return MessageKind::kAnalogMapping;
    case kPinStateResponse:
      return n >= kPinStateResponseMinLength ? MessageKind::kPinState : MessageKind::kNone;
    case kExtendedAnalog:
      return n >= kExtendedAnalogMinLength ? MessageKind::kExtendedReading : MessageKind::kNone;
    default:
      return MessageKind::kNone;
  }
}

bool DecodeExtendedAnalog(const uint8_t* m, int32_t n, AnalogReading& out) {
  out = AnalogReading{};
  if (ClassifyMessage(m, n) != MessageKind::kExtendedReading) return false;
  out.mChannel = m[kExtendedAnalogPinIndex] & kDataMask;
  out.mValue = ReadGroups(m, kExtendedAnalogValueIndex, n - 1, kExtendedAnalogGroupsRead);
  return true;
}

bool DecodeProtocolVersion(const uint8_t* m, int32_t n, ProtocolVersion& out) {
  out = ProtocolVersion{};
  if (ClassifyMessage(m, n) != MessageKind::kProtocolVersion) return false;
  // No mask is needed, since classification has already refused data bytes with the top bit set.
  out.mMajor = m[1];
  out.mMinor = m[2];
  return true;
}

bool DecodeFirmwareReport(const uint8_t* m, int32_t n, FirmwareReport& out) {
  out = FirmwareReport{};
  if (ClassifyMessage(m, n) != MessageKind::kFirmwareReport) return false;
  out.mMajor = m[kFirmwareMajorIndex];
  out.mMinor = m[kFirmwareMinorIndex];
  // The name stays in the message, so `m` must outlive `out`. For F0 79 02 05 41 00 42 F7 the
  // length below is (8 - 1 - 4) / 2 = 1: the pair 41 00 counts and the lone 42 does not.
  out.mName = m + kFirmwareNameIndex;
  // The pairs that lie wholly before END_SYSEX.
  out.mNameLength = (n - 1 - kFirmwareNameIndex) / 2;
  return true;
}

uint32_t FirmwareNameCode(const FirmwareReport& report, int32_t k) {
  if (k < 0 || k >= report.mNameLength) return 0;
  const uint8_t* pair = report.mName + static_cast<size_t>(k) * 2u;
  // Low seven bits come first: the pair 69 01 gives 69 + 80 = E9 in hex.
  return static_cast<uint32_t>(pair[0] & kDataMask) | (static_cast<uint32_t>(pair[1]) << kDataBits);
}

int32_t CopyFirmwareName(const FirmwareReport& report, char* text, int32_t capacity) {
  if (text == nullptr || capacity <= 0) return 0;
  int32_t length = 0;
  // One place is held back for the NUL: with capacity 4, a five-character name is cut to three and
  // 3 is returned.
  while (length < report.mNameLength && length < capacity - 1) {
    text[length] = static_cast<char>(static_cast<uint8_t>(FirmwareNameCode(report, length)));
    ++length;
  }
  text[length] = '\0';
  return length;
}

bool DecodeAnalogMappingResponse(const uint8_t* m, int32_t n, AnalogMapping& out) {
  out = AnalogMapping{};
  if (ClassifyMessage(m, n) != MessageKind::kAnalogMapping) return false;
  out.mChannels = m + kSysexPayloadIndex;
  out.mCount = n - kSysexFramingLength;
  return true;
}

bool DecodePinStateResponse(const uint8_t* m, int32_t n, PinState& out) {
  out = PinState{};
  if (ClassifyMessage(m, n) != MessageKind::kPinState) return false;
  out.mPin = m[kPinStatePinIndex] & kDataMask;
  out.mMode = m[kPinStateModeIndex];
  out.mState = ReadGroups(m, kPinStateFirstStateIndex, n - 1, kPinStateGroupsRead);
  return true;
}

bool StartCapabilityResponse(const uint8_t* m, int32_t n, CapabilityReader& reader) {
  reader = CapabilityReader{};
  if (ClassifyMessage(m, n) != MessageKind::kCapabilities) return false;
  reader.mMessage = m;
  reader.mEnd = n - 1;
  reader.mAt = kSysexPayloadIndex;
  return true;
}

bool ReadCapabilityEntry(CapabilityReader& reader, CapabilityEntry& entry) {
  entry = CapabilityEntry{};
  if (reader.mMessage == nullptr || reader.mAt >= reader.mEnd) return false;
  const uint8_t* m = reader.mMessage;
  entry.mPin = reader.mPin;
  // This is tested only where an entry starts. A 7F in the resolution place is consumed with its
  // mode below and ends no pin.
  if (m[reader.mAt] == kCapabilityPinEnd) {
    entry.mItem = CapabilityItem::kPinEnd;
    ++reader.mPin;
    ++reader.mAt;
    reader.mInsidePin = false;
    return true;
  }
  // Set before the cut-off check, so a list that breaks off in the middle of a pair also leaves
  // the mark standing after the walk.
  reader.mInsidePin = true;
  entry.mMode = m[reader.mAt];
  // Only END_SYSEX follows the mode byte here; reading on would take F7 for a resolution. Moving
  // to the end makes the next call return false.
  if (reader.mAt + 1 >= reader.mEnd) {
    entry.mItem = CapabilityItem::kCutMode;
    reader.mAt = reader.mEnd;
    return true;
  }
  entry.mItem = CapabilityItem::kMode;
  entry.mResolution = m[reader.mAt + 1];
  reader.mAt += 2;
  return true;
}

}  // namespace firmata
