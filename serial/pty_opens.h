// Who opens a pseudo-terminal's client side. The master sees a hang-up
// while nobody has it open, but a client that closes and another (or the
// same, at another speed) that opens at once leave no hang-up long enough
// to see: a real board resets on every open however soon after the last
// close, so the opens are counted where the OS tells them (inotify on
// Linux). One file per OS; private to serial/.
#ifndef PINWRIGHT_SERIAL_PTY_OPENS_H
#define PINWRIGHT_SERIAL_PTY_OPENS_H

#include <string>

namespace pwserial {

class PtyOpens {
 public:
  // Watches the terminal at `slavePath` from now on.
  explicit PtyOpens(const std::string& slavePath);
  ~PtyOpens();
  PtyOpens(const PtyOpens&) = delete;
  PtyOpens& operator=(const PtyOpens&) = delete;
  // Whether a client came since the last call: an open while nobody had
  // it open, one right after the last close included. An open beside one
  // still held (a client that looks at the port before it opens it for
  // writing) is the same client: a real port's DTR is already up then, and
  // the board does not reset again. False where the OS does not tell (the
  // hang-up is then all there is).
  [[nodiscard]] bool TakeOpened();
  // What the terminal's hang-up tells after TakeOpened: whether anyone has
  // it open now. The OS merges an event with the same one queued just
  // before it (two opens, or two closes, in a row), so the count is held
  // to what the hang-up shows: none open, or at least one.
  void Seen(bool clientThere);

 private:
  int mFd = -1;
  // Descriptors open on the terminal, as the opens and closes told.
  long mOpen = 0;
};

}  // namespace pwserial

#endif  // PINWRIGHT_SERIAL_PTY_OPENS_H
