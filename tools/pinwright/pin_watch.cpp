#include "tools/pinwright/pin_watch.h"

#include <stdio.h>

namespace pwtool {
namespace {

// What tells one state of a pin from another: what its text shows, or a
// pulse 8 us longer or shorter (a servo's turn changes its pulse, hardly
// its duty).
std::string StateKey(const BoardPinEvent& event) {
  char width[24];
  const int n = snprintf(width, sizeof width, " %.0f",
                         event.mPulsing ? event.mDuty * event.mPeriodUs / 8.0 : 0.0);
  return BoardPinEventText(event) + (n > 0 && static_cast<size_t>(n) < sizeof width ? width : "");
}

}  // namespace

PinWatch::PinWatch(const pwavr::AvrBoard& board) : mResetsSeen(board.ResetCount()) {
  for (int pin = 0; pin < board.DigitalPinCount(); ++pin) {
    BoardPinEvent low;
    low.mPin = pin;
    mStates.push_back(StateKey(low));
  }
  mPending.resize(mStates.size());
}

std::vector<BoardPinEvent> PinWatch::Look(pwavr::AvrBoard& board) {
  std::vector<BoardPinEvent> events;
  const pwavr::SimTime now = board.Now();
  if (now < mNextLook) return events;
  // Pins 0 and 1 carry the serial link.
  for (int pin = 2; pin < board.DigitalPinCount(); ++pin) {
    const pwavr::PinWaveform wave = board.MeasurePin(pin, mLastLook, now);
    BoardPinEvent event;
    event.mPin = pin;
    if (wave.mFromTimer || wave.mRisingEdges >= 2) {
      event.mPulsing = true;
      event.mDuty = wave.mDutyCycle;
      event.mPeriodUs = wave.mPeriodUs;
    } else {
      event.mHigh = board.DigitalLevel(pin);
    }
    const std::string state = StateKey(event);
    std::string& last = mStates[static_cast<size_t>(pin)];
    std::string& pending = mPending[static_cast<size_t>(pin)];
    if (state == last) {
      pending.clear();
      continue;
    }
    // Pulses the sketch makes itself (a servo's) are measured over the
    // look: one that spans a change, or the start, averages the two into a
    // pulse the pin never made. Such a state is told once a second look
    // finds it too. A timer's PWM is read from its registers, a level as
    // it is: both are told at once.
    if (event.mPulsing && !wave.mFromTimer && state != pending) {
      pending = state;
      continue;
    }
    pending.clear();
    last = state;
    events.push_back(event);
  }
  board.ClearPinEdges();
  mLastLook = now;
  mNextLook = now + kPinLookInterval;
  return events;
}

std::vector<BoardPinEvent> PinWatch::LookAfterStart(pwavr::AvrBoard& board) {
  if (board.InBootSection() || board.ResetCount() != mResetsSeen) {
    mResetsSeen = board.ResetCount();
    mSketchSpoke = false;
  }
  if (!mSketchSpoke && !board.InBootSection() && !board.FromBoard().empty()) mSketchSpoke = true;
  if (mSketchSpoke) return Look(board);
  board.ClearPinEdges();
  return {};
}

std::string PinLogText(const BoardPinEvent& event) {
  // "board pin 3: HIGH" without its "board ": the log says whose it is.
  const std::string text = BoardPinEventText(event);
  const std::string shown = text.compare(0, 6, "board ") == 0 ? text.substr(6) : text;
  if (!event.mPulsing) return shown;
  char pulse[48];
  const int n = snprintf(pulse, sizeof pulse, ", pulses of %.0f us", event.mDuty * event.mPeriodUs);
  return n > 0 && static_cast<size_t>(n) < sizeof pulse ? shown + pulse : shown;
}

}  // namespace pwtool
