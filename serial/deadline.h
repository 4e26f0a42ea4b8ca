// One wait's end on a clock. Every wait that loops (a write waiting for
// room, a link run until a condition holds or a time is up, a bootloader's
// answer) works out what is left from one of these, as libserialport
// computes each wait from one struct timeout: a loop woken early, by a
// signal, by bytes that were not yet enough or by a readiness that came to
// nothing, never waits longer in total than it was given.
//
// The clock is the monotonic one unless a reading of another is passed: the
// flasher waits in its line's time, which on the emulated board is
// simulated time.
#ifndef PINWRIGHT_SERIAL_DEADLINE_H
#define PINWRIGHT_SERIAL_DEADLINE_H

#include <stdint.h>

#include "serial/transport.h"

namespace pwserial {

struct Deadline {
  uint64_t mEndUs = UINT64_MAX;  // on the clock it was made on; UINT64_MAX: never
};

// A deadline `ms` after `nowUs`, a reading of the clock the wait runs on;
// a negative span means never.
inline Deadline DeadlineAfterMsFrom(uint64_t nowUs, int ms) {
  Deadline d;
  if (ms >= 0) d.mEndUs = nowUs + static_cast<uint64_t>(ms) * 1000u;
  return d;
}

inline bool ExpiredAt(const Deadline& d, uint64_t nowUs) {
  return nowUs >= d.mEndUs;
}

// The milliseconds left at `nowUs`, rounded up so that a wait does not wake
// just short of the end and spin, and at most `capMs`: 0 once it has passed.
inline int RemainingMsAt(const Deadline& d, uint64_t nowUs, int capMs) {
  if (nowUs >= d.mEndUs) return 0;
  const uint64_t left = (d.mEndUs - nowUs + 999u) / 1000u;
  return left < static_cast<uint64_t>(capMs) ? static_cast<int>(left) : capMs;
}

// The same on the monotonic clock.
// A deadline `seconds` from now; a negative span means never.
inline Deadline DeadlineAfterSeconds(double seconds) {
  Deadline d;
  if (seconds >= 0) d.mEndUs = MonotonicUs() + static_cast<uint64_t>(seconds * 1e6);
  return d;
}

inline Deadline DeadlineAfterMs(int ms) {
  return DeadlineAfterMsFrom(MonotonicUs(), ms);
}

inline bool Expired(const Deadline& d) {
  return ExpiredAt(d, MonotonicUs());
}

inline int RemainingMs(const Deadline& d, int capMs) {
  return RemainingMsAt(d, MonotonicUs(), capMs);
}

}  // namespace pwserial

#endif  // PINWRIGHT_SERIAL_DEADLINE_H
