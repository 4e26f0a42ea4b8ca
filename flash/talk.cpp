// The counted line both bootloader protocols talk on.
#include <limits.h>

#include "flash/bootloader.h"

namespace pwflash {

// The longest the quiet before a conversation is waited for.
constexpr int kDrainMs = 1000;

bool Talk::Send(const uint8_t* bytes, size_t count) {
  mWire += count;
  return mLine.Write(bytes, count);
}

Io Talk::ReadExact(uint8_t* out, size_t count, const pwserial::Deadline& deadline) {
  size_t got = 0;
  while (got < count) {
    const int left = pwserial::RemainingMsAt(deadline, mLine.NowUs(), INT_MAX);
    if (left == 0) return Io::kTimedOut;
    const long n = mLine.Read(out + got, count - got, left);
    if (n < 0) return Io::kLost;
    got += static_cast<size_t>(n);
    mWire += static_cast<uint64_t>(n);
  }
  return Io::kDone;
}

bool Talk::Drain(int quietMs) {
  const pwserial::Deadline end = After(kDrainMs);
  uint8_t junk[256];
  while (!Passed(end)) {
    const long n = mLine.Read(junk, sizeof junk, quietMs);
    if (n < 0) return false;
    if (n == 0) return true;
  }
  return true;
}

}  // namespace pwflash
