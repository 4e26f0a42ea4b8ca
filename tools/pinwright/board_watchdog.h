// The virtual board's watchdog. StandardFirmata stores a client's sysex
// without a bound, so a long one can wreck the firmware: it crashes (the
// emulator says so) or goes on running deaf to every query. A query the
// firmware always answers (version, firmware, capabilities, analog mapping)
// that goes unanswered for kHangTime of the board's time (a sysex counted
// from its end, which a client may send as late as it likes) means the latter;
// the board is then restarted as a watchdog timer would restart it.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_BOARD_WATCHDOG_H
#define PINWRIGHT_TOOLS_PINWRIGHT_BOARD_WATCHDOG_H

#include <stdint.h>

#include <string>
#include <vector>

#include "boards/avr/avr_board.h"

namespace pwtool {

// The firmware answers these in well under 10 ms; its start-up, the longest
// it is deaf when sound, takes about 1 s.
constexpr pwavr::SimTime kHangTime = 3 * pwavr::kSimSecond;

class BoardWatchdog {
 public:
  // Bytes the board's UART took from the client, each with its time.
  void Took(const std::vector<pwavr::WireByte>& bytes);
  // Bytes the firmware sent.
  void Sent(const std::vector<pwavr::WireByte>& bytes);
  // A query has gone unanswered for kHangTime by `now`.
  [[nodiscard]] bool Hung(pwavr::SimTime now) const;
  // What came in last, for the log: "6003 bytes came in since it started,
  // the last 7F 7F ... F7" (at most kShownBytes, in hex).
  std::string LastIn() const;
  // The board restarted: nothing is owed, the count starts again.
  void Restarted();

 private:
  static constexpr size_t kShownBytes = 16;
  bool mOwed = false;
  pwavr::SimTime mOwedSince = 0;
  uint8_t mPreviousIn = 0;
  bool mInSysex = false;     // between a client's F0 and its F7
  bool mSysexQuery = false;  // that sysex is one of the always-answered queries
  uint8_t mPreviousOut = 0;
  uint64_t mSinceStart = 0;    // bytes taken since the board (re)started
  std::vector<uint8_t> mLast;  // ring of kShownBytes, oldest at mLastNext
  size_t mLastNext = 0;
};

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_BOARD_WATCHDOG_H
