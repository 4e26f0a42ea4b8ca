// Arbitrary board output into the parser. Beyond not crashing or reading
// outside the record: the same bytes fed whole and in pieces (sizes taken
// from the first input byte) give the same notifications, the same writes
// and the same record; lengths stay inside the buffer; texts stay
// terminated; and everything the parser writes is a message it may send.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "firmata/constants.h"
#include "firmata/firmata.h"

using namespace firmata;

namespace {

// Both among the ports whose connections share their levels, so that the
// sharing runs too.
constexpr int32_t kWholeSerialPort = 1;
constexpr int32_t kSplitSerialPort = 2;

struct Trace {
  std::vector<int32_t> mEvents;  // code, value pairs, then writes as -1000 - length
  std::vector<uint8_t> mWritten;
};

Trace* gTrace = nullptr;
bool gParsing = false;  // only the parser's own writes are checked

bool AllData(const uint8_t* bytes, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i)
    if (bytes[i] > kDataMask) return false;
  return true;
}

bool IsSysex(int32_t count, const uint8_t* bytes, int32_t length, uint8_t command) {
  return count == length && bytes[0] == kStartSysex && bytes[kSysexCommandIndex] == command &&
         bytes[length - 1] == kEndSysex;
}

// What the parser may send on its own: the board query burst, pin state
// queries, after a board restart the modes and values the connection had
// sent and the reporting switches, and what it held or a short write cut.
void CheckWrite(int32_t count, const uint8_t* bytes) {
  const int32_t lastSwitch = kBoardQueryBurstLength - 2;
  if (count == kBoardQueryBurstLength) {
    if (bytes[0] != kStartSysex || bytes[1] != kAnalogMappingQuery ||
        bytes[lastSwitch] != (kReportDigital | (kReportableCount - 1)) ||
        bytes[lastSwitch + 1] != kReportOn)
      abort();
    return;
  }
  // The reporting switches: all of them after a restart, or those a
  // connection held until the capability answer or a short write cut off,
  // one message of switches in a row.
  if (count > 0 && count % kTwoByteMessageLength == 0) {
    bool switches = true;
    for (int32_t i = 0; i < count && switches; i += kTwoByteMessageLength) {
      const uint8_t type = static_cast<uint8_t>(bytes[i] & kCommandTypeMask);
      switches = (type == kReportAnalog || type == kReportDigital) && bytes[i + 1] <= kReportOn;
    }
    if (switches) return;
  }
  if (IsSysex(count, bytes, 4, kPinStateQuery) && bytes[2] <= kDataMask) return;
  // What closes a sysex a short write left open on the board.
  if ((count == 1 && bytes[0] == kEndSysex) ||
      (count == 2 && bytes[0] == kUnhandledSysexCommand && bytes[1] == kEndSysex))
    return;
  // A query sent again after a short write.
  if (IsSysex(count, bytes, kSysexFramingLength, kReportFirmware) ||
      IsSysex(count, bytes, kSysexFramingLength, kAnalogMappingQuery))
    return;
  // SET_PIN_MODE, a digital port message, an analog message.
  const uint8_t type = static_cast<uint8_t>(bytes[0] & kCommandTypeMask);
  if (count == kThreeByteMessageLength &&
      (bytes[0] == kSetPinMode || type == kDigitalMessage || type == kAnalogMessage) &&
      AllData(bytes, 1, kThreeByteMessageLength))
    return;
  if (IsSysex(count, bytes, 6, kExtendedAnalog) && AllData(bytes, 2, 5)) return;
  abort();
}

int32_t Record(OrvelloParameters*, ActorInfo*, int32_t, int32_t count, const uint8_t* bytes) {
  if (!gParsing) return count;
  CheckWrite(count, bytes);
  gTrace->mEvents.push_back(-1000 - count);
  gTrace->mWritten.insert(gTrace->mWritten.end(), bytes, bytes + count);
  return count;
}

void Notify(void* context, int32_t code, int32_t value) {
  if (code < kFirmataNotifyBoardQueryNotSent || code >= kFirmataPinCount) abort();
  if (code >= 0 && (value < 0 || value > 16383)) abort();
  if (code < 0 && value != 0) abort();
  Trace* t = static_cast<Trace*>(context);
  t->mEvents.push_back(code);
  t->mEvents.push_back(value);
}

void CheckRecord(const s_firmata& f) {
  if (f.mFramer.mReceivedLength < 0 ||
      f.mFramer.mReceivedLength > kFirmataCapabilityResponseCapacity)
    abort();
  if (memchr(f.mFirmwareName, 0, sizeof f.mFirmwareName) == nullptr) abort();
  if (memchr(f.mFirmwareVersion, 0, sizeof f.mFirmwareVersion) == nullptr) abort();
  if (f.mExchange.mAwaitedStatePin < -1 || f.mExchange.mAwaitedStatePin >= kFirmataPinCount)
    abort();
  // The tables readings are decided by say what the pin records say.
  static s_firmata derived;
  derived = f;
  UpdateAnalogChannelPins(&derived);
  UpdatePinReadings(&derived);
  if (memcmp(derived.mPinTables.mAnalogChannelPins, f.mPinTables.mAnalogChannelPins,
             sizeof f.mPinTables.mAnalogChannelPins) != 0 ||
      memcmp(derived.mPinTables.mAnalogChannelReading, f.mPinTables.mAnalogChannelReading,
             sizeof f.mPinTables.mAnalogChannelReading) != 0 ||
      memcmp(derived.mPinTables.mDigitalActsOnLow, f.mPinTables.mDigitalActsOnLow,
             sizeof f.mPinTables.mDigitalActsOnLow) != 0 ||
      memcmp(derived.mPinTables.mDigitalActsOnHigh, f.mPinTables.mDigitalActsOnHigh,
             sizeof f.mPinTables.mDigitalActsOnHigh) != 0) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 17;
  const uint8_t* bytes = data + 1;
  const int count = static_cast<int>(size - 1);

  HostCallbacks callbacks{};
  callbacks.SendSerialBytes = Record;
  OrvelloParameters host{};
  host.mCallbacks = &callbacks;
  ActorInfo actor{};

  // Two boards, each on a host serial port of its own: connections on one
  // port share their output levels, so the split run would build its port
  // messages with the pull-ups the whole run left on the same port.
  Trace whole, split;
  gTrace = &whole;
  s_firmata* a = CreateFirmata(&host, &actor, kWholeSerialPort, Notify, &whole);
  gTrace = &split;
  s_firmata* b = CreateFirmata(&host, &actor, kSplitSerialPort, Notify, &split);
  if (a == nullptr || b == nullptr) abort();
  // Some inputs so digital messages have pins to act on.
  for (int pin = 0; pin < kFirmataPinCount; pin += 3) {
    gTrace = &whole;
    SetPinMode(a, pin, pin % 2 == 0 ? kFirmataModeInput : kFirmataModePullup);
    gTrace = &split;
    SetPinMode(b, pin, pin % 2 == 0 ? kFirmataModeInput : kFirmataModePullup);
  }
  whole = Trace();
  split = Trace();

  gParsing = true;
  gTrace = &whole;
  ParseBytes(a, bytes, count);
  gTrace = &split;
  for (int at = 0; at < count; at += static_cast<int>(piece)) {
    const int n = count - at < static_cast<int>(piece) ? count - at : static_cast<int>(piece);
    ParseBytes(b, bytes + at, n);
  }
  gParsing = false;
  CheckRecord(*a);
  CheckRecord(*b);
  if (whole.mEvents != split.mEvents || whole.mWritten != split.mWritten) abort();
  // The framing must leave both records alike. Buffer bytes past the open
  // message are never read again, and a whole run may decide a reading in
  // place without storing it, so only the open message's bytes count there.
  if (a->mFramer.mExpectedLength != b->mFramer.mExpectedLength ||
      a->mFramer.mReceivedLength != b->mFramer.mReceivedLength ||
      memcmp(a->mFramer.mBuffer, b->mFramer.mBuffer,
             static_cast<size_t>(a->mFramer.mReceivedLength)) != 0) {
    abort();
  }
  // Everything after the framing buffer: the parse depth, and the rest of
  // the record from the exchange on.
  const size_t from =
      offsetof(s_firmata, mFramer) + offsetof(FirmataFramer, mBuffer) + sizeof a->mFramer.mBuffer;
  if (memcmp(reinterpret_cast<const uint8_t*>(a) + from, reinterpret_cast<const uint8_t*>(b) + from,
             sizeof(s_firmata) - from) != 0) {
    abort();
  }
  FirmataRelease(a);
  FirmataRelease(b);
  return 0;
}
