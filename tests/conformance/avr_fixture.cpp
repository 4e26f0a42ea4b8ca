#include "avr_fixture.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "firmata/decoder.h"
#include "firmata/protocol.h"

using pwavr::AvrBoard;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;
using pwavr::WireByte;

namespace {

std::map<AvrBoardModel, std::unique_ptr<AvrBoard>>& Boards() {
  static std::map<AvrBoardModel, std::unique_ptr<AvrBoard>> boards;
  return boards;
}

// Pins a test drove, per model: put back low before the board is reused.
std::map<AvrBoardModel, std::set<int>>& DrivenPins() {
  static std::map<AvrBoardModel, std::set<int>> pins;
  return pins;
}

std::map<AvrBoardModel, Bytes>& Startups() {
  static std::map<AvrBoardModel, Bytes> bytes;
  return bytes;
}

// Whether the bytes a test sent leave the board in a state SYSTEM_RESET does
// not undo: the servo library keeps the timer an attached servo took (on the
// Uno, PWM on 9 and 10 stands still), and a mode for a pin the board does not
// have writes past the firmware's pin tables. Only a power cycle clears them.
bool LeftStateOnlyAPowerCycleClears(const AvrBoard& board) {
  const std::vector<WireByte>& sent = board.ToBoard();
  for (size_t i = 0; i + 2 < sent.size(); ++i) {
    if (sent[i].mByte != firmata::kSetPinMode) continue;
    const int pin = sent[i + 1].mByte;
    if (sent[i + 2].mByte == kFirmataModeServo || pin >= board.DigitalPinCount()) return true;
  }
  return false;
}

// More than two of the firmware's analog sampling intervals (19 ms): a board
// silent for this long has its reporting off.
constexpr pwavr::SimTime kQuietTime = 50 * kSimMillisecond;

// Runs the board until it has been silent for kQuietTime: the bytes a test
// left in the firmware's receive ring are still worked through, and their
// answers sent, after the test's end. False when it keeps talking for a
// second.
bool FallsQuiet(AvrBoard* board) {
  const pwavr::SimTime start = board->Now();
  return board->RunUntil(
      [board, start] {
        const std::vector<WireByte>& sent = board->FromBoard();
        const pwavr::SimTime last =
            sent.empty() || sent.back().mTime < start ? start : sent.back().mTime;
        return board->Now() - last >= kQuietTime;
      },
      kSimSecond);
}

// Whether the board, just sent SYSTEM_RESET and silent since, is at rest: it answers a
// firmware query with its report alone and then says nothing. A reset
// swallowed by a sysex a test left open (the firmware stores every byte up
// to END_SYSEX) shows here.
bool AnswersAtRest(AvrBoard* board) {
  board->ClearWireRecord();
  board->Send({firmata::kStartSysex, firmata::kReportFirmware, firmata::kEndSysex});
  const auto answered = [board] {
    return !SysexMessages(board->FromBoard(), 0, firmata::kReportFirmware).empty();
  };
  if (!board->RunUntil(answered, 100 * kSimMillisecond)) return false;
  board->RunFor(kQuietTime);
  const std::vector<Bytes> reports = SysexMessages(board->FromBoard(), 0, firmata::kReportFirmware);
  return reports.size() == 1 && reports[0].size() == board->FromBoard().size();
}

// Power-cycles the board: a hardware reset, then its boot up to the
// start-up firmware report. False when the report does not come.
bool PowerCycle(AvrBoard* board) {
  const size_t mark = board->FromBoard().size();
  board->Reset();
  return board->RunUntil(
      [&] { return !SysexMessages(board->FromBoard(), mark, firmata::kReportFirmware).empty(); },
      4 * kSimSecond);
}

}  // namespace

// For a model that has not booted, the lookup inserts an empty entry, so the result is empty
// rather than an error. Map entries stay put, so the reference survives boots of other models.
const Bytes& StartupBytes(AvrBoardModel model) {
  return Startups()[model];
}

std::vector<TimedSysex> TimedSysexMessages(const std::vector<WireByte>& wire, size_t from,
                                           uint8_t command) {
  std::vector<TimedSysex> found;
  // Framed as the plug-in frames them.
  auto framer = std::make_unique<firmata::MessageFramer>();
  for (size_t i = from; i < wire.size(); ++i) {
    if (!firmata::FrameNextByte(*framer, wire[i].mByte)) continue;
    const uint8_t* m = framer->mBuffer;
    const int32_t n = framer->mReceivedLength;
    if (firmata::IsWholeSysex(m, n) && n >= firmata::kSysexFramingLength &&
        m[firmata::kSysexCommandIndex] == command) {
      found.push_back({Bytes(m, m + n), wire[i].mTime});
    }
  }
  return found;
}

std::vector<Bytes> SysexMessages(const std::vector<WireByte>& wire, size_t from, uint8_t command) {
  std::vector<Bytes> found;
  for (TimedSysex& message : TimedSysexMessages(wire, from, command)) {
    found.push_back(std::move(message.mBytes));
  }
  return found;
}

bool WireContains(const std::vector<WireByte>& wire, size_t from, const Bytes& needle,
                  size_t* end) {
  // An empty needle matches at once and leaves *end untouched.
  if (needle.empty()) return true;
  for (size_t i = from; i + needle.size() <= wire.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && wire[i + k].mByte == needle[k]) ++k;
    if (k == needle.size()) {
      // `from` is a copy, so a caller may pass the same variable for both and chain searches to
      // check order.
      if (end != nullptr) *end = i + k;
      return true;
    }
  }
  return false;
}

bool PinCapabilities::Present(int pin) const {
  return pin >= 0 && static_cast<size_t>(pin) < mPins.size() &&
         !mPins[static_cast<size_t>(pin)].empty();
}

int PinCapabilities::Resolution(int pin, int mode) const {
  if (!Present(pin)) return -1;
  for (const auto& entry : mPins[static_cast<size_t>(pin)])
    if (entry.first == mode) return entry.second;
  return -1;
}

PinCapabilities DecodeCapabilities(const Bytes& response) {
  PinCapabilities caps;
  std::vector<std::pair<int, int>> pin;
  firmata::CapabilityReader reader;
  if (!firmata::StartCapabilityResponse(response.data(), static_cast<int32_t>(response.size()),
                                        reader)) {
    return caps;
  }
  firmata::CapabilityEntry entry;
  while (firmata::ReadCapabilityEntry(reader, entry)) {
    if (entry.mItem == firmata::CapabilityItem::kPinEnd) {
      caps.mPins.push_back(pin);
      pin.clear();
    } else if (entry.mItem == firmata::CapabilityItem::kMode && entry.mMode < kFirmataModeCount) {
      pin.emplace_back(entry.mMode, entry.mResolution);
    }
  }
  return caps;
}

AvrBoard* SharedBoard(AvrBoardModel model) {
  auto& slot = Boards()[model];
  if (!slot) {
    std::string error;
    slot = AvrBoard::Create(model, &error);
    if (!slot) {
      ADD_FAILURE() << error;
      Boards().erase(model);
      return nullptr;
    }
    // StandardFirmata blinks its version on pin 13 before it talks; the boot
    // is over with its start-up firmware report.
    AvrBoard* board = slot.get();
    const bool booted = board->RunUntil(
        [board] { return !SysexMessages(board->FromBoard(), 0, firmata::kReportFirmware).empty(); },
        4 * kSimSecond);
    if (!booted) {
      ADD_FAILURE() << "the " << pwavr::AvrBoardModelName(model)
                    << " image sent no firmware report within 4 s of reset";
      Boards().erase(model);
      return nullptr;
    }
    Bytes& startup = Startups()[model];
    for (const WireByte& b : board->FromBoard()) startup.push_back(b.mByte);
    board->ClearWireRecord();
    return board;
  }
  AvrBoard* board = slot.get();
  board->AttachToHost(nullptr, 0);
  for (int pin : DrivenPins()[model]) board->DriveDigitalInput(pin, false);
  DrivenPins()[model].clear();
  for (int channel = 0; channel < board->AnalogChannelCount(); ++channel)
    board->SetAnalogInput(channel, 0);
  board->DropQueuedInput();
  // The last test may have left what no later test may find (tests pass in
  // any order): what SYSTEM_RESET does not undo, or a board the reset did
  // not reach.
  bool powerCycle = LeftStateOnlyAPowerCycleClears(*board);
  if (!powerCycle) {
    board->Send({firmata::kSystemReset});  // not a reboot, the firmware stays up
    powerCycle = !FallsQuiet(board) || !AnswersAtRest(board);
  }
  if (powerCycle && !PowerCycle(board)) {
    ADD_FAILURE() << "the " << pwavr::AvrBoardModelName(model)
                  << " image sent no firmware report within 4 s of a power cycle";
    Boards().erase(model);
    return nullptr;
  }
  board->ClearWireRecord();
  board->ClearPinEdges();
  return board;
}

void AvrPluginTest::TearDown() {
  // The board outlives this test's host.
  if (mBoard != nullptr) mBoard->AttachToHost(nullptr, 0);
  if (mHost && mBoardPort != 0) mHost->DetachEndpoint(mBoardPort);
  // Last, because the detach above still needs mHost.
  PluginTest::TearDown();
}

AvrBoard* AvrPluginTest::AttachBoard(AvrBoardModel model, uint16_t port) {
  mBoard = SharedBoard(model);
  if (mBoard == nullptr) return nullptr;
  host().AttachEndpoint(port, mBoard);
  mBoardPort = port;
  mBoard->AttachToHost(&host(), port);
  return mBoard;
}

bool AvrPluginTest::RunUntilStatus(orvsim::Actor* actor, const std::string& status,
                                   pwavr::SimTime timeout) {
  return mBoard->RunUntil([&] { return actor->OutputText(2) == status; }, timeout);
}

bool AvrPluginTest::RunGenSpec(orvsim::Actor* actor) {
  actor->Trigger(8);
  const bool ended = mBoard->RunUntil(
      [&] {
        const std::string s = actor->OutputText(2);
        return s == "ready" || s == "error: not enough pins";
      },
      5 * kSimSecond);
  if (!ended) {
    ADD_FAILURE() << "status stuck at \"" << actor->OutputText(2) << "\"";
    return false;
  }
  // The modes the generator sent are still on their way to the UART.
  EXPECT_TRUE(mBoard->RunUntil([&] { return mBoard->QueuedInput() == 0; }, kSimSecond));
  return true;
}

Bytes AnalogMessage(int pin, int value) {
  const uint8_t p = static_cast<uint8_t>(pin);
  const uint8_t low = static_cast<uint8_t>(value & firmata::kDataMask);
  const uint8_t high = static_cast<uint8_t>(value >> firmata::kDataBits);
  if (pin < firmata::kAnalogMessagePinCount) {
    return {static_cast<uint8_t>(firmata::kAnalogMessage | p), low, high};
  }
  return {firmata::kStartSysex, firmata::kExtendedAnalog, p, low, high, firmata::kEndSysex};
}

std::vector<int> UnansweredPins(const std::vector<WireByte>& fromBoard, size_t from) {
  const std::vector<Bytes> caps = SysexMessages(fromBoard, from, firmata::kCapabilityResponse);
  if (caps.empty()) return {-1};
  const PinCapabilities decoded = DecodeCapabilities(caps.back());
  std::set<int> answered;
  // The bare F0 6E pin F7 is the answer for a pin the board does not have,
  // and no state.
  for (const Bytes& answer : SysexMessages(fromBoard, from, firmata::kPinStateResponse)) {
    firmata::PinState state;
    if (firmata::DecodePinStateResponse(answer.data(), static_cast<int32_t>(answer.size()),
                                        state)) {
      answered.insert(state.mPin);
    }
  }
  std::vector<int> missing;
  for (int pin = 0; pin < static_cast<int>(decoded.mPins.size()); ++pin) {
    if (decoded.Present(pin) && answered.count(pin) == 0) missing.push_back(pin);
  }
  return missing;
}

bool AvrPluginTest::RunUntilExchangeDone(size_t from, pwavr::SimTime timeout) {
  return mBoard->RunUntil([&] { return UnansweredPins(mBoard->FromBoard(), from).empty(); },
                          timeout);
}

orvsim::Actor* AvrPluginTest::ConnectActor(uint16_t port) {
  orvsim::Actor* actor = NewActor();
  if (actor == nullptr) {
    ADD_FAILURE() << "no actor";
    return nullptr;
  }
  actor->Activate(true);
  return Connect(actor, port) ? actor : nullptr;
}

bool AvrPluginTest::Connect(orvsim::Actor* actor, uint16_t port) {
  const size_t from = mBoard->FromBoard().size();
  actor->SetInput(1, port);
  if (!RunUntilStatus(actor, "connected")) {
    ADD_FAILURE() << "status \"" << actor->OutputText(2) << "\" instead of \"connected\"";
    return false;
  }
  if (RunUntilExchangeDone(from, kSimSecond)) return true;
  const std::vector<int> missing = UnansweredPins(mBoard->FromBoard(), from);
  std::string what = "no capability response";
  if (missing != std::vector<int>{-1}) {
    what = "no state answer for pin(s)";
    for (int pin : missing) what += " " + std::to_string(pin);
  }
  ADD_FAILURE() << "the " << pwavr::AvrBoardModelName(mBoard->Model())
                << " left the connection's exchange unfinished: " << what;
  return false;
}

void AvrPluginTest::DriveInput(int pin, bool high) {
  DrivenPins()[mBoard->Model()].insert(pin);
  mBoard->DriveDigitalInput(pin, high);
}

std::vector<double> AvrPluginTest::MeasureDuties(const std::vector<int>& pins,
                                                 pwavr::SimTime settle) {
  mBoard->RunFor(settle);
  const pwavr::SimTime from = mBoard->Now();
  mBoard->RunFor(20 * kSimMillisecond);
  std::vector<double> duties;
  for (int pin : pins) duties.push_back(mBoard->MeasurePin(pin, from, mBoard->Now()).mDutyCycle);
  return duties;
}

double AvrPluginTest::MeasureDuty(int pin, pwavr::SimTime settle) {
  return MeasureDuties({pin}, settle).front();
}
