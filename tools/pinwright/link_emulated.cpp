// The emulated board as a link: the real StandardFirmata image in simulated
// time, as fast as the emulator runs.
#include <stdio.h>

#include "boards/avr/avr_board.h"
#include "tools/pinwright/bench_inputs.h"
#include "tools/pinwright/link.h"

namespace pwtool {
namespace {

using pwavr::AvrBoard;
using pwavr::AvrBoardModel;

// How often the pins are looked at for TakeBoardEvents: often enough to see
// a level a host set, too seldom to follow a servo's pulses.
constexpr pwavr::SimTime kPinLookInterval = 100 * pwavr::kSimMillisecond;

// What tells one state of a pin from another: what its text shows, or a
// pulse 8 us longer or shorter (a servo's turn changes its pulse, hardly
// its duty).
std::string StateKey(const BoardPinEvent& event) {
  char width[24];
  const int n = snprintf(width, sizeof width, " %.0f",
                         event.mPulsing ? event.mDuty * event.mPeriodUs / 8.0 : 0.0);
  return BoardPinEventText(event) + (n > 0 && static_cast<size_t>(n) < sizeof width ? width : "");
}

class EmulatedLink final : public Link {
 public:
  explicit EmulatedLink(std::unique_ptr<AvrBoard> board) : mBoard(std::move(board)) {
    ApplyBenchInputs(*mBoard);
    // Every pin starts low; only a change is an event.
    for (int pin = 0; pin < mBoard->DigitalPinCount(); ++pin) {
      BoardPinEvent low;
      low.mPin = pin;
      mStates.push_back(StateKey(low));
    }
  }
  ~EmulatedLink() override { Detach(); }

  void Attach(hostrt::Host& host, uint16_t port, BoardTap tap) override {
    Detach();
    mHost = &host;
    mPort = port;
    mTap = std::move(tap);
    host.AttachEndpoint(port, mBoard.get());
    mBoard->AttachToHost(&host, port);
  }

  void Detach() override {
    if (mHost != nullptr) {
      mBoard->AttachToHost(nullptr, 0);
      mHost->DetachEndpoint(mPort);
    }
    mHost = nullptr;
  }

  RunResult RunUntil(const std::function<bool()>& done, double seconds) override {
    // The tap must have seen every byte the plug-in has before `done` looks.
    auto check = [&]() {
      TapNewBytes();
      LookAtPins();
      return done();
    };
    const pwavr::SimTime span = static_cast<pwavr::SimTime>(seconds * 1e9);
    const bool held = mBoard->RunUntil(check, span);
    TapNewBytes();
    if (held) return RunResult::kDone;
    return mBoard->Crashed() ? RunResult::kFailed : RunResult::kTimedOut;
  }

  double Now() const override { return static_cast<double>(mBoard->Now()) / 1e9; }
  bool Simulated() const override { return true; }
  pwserial::LinkStatus Status() const override {
    pwserial::LinkStatus s;
    if (mBoard->Crashed()) {
      s.mError = pwserial::LinkError::kClosed;
      s.mText = std::string("the emulated ") + pwavr::AvrBoardModelName(mBoard->Model()) +
                " stopped (its firmware crashed)";
    }
    return s;
  }
  std::string Describe() const override {
    return std::string("sim:") + pwavr::AvrBoardModelName(mBoard->Model());
  }

  std::vector<BoardPinEvent> TakeBoardEvents() override {
    std::vector<BoardPinEvent> events;
    events.swap(mEvents);
    return events;
  }

 private:
  void LookAtPins() {
    const pwavr::SimTime now = mBoard->Now();
    if (now < mNextLook) return;
    // Pins 0 and 1 carry the serial link.
    for (int pin = 2; pin < mBoard->DigitalPinCount(); ++pin) {
      const pwavr::PinWaveform wave = mBoard->MeasurePin(pin, mLastLook, now);
      BoardPinEvent event;
      event.mPin = pin;
      if (wave.mFromTimer || wave.mRisingEdges >= 2) {
        event.mPulsing = true;
        event.mDuty = wave.mDutyCycle;
        event.mPeriodUs = wave.mPeriodUs;
      } else {
        event.mHigh = mBoard->DigitalLevel(pin);
      }
      const std::string state = StateKey(event);
      std::string& last = mStates[static_cast<size_t>(pin)];
      if (state == last) continue;
      last = state;
      mEvents.push_back(event);
    }
    mBoard->ClearPinEdges();
    mLastLook = now;
    mNextLook = now + kPinLookInterval;
  }

  void TapNewBytes() {
    const std::vector<pwavr::WireByte>& from = mBoard->FromBoard();
    if (mTap && !from.empty()) {
      std::vector<uint8_t> bytes;
      bytes.reserve(from.size());
      for (const pwavr::WireByte& w : from) bytes.push_back(w.mByte);
      mTap(bytes.data(), bytes.size());
    }
    mBoard->ClearWireRecord();
  }

  std::unique_ptr<AvrBoard> mBoard;
  hostrt::Host* mHost = nullptr;
  uint16_t mPort = 0;
  BoardTap mTap;
  std::vector<std::string> mStates;  // as last reported
  std::vector<BoardPinEvent> mEvents;
  pwavr::SimTime mLastLook = 0;
  pwavr::SimTime mNextLook = 0;
};

const uint32_t sBenchMillivolts[] = {2500, 1000, 4000, 500, 3000, 5000};

}  // namespace

void ApplyBenchInputs(pwavr::AvrBoard& board) {
  for (size_t c = 0; c < sizeof sBenchMillivolts / sizeof sBenchMillivolts[0]; ++c) {
    board.SetAnalogInput(static_cast<int>(c), sBenchMillivolts[c]);
  }
}

bool HaveEmulatedBoard() {
  return true;
}

std::unique_ptr<Link> OpenEmulatedLink(const std::string& model,
                                       const pwcatalogue::ImageFolders& images,
                                       std::string* error) {
  AvrBoardModel m = AvrBoardModel::kUno;
  if (!AvrBoardModelFromName(model, &m)) {
    if (error != nullptr) *error = UnknownBoardText(model);
    return nullptr;
  }
  pwavr::AvrBoardSetup setup;
  setup.mImages = images;
  std::unique_ptr<AvrBoard> board = AvrBoard::CreateWithSetup(m, setup, error);
  if (!board) return nullptr;
  return std::make_unique<EmulatedLink>(std::move(board));
}

std::unique_ptr<Link> OpenEmulatedLinkOnBoard(std::unique_ptr<AvrBoard> board) {
  return std::make_unique<EmulatedLink>(std::move(board));
}

}  // namespace pwtool
