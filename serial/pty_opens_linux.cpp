// Opens of a pseudo-terminal's client side on Linux: inotify's IN_OPEN and
// IN_CLOSE, which devpts gives for every open and close of the device node.
#include <sys/inotify.h>
#include <unistd.h>

#include "serial/pty_opens.h"

namespace pwserial {

PtyOpens::PtyOpens(const std::string& slavePath) {
  mFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (mFd >= 0 && inotify_add_watch(mFd, slavePath.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    close(mFd);
    mFd = -1;
  }
}

PtyOpens::~PtyOpens() {
  if (mFd >= 0) close(mFd);
}

bool PtyOpens::TakeOpened() {
  if (mFd < 0) return false;
  alignas(struct inotify_event) char events[4096];
  bool opened = false;
  for (;;) {
    const ssize_t n = read(mFd, events, sizeof events);
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
      const struct inotify_event* event =
          reinterpret_cast<const struct inotify_event*>(events + at);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // Events were lost: the count is unknown, so this is taken for a
        // new client and the count starts again from it.
        opened = true;
        mOpen = 1;
      }
      if ((event->mask & IN_CLOSE) != 0 && mOpen > 0) --mOpen;
      if ((event->mask & IN_OPEN) != 0 && mOpen++ == 0) opened = true;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
  return opened;
}

void PtyOpens::Seen(bool clientThere) {
  if (!clientThere) {
    mOpen = 0;
  } else if (mOpen == 0) {
    mOpen = 1;
  }
}

}  // namespace pwserial
