// What the standalone host sees pass on its serial port: the board's
// firmware report, capabilities and analog mapping, for `pinwright info`, and
// whether the connection's own exchange with the board has finished.
//
// It only watches; the plug-in does the talking. The board's side is read
// here from the bytes themselves, beside the plug-in, so that what the tool
// reports is what crossed the wire; it is framed and decoded by the same
// reader as the plug-in's (firmata/decoder.h), so the two agree on every
// message.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_WIRE_WATCH_H
#define PINWRIGHT_TOOLS_PINWRIGHT_WIRE_WATCH_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "firmata/decoder.h"
#include "firmata/protocol.h"

namespace pwtool {

struct WatchedMode {
  uint8_t mMode;
  uint8_t mResolution;
};

struct WatchedPin {
  bool mListed = false;             // the capability response has an entry for it
  std::vector<WatchedMode> mModes;  // as listed, unknown modes included
  int mAnalogChannel = -1;          // from the analog mapping; -1 none
  bool mStateAnswered = false;      // a pin state response came since the capabilities
};

class WireWatch {
 public:
  // Bytes from the board, in order, in pieces of any size.
  void FromBoard(const uint8_t* bytes, size_t count);

  uint64_t BytesSeen() const { return mBytes; }
  // Whole Firmata messages recognised (sysex, version, analog, digital).
  uint64_t MessagesSeen() const { return mMessages; }

  // Firmware reports seen; a board that sent none has not shown it speaks
  // Firmata, however Firmata-like its other bytes look.
  uint64_t FirmwareReports() const { return mFirmwareReports; }
  const std::string& FirmwareName() const { return mFirmwareName; }
  // The last report's version as the actor shows it: "v2.4".
  std::string FirmwareVersion() const;
  bool HaveProtocolVersion() const { return mProtocolMajor >= 0; }
  int ProtocolMajor() const { return mProtocolMajor; }
  int ProtocolMinor() const { return mProtocolMinor; }

  // The capabilities came and the highest pin with a mode the plug-in knows
  // has been answered: the engine's own exchange is over.
  bool ExchangeDone() const;
  const WatchedPin& Pin(int pin) const { return mPins[pin]; }
  // The last capability response listed no pin, or did not end a pin's
  // list where it ended (a mode without its resolution, modes after the
  // last pin's end): the board's description cannot be trusted.
  bool CapabilitiesEmpty() const { return mHaveCapabilities && mPinsListed == 0; }
  bool CapabilitiesMalformed() const { return mCapabilitiesMalformed; }
  // Whether any listed pin offers `mode`.
  bool AnyPinOffers(uint8_t mode) const;

  // Readings that came, counted as messages: analog ones by channel,
  // digital ones by port (eight pins each).
  uint64_t AnalogReports(int channel) const;
  uint64_t DigitalReports(int port) const;

 private:
  void Message(const uint8_t* m, int32_t n);
  void Capabilities(const uint8_t* m, int32_t n);

  // Framed as the plug-in frames them, by the one reader of the board's
  // bytes.
  firmata::MessageFramer mFramer{};
  uint64_t mBytes = 0;
  uint64_t mMessages = 0;

  uint64_t mFirmwareReports = 0;
  std::string mFirmwareName;
  int mFirmwareMajor = 0, mFirmwareMinor = 0;
  int mProtocolMajor = -1, mProtocolMinor = -1;
  bool mHaveCapabilities = false;
  bool mCapabilitiesMalformed = false;
  int mPinsListed = 0;
  // Analog messages carry channels 0 to 15, digital ones ports 0 to 15.
  static constexpr int kReportSlots = firmata::kReportableCount;
  uint64_t mAnalogReports[kReportSlots] = {};
  uint64_t mDigitalReports[kReportSlots] = {};
  int mHighestKnownPin = -1;
  WatchedPin mPins[kFirmataPinCount];
};

// "INPUT", "PWM", ...; "MODE 14" for a mode this tool does not know.
std::string ModeName(uint8_t mode);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_WIRE_WATCH_H
