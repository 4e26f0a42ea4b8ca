// What the emulated board's pins do, as a client's writes left them: a
// level, or pulses (a timer's PWM, a servo's). Looked at every
// kPinLookInterval of the board's time; a pin is told only when it changes.
// Shared by sim: ports (the run's board notes) and `pinwright board` (its log).
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_PIN_WATCH_H
#define PINWRIGHT_TOOLS_PINWRIGHT_PIN_WATCH_H

#include <stdint.h>

#include <string>
#include <vector>

#include "boards/avr/avr_board.h"
#include "tools/pinwright/link.h"

namespace pwtool {

// Often enough to see a level a host set, too seldom to follow a servo's pulses.
constexpr pwavr::SimTime kPinLookInterval = 100 * pwavr::kSimMillisecond;

class PinWatch {
 public:
  // Every pin starts low; only a change is an event.
  explicit PinWatch(const pwavr::AvrBoard& board);
  // The pins that changed since the last look, when kPinLookInterval has
  // passed since it (else nothing). Clears the board's pin edges.
  std::vector<BoardPinEvent> Look(pwavr::AvrBoard& board);
  // The same, once the sketch has spoken since the board last started (a
  // reset, the bootloader): the blinks of the bootloader and of the
  // sketch's own start are theirs, not what a client wrote. Looks at the
  // board's wire record, so it is called before that is cleared.
  std::vector<BoardPinEvent> LookAfterStart(pwavr::AvrBoard& board);

 private:
  uint64_t mResetsSeen = 0;
  bool mSketchSpoke = false;
  std::vector<std::string> mStates;   // as last told
  std::vector<std::string> mPending;  // seen by one look, not yet told
  pwavr::SimTime mLastLook = 0;
  pwavr::SimTime mNextLook = 0;
};

// The board log's line of an event: "pin 3: HIGH", "pin 5: pulsing, duty
// 50 % at 490 Hz, pulses of 1020 us".
std::string PinLogText(const BoardPinEvent& event);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_PIN_WATCH_H
