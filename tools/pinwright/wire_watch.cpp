#include "tools/pinwright/wire_watch.h"

#include "firmata/decoder.h"
#include "firmata/protocol.h"

using namespace firmata;

namespace pwtool {

std::string ModeName(uint8_t mode) {
  if (mode < kFirmataModeCount) return kFirmataModeNames[mode];
  return "MODE " + std::to_string(mode);
}

std::string WireWatch::FirmwareVersion() const {
  return "v" + std::to_string(mFirmwareMajor) + "." + std::to_string(mFirmwareMinor);
}

void WireWatch::FromBoard(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    ++mBytes;
    if (FrameNextByte(mFramer, bytes[i])) Message(mFramer.mBuffer, mFramer.mReceivedLength);
  }
}

void WireWatch::Message(const uint8_t* m, int32_t n) {
  const MessageKind kind = ClassifyMessage(m, n);
  // Any sysex counts, also one too long to read (its first piece) and one
  // of a command this tool does not read.
  if (kind != MessageKind::kNone || m[0] == kStartSysex) ++mMessages;
  switch (kind) {
    case MessageKind::kProtocolVersion: {
      ProtocolVersion version;
      if (DecodeProtocolVersion(m, n, version)) {
        mProtocolMajor = version.mMajor;
        mProtocolMinor = version.mMinor;
      }
      break;
    }
    case MessageKind::kAnalogReading: {
      AnalogReading reading;
      if (DecodeAnalogMessage(m, n, reading)) ++mAnalogReports[reading.mChannel];
      break;
    }
    case MessageKind::kPortLevels: {
      PortLevels levels;
      if (DecodeDigitalMessage(m, n, levels)) ++mDigitalReports[levels.mPort];
      break;
    }
    case MessageKind::kFirmwareReport: {
      FirmwareReport report;
      if (!DecodeFirmwareReport(m, n, report)) break;
      ++mFirmwareReports;
      mFirmwareMajor = report.mMajor;
      mFirmwareMinor = report.mMinor;
      mFirmwareName.clear();
      for (int32_t k = 0; k < report.mNameLength; ++k) {
        const uint32_t c = FirmwareNameCode(report, k);
        // Shown on a terminal: printable ASCII only.
        mFirmwareName.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
      }
      break;
    }
    case MessageKind::kCapabilities:
      Capabilities(m, n);
      break;
    case MessageKind::kAnalogMapping: {
      AnalogMapping mapping;
      if (!DecodeAnalogMappingResponse(m, n, mapping)) break;
      for (int32_t k = 0; k < mapping.mCount && k < kFirmataPinCount; ++k) {
        const uint8_t channel = mapping.mChannels[k];
        mPins[k].mAnalogChannel = channel == kAnalogNotMapped ? -1 : channel;
      }
      break;
    }
    case MessageKind::kPinState: {
      PinState state;
      if (DecodePinStateResponse(m, n, state)) mPins[state.mPin].mStateAnswered = true;
      break;
    }
    case MessageKind::kExtendedReading:
    case MessageKind::kNone:
      break;
  }
}

void WireWatch::Capabilities(const uint8_t* m, int32_t n) {
  CapabilityReader reader;
  if (!StartCapabilityResponse(m, n, reader)) return;
  for (WatchedPin& p : mPins) {
    p.mListed = false;
    p.mModes.clear();
    p.mStateAnswered = false;
  }
  mHighestKnownPin = -1;
  bool cut = false;
  CapabilityEntry e;
  // Pins past the last protocol pin are not read.
  while (ReadCapabilityEntry(reader, e) && e.mPin < kFirmataPinCount) {
    WatchedPin& pin = mPins[e.mPin];
    if (e.mItem == CapabilityItem::kPinEnd) {
      pin.mListed = true;
    } else if (e.mItem == CapabilityItem::kCutMode) {
      cut = true;
      break;
    } else {
      pin.mModes.push_back(WatchedMode{e.mMode, e.mResolution});
      if (e.mMode < kFirmataModeCount) mHighestKnownPin = e.mPin;
    }
  }
  const int listed = reader.mPin < kFirmataPinCount ? reader.mPin : kFirmataPinCount;
  // Modes left over after the last end marker belong to no pin.
  if (listed < kFirmataPinCount && !mPins[listed].mModes.empty()) cut = true;
  mCapabilitiesMalformed = cut;
  mPinsListed = listed;
  mHaveCapabilities = true;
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
