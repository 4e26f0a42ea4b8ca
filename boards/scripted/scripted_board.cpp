// The scripted board's behaviour, modelled on StandardFirmata 2.3 / 2.4.
#include "boards/scripted/scripted_board.h"

#include <algorithm>

#include "firmata/protocol.h"

using namespace firmata;

namespace orvsim {

namespace {

constexpr int kDefaultSamplingInterval = 19;

uint8_t Low7(int v) {
  return static_cast<uint8_t>(v & kDataMask);
}
uint8_t High7(int v) {
  return static_cast<uint8_t>((v >> kDataBits) & kDataMask);
}

// Length of a host-to-board message started by command byte `b` (sysex apart).
size_t MessageLength(uint8_t b) {
  switch (b & kCommandTypeMask) {
    case kDigitalMessage:
    case kAnalogMessage:
      return kThreeByteMessageLength;
    case kReportAnalog:
    case kReportDigital:
      return kTwoByteMessageLength;
    default:
      break;
  }
  if (b == kSetPinMode) return kThreeByteMessageLength;
  return kOneByteMessageLength;  // F9 version query, FF reset, and commands the board ignores
}

// StandardFirmata's capability listing for an AVR board: per pin, in this
// order, INPUT and OUTPUT (1 bit) on digital pins, ANALOG (10) on analog
// pins, PWM (8) on PWM pins, SERVO (14) on digital pins, I2C (1) on the I2C
// pins. Pins 0 and 1 carry the serial link and list nothing. SERVO stops at
// the last pin the image's servo library can drive.
struct BoardLayout {
  int mPinCount;
  int mFirstDigital;  // digital pins: mFirstDigital .. mLastDigital
  int mLastDigital;
  int mFirstAnalog;  // analog pins: mFirstAnalog .. mPinCount - 1
  std::vector<int> mPwm;
  std::vector<int> mI2c;
  int mLastServo;  // SERVO on digital pins mFirstDigital .. mLastServo
};

BoardProfile MakeProfile(const char* name, uint8_t major, uint8_t minor, const char* firmware,
                         const BoardLayout& layout) {
  BoardProfile p;
  p.mName = name;
  p.mProtocolMajor = major;
  p.mProtocolMinor = minor;
  p.mFirmwareMajor = major;
  p.mFirmwareMinor = minor;
  p.mFirmwareName = firmware;
  p.mPins.resize(static_cast<size_t>(layout.mPinCount));
  p.mAnalogChannels.assign(static_cast<size_t>(layout.mPinCount), kAnalogNotMapped);
  for (int pin = 0; pin < layout.mPinCount; ++pin) {
    std::vector<PinCapability>& caps = p.mPins[static_cast<size_t>(pin)];
    const bool digital = pin >= layout.mFirstDigital && pin <= layout.mLastDigital;
    const bool analog = pin >= layout.mFirstAnalog;
    const auto has = [pin](const std::vector<int>& pins) {
      return std::find(pins.begin(), pins.end(), pin) != pins.end();
    };
    if (digital) {
      caps.push_back({kFirmataModeInput, 1});
      caps.push_back({kFirmataModeOutput, 1});
    }
    if (analog) {
      caps.push_back({kFirmataModeAnalog, 10});
      p.mAnalogChannels[static_cast<size_t>(pin)] = static_cast<uint8_t>(pin - layout.mFirstAnalog);
    }
    if (has(layout.mPwm)) caps.push_back({kFirmataModePwm, 8});
    if (digital && pin <= layout.mLastServo) caps.push_back({kFirmataModeServo, 14});
    if (has(layout.mI2c)) caps.push_back({kFirmataModeI2c, 1});
  }
  p.mDigitalPortCount = (layout.mPinCount + 7) / 8;
  p.mAnalogChannelCount = layout.mPinCount - layout.mFirstAnalog;
  p.mSendsPortOnReportSwitch = major > 2 || (major == 2 && minor >= 4);
  return p;
}

}  // namespace

// The Uno image (firmware 2.4): as observed under simavr, 20 pins.
const BoardProfile& UnoProfile() {
  static const BoardProfile profile = MakeProfile(
      "uno", 2, 4, "StandardFirmata.ino", {20, 2, 19, 14, {3, 5, 6, 9, 10, 11}, {18, 19}, 19});
  return profile;
}

// The Nano image (2.3): an ATmega328P built for the Nano's eight-analog-input
// variant, so StandardFirmata counts 22 pins; A6 and A7 (20, 21) are analog
// only. SERVO on 2-13 only (the 2.3 library's twelve servos), checked
// against the real image by the conformance suite.
const BoardProfile& NanoProfile() {
  static const BoardProfile profile = MakeProfile(
      "nano", 2, 3, "StandardFirmata.ino", {22, 2, 19, 14, {3, 5, 6, 9, 10, 11}, {18, 19}, 13});
  return profile;
}

// The Mega image (2.3) on the ATmega2560: 70 pins, PWM on 2-13 and 44-46,
// A0-A15 on 54-69, I2C on 20/21, SERVO on 2-49 (the library's 48 servos),
// checked against the real image by the conformance suite.
const BoardProfile& MegaProfile() {
  static const BoardProfile profile = [] {
    std::vector<int> pwm;
    for (int pin = 2; pin <= 13; ++pin) pwm.push_back(pin);
    for (int pin = 44; pin <= 46; ++pin) pwm.push_back(pin);
    return MakeProfile("mega", 2, 3, "StandardFirmata.ino", {70, 2, 69, 54, pwm, {20, 21}, 49});
  }();
  return profile;
}

ScriptedBoard::ScriptedBoard(const BoardProfile& profile) : mProfile(profile) {
  Reset(false);
}

void ScriptedBoard::Reset(bool announce) {
  const size_t pins = mProfile.mPins.size();
  // The levels on the pins are the outside world's; a reset does not touch
  // them.
  mPinStates.resize(pins, PinState{kFirmataModeInput, 0, false, false, false});
  for (PinState& s : mPinStates) {
    s.mMode = kFirmataModeInput;
    s.mValue = 0;
    s.mMasked = false;
  }
  mAnalogValues.assign(static_cast<size_t>(mProfile.mAnalogChannelCount), 0);
  mReportAnalog.assign(static_cast<size_t>(mProfile.mAnalogChannelCount), false);
  mReportDigital.assign(static_cast<size_t>(mProfile.mDigitalPortCount), false);
  mLastPortSent.assign(static_cast<size_t>(mProfile.mDigitalPortCount), 0);
  mSamplingInterval = kDefaultSamplingInterval;
  for (size_t pin = 0; pin < pins; ++pin) {
    const int p = static_cast<int>(pin);
    if (Supports(p, kFirmataModeAnalog)) {
      mPinStates[pin].mMode = kFirmataModeAnalog;
    } else if (Supports(p, kFirmataModeOutput)) {
      mPinStates[pin].mMode = kFirmataModeOutput;
    }
  }
  if (announce) {
    Queue({kReportVersion, mProfile.mProtocolMajor, mProfile.mProtocolMinor});
    Queue(FirmwareReport());
  }
}

size_t ScriptedBoard::OnBytesFromHost(const uint8_t* bytes, size_t count) {
  size_t accepted = count;
  if (mShortWriteIn > 0 && --mShortWriteIn == 0) accepted = std::min(count, mShortWriteAccepted);
  mInput.insert(mInput.end(), bytes, bytes + accepted);
  mReceived.insert(mReceived.end(), bytes, bytes + accepted);
  return accepted;
}

bool ScriptedBoard::Service(hostrt::Host& host, uint16_t port) {
  ++mRound;
  bool busy = !mInput.empty();
  ProcessInput();
  std::vector<uint8_t> due;
  while (!mOutput.empty() && mOutput.front().mDueRound <= mRound) {
    due.insert(due.end(), mOutput.front().mBytes.begin(), mOutput.front().mBytes.end());
    mOutput.pop_front();
  }
  size_t at = 0;
  while (at < due.size()) {
    size_t size = due.size() - at;
    if (!mChunkSizes.empty()) {
      size = std::max<size_t>(1, mChunkSizes[mNextChunk % mChunkSizes.size()]);
      ++mNextChunk;
      size = std::min(size, due.size() - at);
    }
    host.DeliverSerial(port, due.data() + at, size);
    at += size;
    busy = true;
  }
  return busy || !mOutput.empty();
}

std::vector<uint8_t> ScriptedBoard::TakeOutput() {
  ProcessInput();
  std::vector<uint8_t> out;
  for (const Pending& p : mOutput) out.insert(out.end(), p.mBytes.begin(), p.mBytes.end());
  mOutput.clear();
  return out;
}

void ScriptedBoard::ProcessInput() {
  std::vector<uint8_t> input;
  input.swap(mInput);
  for (uint8_t b : input) {
    const bool inSysex = !mFrame.empty() && mFrame[0] == kStartSysex;
    if (inSysex) {
      // StandardFirmata keeps every byte up to END_SYSEX as sysex data.
      mFrame.push_back(b);
      if (b == kEndSysex) {
        mMessages.push_back(mFrame);
        HandleSysex(mFrame);
        mFrame.clear();
      }
      continue;
    }
    if ((b & 0x80) != 0) {
      mFrame.assign(1, b);  // a command byte abandons an unfinished message
    } else if (mFrame.empty()) {
      continue;  // a data byte outside any message
    } else {
      mFrame.push_back(b);
    }
    if (mFrame[0] != kStartSysex && mFrame.size() == MessageLength(mFrame[0])) {
      mMessages.push_back(mFrame);
      HandleMessage(mFrame);
      mFrame.clear();
    }
  }
}

void ScriptedBoard::HandleMessage(const std::vector<uint8_t>& m) {
  const uint8_t cmd = m[0];
  const int low = cmd & kCommandLowMask;
  switch (cmd & kCommandTypeMask) {
    case kDigitalMessage: {
      const int bits = m[1] | (m[2] << 7);
      for (int i = 0; i < 8; ++i) {
        const int pin = low * 8 + i;
        if (!PinExists(pin)) break;
        PinState& s = mPinStates[static_cast<size_t>(pin)];
        const int bit = (bits >> i) & 1;
        // Outputs take the bit and drive it. An INPUT pin takes it too as its
        // pin state, and a 1 switches its pull-up on, which raises the pin
        // unless something outside holds it; a 0 only clears the state, the
        // pull-up stays on until a mode is set.
        if (s.mMode == kFirmataModeOutput) {
          s.mValue = bit;
          if (!s.mDriven) s.mLevel = bit != 0;
        } else if (s.mMode == kFirmataModeInput) {
          if (bit != 0 && s.mValue != 1 && !s.mDriven) s.mLevel = true;
          s.mValue = bit;
        }
      }
      // An input the pull-up raised is reported like any other change.
      if (DigitalReporting(low)) SendPort(low, false);
      return;
    }
    case kAnalogMessage: {
      if (!PinExists(low)) return;
      PinState& s = mPinStates[static_cast<size_t>(low)];
      if (s.mMode == kFirmataModePwm || s.mMode == kFirmataModeServo) s.mValue = m[1] | (m[2] << 7);
      return;
    }
    case kReportAnalog:
      if (low < mProfile.mAnalogChannelCount) mReportAnalog[static_cast<size_t>(low)] = m[1] != 0;
      return;
    case kReportDigital:
      if (low < mProfile.mDigitalPortCount) {
        mReportDigital[static_cast<size_t>(low)] = m[1] != 0;
        // From 2.4 on StandardFirmata sends the port at once when its
        // reporting goes on; 2.3 waits for its levels to change.
        if (m[1] != 0) SendPort(low, mProfile.mSendsPortOnReportSwitch);
      }
      return;
    default:
      break;
  }
  if (cmd == kSetPinMode) {
    SetMode(m[1], m[2]);
  } else if (cmd == kReportVersion) {
    Queue({kReportVersion, mProfile.mProtocolMajor, mProfile.mProtocolMinor});
  } else if (cmd == kSystemReset) {
    Reset(false);
  }
}

void ScriptedBoard::HandleSysex(const std::vector<uint8_t>& m) {
  if (m.size() < 3) return;
  const uint8_t command = m[1];
  const size_t argc = m.size() - kSysexFramingLength;  // bytes between the command and END_SYSEX
  const uint8_t* argv = m.data() + 2;
  switch (command) {
    case kReportFirmware:
      Reply(command, FirmwareReport());
      return;
    case kCapabilityQuery: {
      std::vector<uint8_t> r{kStartSysex, kCapabilityResponse};
      for (const auto& caps : mProfile.mPins) {
        for (const PinCapability& c : caps) {
          r.push_back(c.mMode);
          r.push_back(c.mResolution);
        }
        r.push_back(kCapabilityPinEnd);
      }
      r.push_back(kEndSysex);
      Reply(command, r);
      return;
    }
    case kAnalogMappingQuery: {
      std::vector<uint8_t> r{kStartSysex, kAnalogMappingResponse};
      r.insert(r.end(), mProfile.mAnalogChannels.begin(), mProfile.mAnalogChannels.end());
      r.push_back(kEndSysex);
      Reply(command, r);
      return;
    }
    case kPinStateQuery: {
      if (argc < 1) return;
      const int pin = argv[0];
      std::vector<uint8_t> r{kStartSysex, kPinStateResponse, static_cast<uint8_t>(pin)};
      // A pin the board does not have is answered with no mode and no state.
      if (PinExists(pin)) {
        const PinState& s = mPinStates[static_cast<size_t>(pin)];
        r.push_back(static_cast<uint8_t>(s.mMode));
        r.push_back(Low7(s.mValue));
        if ((s.mValue & 0xFF80) != 0) r.push_back(High7(s.mValue));
        if ((s.mValue & 0xC000) != 0) r.push_back(High7(s.mValue >> kDataBits));
      }
      r.push_back(kEndSysex);
      Reply(command, r);
      return;
    }
    case kExtendedAnalog: {
      if (argc < 2) return;
      const int pin = argv[0];
      int value = argv[1];
      if (argc > 2) value |= argv[2] << 7;
      if (argc > 3) value |= argv[3] << 14;
      if (!PinExists(pin)) return;
      PinState& s = mPinStates[static_cast<size_t>(pin)];
      if (s.mMode == kFirmataModePwm || s.mMode == kFirmataModeServo) s.mValue = value;
      return;
    }
    case kSamplingInterval:
      if (argc >= 2) mSamplingInterval = argv[0] | (argv[1] << 7);
      return;
    default:
      return;
  }
}

void ScriptedBoard::Queue(std::vector<uint8_t> bytes) {
  if (!mGarbage.empty()) {
    bytes.insert(bytes.begin(), mGarbage.begin(), mGarbage.end());
    mGarbage.clear();
  }
  mOutput.push_back(Pending{std::move(bytes), mRound + mDelayRounds});
}

void ScriptedBoard::Reply(uint8_t queryCommand, std::vector<uint8_t> bytes) {
  for (auto& drop : mDrops) {
    if (drop.first == queryCommand && drop.second > 0) {
      --drop.second;
      return;
    }
  }
  Queue(std::move(bytes));
}

bool ScriptedBoard::PinExists(int pin) const {
  return pin >= 0 && static_cast<size_t>(pin) < mProfile.mPins.size();
}

bool ScriptedBoard::Supports(int pin, int mode) const {
  if (!PinExists(pin)) return false;
  for (const PinCapability& c : mProfile.mPins[static_cast<size_t>(pin)]) {
    if (c.mMode == mode) return true;
  }
  return false;
}

void ScriptedBoard::SetMode(int pin, int mode) {
  if (!PinExists(pin)) {
    ++mAbsentPinModes;
    return;
  }
  // Firmware 2.3 and 2.4 know these modes; for any other that the profile
  // does not list either it answers with a string and leaves the pin as it
  // was, but out of its port's inputs (the mask it reports a port through
  // is set before the mode is looked at). A known mode the pin does not
  // list is ignored.
  const bool known = mode == kFirmataModeInput || mode == kFirmataModeOutput ||
                     mode == kFirmataModeAnalog || mode == kFirmataModePwm ||
                     mode == kFirmataModeServo || mode == kFirmataModeI2c;
  if (!known && !Supports(pin, mode)) {
    std::vector<uint8_t> r{kStartSysex, kStringData};
    for (const char ch : std::string("Unknown pin mode")) {
      r.push_back(Low7(static_cast<unsigned char>(ch)));
      r.push_back(High7(static_cast<unsigned char>(ch)));
    }
    r.push_back(kEndSysex);
    Queue(r);
    mPinStates[static_cast<size_t>(pin)].mMasked = true;
    if (DigitalReporting(pin / 8)) SendPort(pin / 8, false);
    return;
  }
  if (!Supports(pin, mode)) return;
  PinState& s = mPinStates[static_cast<size_t>(pin)];
  const int channel = mProfile.mAnalogChannels[static_cast<size_t>(pin)];
  // Setting an analog pin's mode switches its channel's reporting on for
  // ANALOG and off for anything else, as StandardFirmata does.
  if (channel != kAnalogNotMapped && channel < mProfile.mAnalogChannelCount) {
    mReportAnalog[static_cast<size_t>(channel)] = mode == kFirmataModeAnalog;
  }
  s.mMode = mode;
  s.mMasked = false;
  s.mValue = mode == kFirmataModePullup ? 1 : 0;  // the pull-up holds the pin high
  // An output is driven low at once; the pull-up raises a free pin. A pin
  // turned input keeps the level it had, as a floating pin does.
  if (!s.mDriven && mode == kFirmataModeOutput) s.mLevel = false;
  if (!s.mDriven && mode == kFirmataModePullup) s.mLevel = true;
  // The firmware looks at its reported ports on every pass and sends the
  // ones whose inputs changed, a change of which pins are inputs included.
  const int port = pin / 8;
  if (DigitalReporting(port)) SendPort(port, false);
}

int ScriptedBoard::ReadPort(int port) const {
  int bits = 0;
  for (int i = 0; i < 8; ++i) {
    const int pin = port * 8 + i;
    if (!PinExists(pin)) break;
    const PinState& s = mPinStates[static_cast<size_t>(pin)];
    if ((s.mMode == kFirmataModeInput || s.mMode == kFirmataModePullup) && !s.mMasked && s.mLevel)
      bits |= 1 << i;
  }
  return bits;
}

void ScriptedBoard::SendPort(int port, bool force) {
  const int bits = ReadPort(port);
  if (!force && bits == mLastPortSent[static_cast<size_t>(port)]) return;
  mLastPortSent[static_cast<size_t>(port)] = bits;
  Queue({static_cast<uint8_t>(kDigitalMessage | port), Low7(bits), High7(bits)});
}

std::vector<uint8_t> ScriptedBoard::FirmwareReport() const {
  std::vector<uint8_t> r{kStartSysex, kReportFirmware, mProfile.mFirmwareMajor,
                         mProfile.mFirmwareMinor};
  for (const char ch : mProfile.mFirmwareName) {
    r.push_back(Low7(static_cast<unsigned char>(ch)));
    r.push_back(High7(static_cast<unsigned char>(ch)));
  }
  r.push_back(kEndSysex);
  return r;
}

void ScriptedBoard::SetDigitalInput(int pin, bool level) {
  if (!PinExists(pin)) return;
  mPinStates[static_cast<size_t>(pin)].mLevel = level;
  mPinStates[static_cast<size_t>(pin)].mDriven = true;
  const int port = pin / 8;
  if (DigitalReporting(port)) SendPort(port, false);
}

void ScriptedBoard::SetAnalogInput(int channel, int value) {
  if (channel < 0 || channel >= mProfile.mAnalogChannelCount) return;
  mAnalogValues[static_cast<size_t>(channel)] = value & 0x3FFF;
}

void ScriptedBoard::SampleAnalogInputs() {
  for (size_t pin = 0; pin < mProfile.mAnalogChannels.size(); ++pin) {
    const int channel = mProfile.mAnalogChannels[pin];
    if (channel == kAnalogNotMapped || channel >= mProfile.mAnalogChannelCount) continue;
    if (!mReportAnalog[static_cast<size_t>(channel)] ||
        mPinStates[pin].mMode != kFirmataModeAnalog) {
      continue;
    }
    const int v = mAnalogValues[static_cast<size_t>(channel)];
    // The analog message names channels 0 to 15 only.
    if (channel < 16) Queue({static_cast<uint8_t>(kAnalogMessage | channel), Low7(v), High7(v)});
  }
}

void ScriptedBoard::SendRaw(const std::vector<uint8_t>& bytes) {
  Queue(bytes);
}

int ScriptedBoard::PinMode(int pin) const {
  return PinExists(pin) ? mPinStates[static_cast<size_t>(pin)].mMode : -1;
}

int ScriptedBoard::PinValue(int pin) const {
  if (!PinExists(pin)) return 0;
  const PinState& s = mPinStates[static_cast<size_t>(pin)];
  if (s.mMode == kFirmataModeInput || s.mMode == kFirmataModePullup) return s.mLevel ? 1 : 0;
  if (s.mMode == kFirmataModeAnalog) {
    const int channel = mProfile.mAnalogChannels[static_cast<size_t>(pin)];
    return channel < mProfile.mAnalogChannelCount ? mAnalogValues[static_cast<size_t>(channel)] : 0;
  }
  return s.mValue;
}

bool ScriptedBoard::AnalogReporting(int channel) const {
  return channel >= 0 && channel < mProfile.mAnalogChannelCount &&
         mReportAnalog[static_cast<size_t>(channel)];
}

bool ScriptedBoard::DigitalReporting(int port) const {
  return port >= 0 && port < mProfile.mDigitalPortCount &&
         mReportDigital[static_cast<size_t>(port)];
}

int ScriptedBoard::SamplingInterval() const {
  return mSamplingInterval;
}

void ScriptedBoard::ClearReceived() {
  mReceived.clear();
  mMessages.clear();
}

void ScriptedBoard::SetChunkSizes(const std::vector<size_t>& sizes) {
  mChunkSizes = sizes;
  mNextChunk = 0;
}

void ScriptedBoard::DropReplies(uint8_t queryCommand, int count) {
  mDrops.emplace_back(queryCommand, count);
}

void ScriptedBoard::DelayReplies(int rounds) {
  mDelayRounds = std::max(0, rounds);
}

void ScriptedBoard::InsertGarbage(const std::vector<uint8_t>& bytes) {
  mGarbage.insert(mGarbage.end(), bytes.begin(), bytes.end());
}

void ScriptedBoard::ShortWrite(int nth, size_t accepted) {
  mShortWriteIn = nth;
  mShortWriteAccepted = accepted;
}

}  // namespace orvsim
