// Arbitrary board output into the reader of the board's bytes. Beyond not
// crashing or reading outside what it is handed (every message, and the
// whole input as if it were one, is decoded from a block of exactly its
// size): the framer on its own record and the framing rule on a caller's
// state frame the same messages; every message fits the framing buffer; and
// what each decoder gives stays inside the ranges its header promises.
#include "firmata/decoder.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

using namespace firmata;

namespace {

void Check(bool holds) {
  if (!holds) abort();
}

// Every decoder on `m`, whatever its kind: each must refuse what is not
// its own and stay inside the message.
void DecodeAll(const uint8_t* m, int32_t n) {
  const MessageKind kind = ClassifyMessage(m, n);
  PortLevels levels;
  if (DecodeDigitalMessage(m, n, levels)) {
    Check(kind == MessageKind::kPortLevels && levels.mPort < kReportableCount &&
          levels.mLevels < (1u << (2 * kDataBits)));
  }
  AnalogReading reading;
  if (DecodeAnalogMessage(m, n, reading)) {
    Check(kind == MessageKind::kAnalogReading && reading.mChannel < kReportableCount &&
          reading.mValue >= 0 && reading.mValue < (1 << (2 * kDataBits)));
  }
  if (DecodeExtendedAnalog(m, n, reading)) {
    Check(kind == MessageKind::kExtendedReading && reading.mChannel < kFirmataPinCount &&
          reading.mValue >= 0 && reading.mValue < (1 << (4 * kDataBits)));
  }
  ProtocolVersion version;
  if (DecodeProtocolVersion(m, n, version)) Check(kind == MessageKind::kProtocolVersion);
  FirmwareReport report;
  if (DecodeFirmwareReport(m, n, report)) {
    Check(kind == MessageKind::kFirmwareReport && report.mNameLength >= 0 &&
          report.mName + 2 * report.mNameLength <= m + n - 1);
    char text[8];
    const int32_t copied = CopyFirmwareName(report, text, static_cast<int32_t>(sizeof text));
    Check(copied >= 0 && copied < static_cast<int32_t>(sizeof text) && text[copied] == '\0');
    for (int32_t k = -1; k <= report.mNameLength; ++k) {
      Check(FirmwareNameCode(report, k) < (1u << (2 * kDataBits + 1)));
    }
  }
  AnalogMapping mapping;
  if (DecodeAnalogMappingResponse(m, n, mapping)) {
    Check(kind == MessageKind::kAnalogMapping && mapping.mCount >= 0 &&
          mapping.mChannels + mapping.mCount <= m + n);
    unsigned sum = 0;
    for (int32_t k = 0; k < mapping.mCount; ++k) sum += mapping.mChannels[k];  // every entry read
    if (mapping.mCount == 0) Check(sum == 0);
  }
  PinState state;
  if (DecodePinStateResponse(m, n, state)) {
    Check(kind == MessageKind::kPinState && state.mPin < kFirmataPinCount && state.mState >= 0 &&
          state.mState < (1 << (3 * kDataBits)));
  }
  CapabilityReader reader;
  if (StartCapabilityResponse(m, n, reader)) {
    Check(kind == MessageKind::kCapabilities);
    CapabilityEntry entry;
    int32_t entries = 0;
    while (ReadCapabilityEntry(reader, entry)) {
      Check(++entries <= n && entry.mPin <= entries && reader.mAt <= reader.mEnd);
    }
    Check(reader.mPin <= entries);
  }
}

// A block of exactly `n` bytes holding `bytes`, so that a read past it is
// seen.
std::unique_ptr<uint8_t[]> Exact(const uint8_t* bytes, size_t n) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[n > 0 ? n : 1]);
  if (n > 0) memcpy(copy.get(), bytes, n);
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::unique_ptr<uint8_t[]> whole = Exact(data, size);
  const int32_t count = static_cast<int32_t>(size < 1u << 20 ? size : 1u << 20);
  DecodeAll(whole.get(), count);

  auto framer = std::make_unique<MessageFramer>();
  auto buffer = std::make_unique<uint8_t[]>(kFramingBufferSize);
  int32_t expected = 0;
  int32_t received = 0;
  for (int32_t i = 0; i < count; ++i) {
    const bool complete = FrameNextByte(*framer, data[i]);
    Check(FrameByte(data[i], expected, received, buffer.get()) == complete);
    Check(expected == framer->mExpectedLength && received == framer->mReceivedLength);
    Check(received >= 0 && received <= kFramingBufferSize);
    if (!complete) continue;
    Check(received > 0 &&
          memcmp(buffer.get(), framer->mBuffer, static_cast<size_t>(received)) == 0);
    const std::unique_ptr<uint8_t[]> message =
        Exact(framer->mBuffer, static_cast<size_t>(received));
    DecodeAll(message.get(), received);
    expected = 0;
    received = 0;
  }
  return 0;
}
