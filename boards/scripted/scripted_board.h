// A scripted Firmata board: a model of StandardFirmata's side of the subset
// Pinwright speaks, built from a board profile, with faults to order.
//
// It answers the firmware, capability, analog mapping and pin state queries;
// applies SET_PIN_MODE, digital and analog messages, EXTENDED_ANALOG,
// REPORT_ANALOG / REPORT_DIGITAL, SAMPLING_INTERVAL and SYSTEM_RESET; and
// sends readings when a test sets an input, as StandardFirmata would.
//
// Test equipment: never linked into the plug-in nor shipped. Single-threaded.
// Attach it to a host port (Host::AttachEndpoint); the host's Pump then calls
// Service, which acts on what the plug-in wrote and delivers the replies. It
// also works without a host: OnBytesFromHost to feed it, TakeOutput to read.
#ifndef PINWRIGHT_BOARDS_SCRIPTED_SCRIPTED_BOARD_H
#define PINWRIGHT_BOARDS_SCRIPTED_SCRIPTED_BOARD_H

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "hostrt/host.h"

namespace orvsim {

// One mode a pin offers, as the capability response lists it.
struct PinCapability {
  uint8_t mMode;        // Firmata mode number
  uint8_t mResolution;  // bits
};

// What a board running StandardFirmata answers. Pins are numbered from 0;
// the capability response lists exactly mPins.size() pins.
struct BoardProfile {
  std::string mName;       // "uno", "nano", "mega"
  uint8_t mProtocolMajor;  // F9 major minor, sent on reset
  uint8_t mProtocolMinor;
  uint8_t mFirmwareMajor;  // the firmware report
  uint8_t mFirmwareMinor;
  std::string mFirmwareName;
  std::vector<std::vector<PinCapability>> mPins;  // per pin, in listing order
  std::vector<uint8_t> mAnalogChannels;           // per pin; 127 = not analog
  int mDigitalPortCount;                          // ports StandardFirmata reports
  int mAnalogChannelCount;                        // channels it can report
  // Firmware 2.4 sends a port at once when its reporting is switched on;
  // 2.3 only once its input levels differ from what it last sent (0 after
  // a reset), so a port whose inputs are all low stays silent.
  bool mSendsPortOnReportSwitch = true;
};

// Profiles of the StandardFirmata images for these boards (see the .cpp for
// what each is based on). The references live for the whole program.
const BoardProfile& UnoProfile();
const BoardProfile& NanoProfile();
const BoardProfile& MegaProfile();

class ScriptedBoard : public hostrt::SerialEndpoint {
 public:
  // The board starts as after a reset but silent: call Reset(true) to have it
  // announce itself (F9 and the firmware report) as a board does when the
  // host opens its port. The profile is copied.
  explicit ScriptedBoard(const BoardProfile& profile);
  ~ScriptedBoard() override = default;

  // --- SerialEndpoint --------------------------------------------------------
  // Queues the bytes (fewer when a short write is armed; only the accepted
  // bytes reach the board) and returns how many were accepted.
  size_t OnBytesFromHost(const uint8_t* bytes, size_t count) override;
  // Acts on queued input, then delivers the output that is due through
  // host.DeliverSerial(port, ...), one call per chunk. True while it did
  // something or still holds delayed output.
  bool Service(hostrt::Host& host, uint16_t port) override;

  // --- Without a host --------------------------------------------------------
  // Acts on queued input and returns every byte of output now queued
  // (delayed output included), in one piece, emptying the queue.
  std::vector<uint8_t> TakeOutput();

  // --- Board life --------------------------------------------------------------
  // SYSTEM_RESET state: reporting off, analog-capable pins ANALOG, other
  // digital pins OUTPUT, values 0. With `announce`, queues F9 major minor and
  // the firmware report, as StandardFirmata does at start-up.
  void Reset(bool announce);

  // --- Readings (what the test makes the board sense) ---------------------------
  // Drives a digital pin from outside, for good: the board's own pull-ups and
  // outputs no longer move it. An undriven pin reads what the board last put
  // on it (an output's level, or 1 once a pull-up is on), as under the
  // emulator. If the pin is INPUT or PULLUP and its port is reported, and the
  // port's input bits changed, queues the port's digital message (only
  // INPUT/PULLUP pins carry bits, as StandardFirmata). Levels survive Reset.
  void SetDigitalInput(int pin, bool level);
  // Sets the reading of an analog channel (0..16383); nothing is sent until
  // SampleAnalogInputs.
  void SetAnalogInput(int channel, int value);
  // One sampling interval: queues an analog message for every channel whose
  // reporting is on and whose pin is in ANALOG mode, in channel order.
  void SampleAnalogInputs();
  // Queues raw bytes as if the board sent them (ahead of later replies).
  void SendRaw(const std::vector<uint8_t>& bytes);

  // --- What the board holds --------------------------------------------------
  int PinMode(int pin) const;  // -1 for a pin the board does not have
  // SET_PIN_MODE messages received for pins the board does not have.
  // StandardFirmata 2.3 and 2.4 do not check the pin and write past their
  // pin tables, which breaks other pins until a power cycle; this model does
  // not imitate the damage but counts the messages that would do it.
  int AbsentPinModes() const { return mAbsentPinModes; }
  int PinValue(int pin) const;  // last written (outputs) or sensed (inputs)
  bool AnalogReporting(int channel) const;
  bool DigitalReporting(int port) const;
  int SamplingInterval() const;  // milliseconds, 19 after reset
  const BoardProfile& Profile() const { return mProfile; }
  // Every byte the board accepted, in order, and the messages framed from
  // them (each from its command byte on, sysex with F0 and F7).
  const std::vector<uint8_t>& Received() const { return mReceived; }
  const std::vector<std::vector<uint8_t>>& ReceivedMessages() const { return mMessages; }
  void ClearReceived();

  // --- Faults ------------------------------------------------------------------
  // Output goes out in chunks of these sizes, cycling; empty = one chunk per
  // Service. Sizes of 0 count as 1.
  void SetChunkSizes(const std::vector<size_t>& sizes);
  // The next `count` replies to the query with this sysex command (0x79
  // firmware, 0x6B capability, 0x69 analog mapping, 0x6D pin state) are not
  // sent.
  void DropReplies(uint8_t queryCommand, int count = 1);
  // Replies produced from now on wait `rounds` Service calls before delivery.
  void DelayReplies(int rounds);
  // These bytes go out just before the next reply (or with the next output).
  void InsertGarbage(const std::vector<uint8_t>& bytes);
  // The n-th OnBytesFromHost call from now (1 = the next) accepts only
  // `accepted` bytes (capped at the count offered).
  void ShortWrite(int nth, size_t accepted);

 private:
  struct PinState {
    int mMode;
    int mValue;
    bool mLevel;   // the level on the pin: what the test drives, else what the
                   // board last put there (an output, the pull-up)
    bool mDriven;  // the test has driven the pin; the board's pull-up cannot raise it
    // An unknown mode took the pin out of its port's inputs: it carries 0
    // in every port the board sends until a known mode is set.
    bool mMasked;
  };
  struct Pending {
    std::vector<uint8_t> mBytes;
    int mDueRound;
  };

  void ProcessInput();
  void HandleMessage(const std::vector<uint8_t>& m);
  void HandleSysex(const std::vector<uint8_t>& m);
  void Queue(std::vector<uint8_t> bytes);
  void Reply(uint8_t queryCommand, std::vector<uint8_t> bytes);
  bool PinExists(int pin) const;
  bool Supports(int pin, int mode) const;
  void SetMode(int pin, int mode);
  int ReadPort(int port) const;
  void SendPort(int port, bool force);
  std::vector<uint8_t> FirmwareReport() const;

  BoardProfile mProfile;
  std::vector<PinState> mPinStates;
  std::vector<int> mAnalogValues;  // per channel
  std::vector<bool> mReportAnalog;
  std::vector<bool> mReportDigital;
  std::vector<int> mLastPortSent;
  int mSamplingInterval = 19;
  int mAbsentPinModes = 0;

  std::vector<uint8_t> mInput;  // accepted, not yet acted on
  std::vector<uint8_t> mFrame;  // message being framed from mInput
  std::vector<uint8_t> mReceived;
  std::vector<std::vector<uint8_t>> mMessages;

  std::deque<Pending> mOutput;
  int mRound = 0;
  int mDelayRounds = 0;
  std::vector<size_t> mChunkSizes;
  size_t mNextChunk = 0;
  std::vector<std::pair<uint8_t, int>> mDrops;
  std::vector<uint8_t> mGarbage;
  int mShortWriteIn = 0;
  size_t mShortWriteAccepted = 0;
};

}  // namespace orvsim

#endif  // PINWRIGHT_BOARDS_SCRIPTED_SCRIPTED_BOARD_H
