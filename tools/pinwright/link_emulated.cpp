// The emulated board as a link: the real StandardFirmata image in simulated
// time, as fast as the emulator runs until the link is paced to the wall
// clock.
#include <memory>

#include "boards/avr/avr_board.h"
#include "tools/pinwright/bench_inputs.h"
#include "tools/pinwright/link.h"
#include "tools/pinwright/pin_watch.h"
#include "tools/pinwright/wall_pace.h"

namespace pwtool {
namespace {

using pwavr::AvrBoard;
using pwavr::AvrBoardModel;

class EmulatedLink final : public Link {
 public:
  explicit EmulatedLink(std::unique_ptr<AvrBoard> board)
      : mBoard(std::move(board)), mPins(*mBoard) {
    ApplyBenchInputs(*mBoard);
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
    if (mPace) return RunPaced(check, span);
    const bool held = mBoard->RunUntil(check, span);
    TapNewBytes();
    if (held) return RunResult::kDone;
    return mBoard->Crashed() ? RunResult::kFailed : RunResult::kTimedOut;
  }

  void PaceToWallClock() override {
    if (!mPace) mPace = std::make_unique<WallPace>(mBoard->Now());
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
  // The board runs in steps no further than the wall clock; ahead of it,
  // the link sleeps a millisecond at a time, looking at `check` after each.
  RunResult RunPaced(const std::function<bool()>& check, pwavr::SimTime span) {
    const pwavr::SimTime end = mBoard->Now() + span;
    if (check()) return RunResult::kDone;
    for (;;) {
      const pwavr::SimTime now = mBoard->Now();
      if (now >= end) return RunResult::kTimedOut;
      pwavr::SimTime target = mPace->Target();
      if (mPace->DropLag(target, now) > 0) target = now;
      if (now + kPaceAhead > target) {
        pwserial::SleepMs(1);
        if (check()) return RunResult::kDone;
        continue;
      }
      // At least kPaceAhead, many cycles: a step is never too short for
      // the board's clock to move (the span's end may be passed by a step).
      const pwavr::SimTime step = target - now < kPaceMaxStep ? target - now : kPaceMaxStep;
      const bool held = mBoard->RunUntil(check, step);
      TapNewBytes();
      if (held) return RunResult::kDone;
      if (mBoard->Crashed()) return RunResult::kFailed;
    }
  }

  void LookAtPins() {
    for (const BoardPinEvent& event : mPins.Look(*mBoard)) mEvents.push_back(event);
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
  PinWatch mPins;
  std::vector<BoardPinEvent> mEvents;
  std::unique_ptr<WallPace> mPace;  // null: as fast as the emulator runs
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

}  // namespace pwtool
