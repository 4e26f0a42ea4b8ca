// The emulated board paced to the wall clock, as a real board runs: where
// its simulated time should be now, and what becomes of time it could not
// keep up with. `pinwright board` and the sim: ports of `run` pace alike.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_WALL_PACE_H
#define PINWRIGHT_TOOLS_PINWRIGHT_WALL_PACE_H

#include <stdint.h>

#include "boards/avr/avr_board.h"
#include "serial/transport.h"

namespace pwtool {

// The longest stretch the board runs without looking at its port: under a
// byte time at 115200 baud would be finer than needed; 2 ms keeps the round
// trip of a query well under what a host waits.
constexpr pwavr::SimTime kPaceMaxStep = 2 * pwavr::kSimMillisecond;
// Ahead of the wall clock by more than this, the board waits for it.
constexpr pwavr::SimTime kPaceAhead = pwavr::kSimMillisecond / 4;
// Behind by this much, the board gives up catching up.
constexpr pwavr::SimTime kPaceGiveUpLag = 250 * pwavr::kSimMillisecond;

class WallPace {
 public:
  // The board's time `boardNow` is the wall clock's now.
  explicit WallPace(pwavr::SimTime boardNow)
      : mWallStartUs(pwserial::MonotonicUs()), mSimStart(boardNow) {}

  // Where the board's time should be now.
  [[nodiscard]] pwavr::SimTime Target() const {
    const uint64_t wall = pwserial::MonotonicUs() - mWallStartUs;
    return mSimStart + static_cast<pwavr::SimTime>(wall) * pwavr::kSimMicrosecond - mDropped;
  }

  // Time the board could not keep up with (a loaded machine, a process
  // stopped by Ctrl-Z or SIGSTOP) is dropped, not run late in a burst: the
  // line would carry a board that lives in the past, and a stopped one
  // would race through what it missed. The gap dropped when the board, at
  // `boardNow`, was that far behind `target`; else 0.
  pwavr::SimTime DropLag(pwavr::SimTime target, pwavr::SimTime boardNow) {
    if (target <= boardNow + kPaceGiveUpLag) return 0;
    // The target comes back to the board, never past it: what was dropped
    // is at most the wall time gone by, so the target cannot go below 0.
    mDropped += target - boardNow;
    return target - boardNow;
  }

 private:
  uint64_t mWallStartUs;
  pwavr::SimTime mSimStart;
  pwavr::SimTime mDropped = 0;  // wall time the board was let off
};

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_WALL_PACE_H
