#include "tools/pinwright/wire_watch.h"

#include "firmata/protocol.h"

using namespace firmata;

namespace pwtool {

std::string ModeName(uint8_t mode) {
  if (mode < kFirmataModeCount) return kFirmataModeNames[mode];
  return "MODE " + std::to_string(mode);
}

void WireWatch::FromBoard(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    ++mBytes;
    if (mInSysex) {
      if (b == kEndSysex) {
        mInSysex = false;
        Store(b);
        Complete();
      } else if ((b & kCommandBit) != 0) {
        // A command byte inside a sysex: the sysex was cut off; start afresh.
        mInSysex = false;
        Start();
        --i;
        --mBytes;
      } else {
        Store(b);
      }
      continue;
    }
    if (b == kStartSysex) {
      mInSysex = true;
      mNeed = 0;
      Start();
      Store(b);
      continue;
    }
    if ((b & kCommandBit) != 0) {
      const bool twoData = b == kReportVersion || (b & kCommandTypeMask) == kAnalogMessage ||
                           (b & kCommandTypeMask) == kDigitalMessage;
      mNeed = twoData ? kThreeByteMessageLength - 1 : 0;
      Start();
      if (twoData) Store(b);
      continue;
    }
    if (mNeed > 0) {
      Store(b);
      if (--mNeed == 0) Complete();
    }
    // Any other data byte belongs to nothing: noise, or a wrong baud rate.
  }
}

void WireWatch::Start() {
  mBuffer.clear();
  mOverflowed = false;
}

void WireWatch::Store(uint8_t b) {
  if (mBuffer.size() < kMaxMessage) {
    mBuffer.push_back(b);
  } else {
    mOverflowed = true;
  }
}

void WireWatch::Complete() {
  if (mOverflowed) {
    ++mMessages;  // a Firmata message all the same, only too long to read
  } else {
    Message(mBuffer.data(), mBuffer.size());
  }
  Start();
}

void WireWatch::Message(const uint8_t* m, size_t n) {
  ++mMessages;
  if (m[0] == kReportVersion && n == kThreeByteMessageLength) {
    mProtocolMajor = m[1];
    mProtocolMinor = m[2];
  } else if ((m[0] & kCommandTypeMask) == kAnalogMessage && n == kThreeByteMessageLength) {
    ++mAnalogReports[m[0] & kCommandLowMask];
  } else if ((m[0] & kCommandTypeMask) == kDigitalMessage && n == kThreeByteMessageLength) {
    ++mDigitalReports[m[0] & kCommandLowMask];
  } else if (m[0] == kStartSysex && n >= kSysexFramingLength) {
    Sysex(m, n);
  }
}

void WireWatch::Sysex(const uint8_t* m, size_t n) {
  const uint8_t command = m[kSysexCommandIndex];
  const size_t end = n - 1;  // index of END_SYSEX
  if (command == kReportFirmware && n >= kFirmwareReportMinLength) {
    ++mFirmwareReports;
    mFirmwareName.clear();
    for (size_t i = kFirmwareNameIndex; i + 1 < end; i += 2) {
      const unsigned c =
          static_cast<unsigned>(m[i]) | (static_cast<unsigned>(m[i + 1]) << kDataBits);
      // Shown on a terminal: printable ASCII only.
      mFirmwareName.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
  } else if (command == kCapabilityResponse) {
    for (WatchedPin& p : mPins) {
      p.mListed = false;
      p.mModes.clear();
      p.mStateAnswered = false;
    }
    mHighestKnownPin = -1;
    int pin = 0;
    size_t i = kSysexPayloadIndex;
    bool cut = false;
    while (i < end && pin < kWatchPinCount) {
      if (m[i] == kCapabilityPinEnd) {
        mPins[pin].mListed = true;
        ++pin;
        ++i;
        continue;
      }
      if (i + 1 >= end) {
        cut = true;
        break;
      }
      mPins[pin].mModes.push_back(WatchedMode{m[i], m[i + 1]});
      if (m[i] < kFirmataModeCount) mHighestKnownPin = pin;
      i += 2;
    }
    // Modes left over after the last end marker belong to no pin.
    if (pin < kWatchPinCount && !mPins[pin].mModes.empty()) cut = true;
    mCapabilitiesMalformed = cut;
    mPinsListed = pin;
    mHaveCapabilities = true;
  } else if (command == kAnalogMappingResponse) {
    for (size_t k = 0; k + 2 < end && k < kWatchPinCount; ++k) {
      const uint8_t channel = m[kSysexPayloadIndex + k];
      mPins[k].mAnalogChannel = channel == kAnalogNotMapped ? -1 : channel;
    }
  } else if (command == kPinStateResponse && n >= kPinStateResponseMinLength) {
    mPins[m[kSysexPayloadIndex]].mStateAnswered = true;
  }
}

bool WireWatch::AnyPinOffers(uint8_t mode) const {
  for (const WatchedPin& p : mPins) {
    if (!p.mListed) continue;
    for (const WatchedMode& m : p.mModes) {
      if (m.mMode == mode) return true;
    }
  }
  return false;
}

uint64_t WireWatch::AnalogReports(int channel) const {
  return channel >= 0 && channel < kReportSlots ? mAnalogReports[channel] : 0;
}

uint64_t WireWatch::DigitalReports(int port) const {
  return port >= 0 && port < kReportSlots ? mDigitalReports[port] : 0;
}

bool WireWatch::ExchangeDone() const {
  if (!mHaveCapabilities) return false;
  // A board that lists no pin never finishes the exchange, nor one whose
  // list breaks off; nothing to wait for.
  if (mHighestKnownPin < 0 || mCapabilitiesMalformed) return true;
  return mPins[mHighestKnownPin].mStateAnswered;
}

}  // namespace pwtool
