// The one write loop of the POSIX transports (a serial device, a TCP client,
// the board's end of a pseudo-terminal or of a TCP connection): every byte
// goes out, a signal only repeats the call, and a descriptor with no room
// is waited on until the stall deadline, which every byte that goes out
// moves on. While it waits, a stop the user asked for (Ctrl-C, SIGTERM)
// ends the write.
#ifndef PINWRIGHT_SERIAL_IO_POSIX_H
#define PINWRIGHT_SERIAL_IO_POSIX_H

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "serial/deadline.h"
#include "serial/transport.h"

namespace pwserial {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer is an error, not a signal
#else
constexpr int kSendFlags = 0;  // macOS: the socket has SO_NOSIGPIPE instead
#endif

enum class Descriptor { kDevice, kSocket };

enum class WriteEnd {
  kWritten,  // every byte went out
  kStalled,  // no room came within the stall time
  kStopped,  // the user asked to stop while it waited for room
  kFailed,   // the call failed; *error holds errno
};

// How long one wait for room lasts before the stop check is looked at again.
constexpr int kStopLookMs = 50;

// Waits until `fd` has room, `deadline` passes or a stop is asked for.
inline WriteEnd WaitWritable(int fd, const Deadline& deadline) {
  for (;;) {
    if (StopAsked()) return WriteEnd::kStopped;
    struct pollfd p = {fd, POLLOUT, 0};
    const int n = poll(&p, 1, RemainingMs(deadline, kStopLookMs));
    if (n > 0) return (p.revents & POLLOUT) != 0 ? WriteEnd::kWritten : WriteEnd::kFailed;
    if (n < 0 && errno != EINTR) return WriteEnd::kFailed;
    if (Expired(deadline)) return WriteEnd::kStalled;
  }
}

// Writes all `count` bytes to the non-blocking `fd`. `stallMs` 0 gives up at
// once when there is no room, as a board's end does for a client that does
// not read.
[[nodiscard]] inline WriteEnd WriteEvery(int fd, Descriptor kind, const uint8_t* bytes,
                                         size_t count, int stallMs, int* error) {
  size_t done = 0;
  Deadline stall = DeadlineAfterMs(stallMs);
  while (done < count) {
    const ssize_t n = kind == Descriptor::kSocket ? send(fd, bytes + done, count - done, kSendFlags)
                                                  : write(fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      stall = DeadlineAfterMs(stallMs);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // No room: the peer is there but takes nothing (a full window), which
      // is a stall once it lasts, not a close.
      const WriteEnd waited = stallMs == 0 ? WriteEnd::kStalled : WaitWritable(fd, stall);
      if (waited == WriteEnd::kWritten) continue;
      if (waited == WriteEnd::kFailed) *error = errno != 0 ? errno : EIO;
      return waited;
    }
    *error = n < 0 ? errno : EIO;
    return WriteEnd::kFailed;
  }
  return WriteEnd::kWritten;
}

}  // namespace pwserial

#endif  // PINWRIGHT_SERIAL_IO_POSIX_H
