#include "tools/pinwright/wire_watch.h"

namespace pwtool {
namespace {

constexpr uint8_t kStartSysex = 0xF0;
constexpr uint8_t kEndSysex = 0xF7;
constexpr uint8_t kProtocolVersion = 0xF9;
constexpr uint8_t kAnalogMessage = 0xE0;    // E0-EF
constexpr uint8_t kDigitalMessage = 0x90;   // 90-9F
constexpr uint8_t kCommandTypeMask = 0xF0;  // a command without its channel or port
constexpr uint8_t kCommandLowMask = 0x0F;   // the channel or port
constexpr uint8_t kFirmwareReport = 0x79;
constexpr uint8_t kCapabilityResponse = 0x6C;
constexpr uint8_t kAnalogMappingResponse = 0x6A;
constexpr uint8_t kPinStateResponse = 0x6E;
constexpr uint8_t kCapabilityPinEnd = 0x7F;
constexpr uint8_t kNoAnalogChannel = 0x7F;
// Modes 0 to 11 are those the plug-in knows; it queries only pins with one.
constexpr uint8_t kKnownModes = 12;

const char* const sModeNames[kKnownModes] = {
    "INPUT", "OUTPUT",  "ANALOG",  "PWM",     "SERVO",  "SHIFT",
    "I2C",   "ONEWIRE", "STEPPER", "ENCODER", "SERIAL", "PULLUP",
};

}  // namespace

std::string ModeName(uint8_t mode) {
  if (mode < kKnownModes) return sModeNames[mode];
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
      } else if (b >= 0x80) {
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
    if (b >= 0x80) {
      const bool twoData = b == kProtocolVersion || (b & kCommandTypeMask) == kAnalogMessage ||
                           (b & kCommandTypeMask) == kDigitalMessage;
      mNeed = twoData ? 2 : 0;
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
  if (m[0] == kProtocolVersion && n == 3) {
    mProtocolMajor = m[1];
    mProtocolMinor = m[2];
  } else if ((m[0] & kCommandTypeMask) == kAnalogMessage && n == 3) {
    ++mAnalogReports[m[0] & kCommandLowMask];
  } else if ((m[0] & kCommandTypeMask) == kDigitalMessage && n == 3) {
    ++mDigitalReports[m[0] & kCommandLowMask];
  } else if (m[0] == kStartSysex && n >= 3) {
    Sysex(m, n);
  }
}

void WireWatch::Sysex(const uint8_t* m, size_t n) {
  const uint8_t command = m[1];
  const size_t end = n - 1;  // index of END_SYSEX
  if (command == kFirmwareReport && n >= 5) {
    ++mFirmwareReports;
    mFirmwareName.clear();
    for (size_t i = 4; i + 1 < end; i += 2) {
      const unsigned c = static_cast<unsigned>(m[i]) | (static_cast<unsigned>(m[i + 1]) << 7);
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
    size_t i = 2;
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
      if (m[i] < kKnownModes) mHighestKnownPin = pin;
      i += 2;
    }
    // Modes left over after the last end marker belong to no pin.
    if (pin < kWatchPinCount && !mPins[pin].mModes.empty()) cut = true;
    mCapabilitiesMalformed = cut;
    mPinsListed = pin;
    mHaveCapabilities = true;
  } else if (command == kAnalogMappingResponse) {
    for (size_t k = 0; k + 2 < end && k < kWatchPinCount; ++k) {
      const uint8_t channel = m[2 + k];
      mPins[k].mAnalogChannel = channel == kNoAnalogChannel ? -1 : channel;
    }
  } else if (command == kPinStateResponse && n >= 6) {
    mPins[m[2]].mStateAnswered = true;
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
