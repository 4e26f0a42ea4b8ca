// One wait's end on the monotonic clock. Every wait that loops (a write
// waiting for room, a link run until a condition holds or a time is up)
// works out what is left from one of these, as libserialport computes each
// wait from one struct timeout: a loop woken early, by a signal, by bytes
// that were not yet enough or by a readiness that came to nothing, never
// waits longer in total than it was given.
#ifndef PINWRIGHT_SERIAL_DEADLINE_H
#define PINWRIGHT_SERIAL_DEADLINE_H

#include <stdint.h>

#include "serial/transport.h"

namespace pwserial {

struct Deadline {
  uint64_t mEndUs = UINT64_MAX;  // on MonotonicUs()'s clock; UINT64_MAX: never
};

// A deadline `seconds` from now; a negative span means never.
inline Deadline DeadlineAfterSeconds(double seconds) {
  Deadline d;
  if (seconds >= 0) d.mEndUs = MonotonicUs() + static_cast<uint64_t>(seconds * 1e6);
  return d;
}

inline Deadline DeadlineAfterMs(int ms) {
  return DeadlineAfterSeconds(ms < 0 ? -1.0 : ms / 1000.0);
}

inline bool Expired(const Deadline& d) {
  return MonotonicUs() >= d.mEndUs;
}

// The milliseconds left, rounded up so that a wait does not wake just short
// of the end and spin, and at most `capMs`: 0 once it has passed.
inline int RemainingMs(const Deadline& d, int capMs) {
  const uint64_t now = MonotonicUs();
  if (now >= d.mEndUs) return 0;
  const uint64_t left = (d.mEndUs - now + 999u) / 1000u;
  return left < static_cast<uint64_t>(capMs) ? static_cast<int>(left) : capMs;
}

}  // namespace pwserial

#endif  // PINWRIGHT_SERIAL_DEADLINE_H
