// Real transports for a host outside Orvello: a serial device, a TCP
// connection, and the board's end of a virtual port. Each is a plain byte
// stream behind one small interface; the OS calls live in one file per OS
// (serial_posix.cpp, serial_win32.cpp, ...), so callers carry no #ifdef.
//
// Tool equipment only; never linked into the plug-in. Single-threaded: one
// caller uses a transport at a time.
#ifndef PINWRIGHT_SERIAL_TRANSPORT_H
#define PINWRIGHT_SERIAL_TRANSPORT_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

namespace pwserial {

// Why a transport could not be opened or stopped working. Each kind is a
// different thing for the user to do, so each gets its own exit status.
enum class LinkError {
  kNone,
  kNoSuchDevice,  // the path or host does not exist, or refused the connection
  kPermission,    // the device exists but this user may not open it
  kBusy,          // another program holds it
  kBadArgument,   // a baud rate or address this system cannot use
  kClosed,        // the device vanished or the peer closed, mid-run
  kInterrupted,   // the user asked to stop (Ctrl-C, SIGTERM) during a wait
  kOther,         // any other OS failure
};

struct LinkStatus {
  LinkError mError = LinkError::kNone;
  std::string mText;  // one line, no trailing newline; empty when mError is kNone
};

// Fills in `status` when the caller gave one.
inline void SetLinkStatus(LinkStatus* status, LinkError error, const std::string& text) {
  if (status != nullptr) {
    status->mError = error;
    status->mText = text;
  }
}

// A write that cannot go on for this long means the far side is gone.
constexpr int kWriteStallMs = 2000;

// The program's own "the user asked to stop" (Ctrl-C, SIGTERM, set from a
// signal handler): every wait in here that can last (a TCP connect, a
// stalled write) looks at it and ends early with kInterrupted. Null, the
// default: nothing asks.
void SetStopCheck(bool (*stopRequested)());
// Whether the check says stop.
bool StopAsked();

class Transport {
 public:
  virtual ~Transport() = default;
  // Writes every byte. False when the link failed; *status (when not null)
  // then says why and the transport is of no further use.
  virtual bool Write(const uint8_t* bytes, size_t count, LinkStatus* status) = 0;
  // Waits at most `timeoutMs` for bytes and reads up to `capacity` of them.
  // Returns the count read, 0 when none came in time, -1 when the link failed
  // or the peer closed (*status says which).
  virtual long Read(uint8_t* buffer, size_t capacity, int timeoutMs, LinkStatus* status) = 0;
  // Sets DTR and RTS, which an Arduino's reset circuit follows (it restarts
  // on the falling edge of either). False when the port has no modem lines
  // (a pseudo-terminal, a TCP connection).
  virtual bool SetModemLines(bool dtr, bool rts) {
    (void)dtr;
    (void)rts;
    return false;
  }
  // Changes the speed of the open line in place: no close, so DTR stays up
  // and an Arduino is not reset. Bytes already written leave at the old
  // speed first. False where the speed is not this end's to set (a TCP
  // connection runs at whatever its far end runs), or when the device
  // refused the rate (*status, when not null, then says why).
  virtual bool SetSpeed(uint32_t baud, LinkStatus* status) {
    (void)baud;
    (void)status;
    return false;
  }
};

// A serial device (/dev/ttyACM0, COM3, \\.\COM12) at `baud`, raw 8N1 without
// flow control, opened for this process alone. Asserts DTR where the driver
// allows it (an Arduino restarts on that edge); a pseudo-terminal refuses
// modem control, which is not an error. Null on failure, with *status set.
std::unique_ptr<Transport> OpenSerialDevice(const std::string& path, uint32_t baud,
                                            LinkStatus* status);

// A TCP connection to host:port, given up after `timeoutMs`. Null on failure.
// Messages name it "tcp:HOST:PORT", an IPv6 address in brackets as it was
// given ("tcp:[::1]:3030").
std::unique_ptr<Transport> OpenTcp(const std::string& host, uint16_t port, int timeoutMs,
                                   LinkStatus* status);

// The board's end of a virtual serial port, for a program that plays the
// board. A client may come and go; bytes written while none is there are
// dropped, as a board's output is on an unplugged cable.
class BoardSide {
 public:
  virtual ~BoardSide() = default;
  // Waits at most `timeoutMs` for the client's bytes. Returns the count read,
  // 0 when none came (or no client is there). Never fails for good: a client
  // that leaves only makes room for the next.
  virtual long Read(uint8_t* buffer, size_t capacity, int timeoutMs) = 0;
  virtual void Write(const uint8_t* bytes, size_t count) = 0;
  // True once for each time a client opened the port since the last call.
  virtual bool TakeOpened() = 0;
  // True once for each time a client left since the last call. What it
  // sent and nobody read is gone by then, as a closed serial port's bytes
  // in flight are.
  virtual bool TakeLeft() = 0;
  // The line speed the client set, in baud, where the port tells it (a
  // pseudo-terminal's settings); 0 where it cannot (a TCP connection).
  virtual uint32_t ClientBaud() const { return 0; }
  // Whether a client has the port open now. A pseudo-terminal keeps the
  // last client's settings (or the system's defaults, before any client)
  // while nobody has it open: its speed is nobody's then.
  [[nodiscard]] virtual bool HasClient() const = 0;
  // How many clients were turned away since the last call, because one is
  // connected already (a pseudo-terminal cannot tell them apart: 0).
  virtual int TakeRefused() { return 0; }
  // What a client opens: the link path and its terminal, or the address.
  virtual std::string Describe() const = 0;
};

// A pseudo-terminal in raw mode whose client side is reached through a
// symbolic link at `linkPath` (replaced if it is a link already, refused if
// it is anything else); the link is removed when the object goes.
std::unique_ptr<BoardSide> OpenPtyBoardSide(const std::string& linkPath, LinkStatus* status);
// A TCP listener on 127.0.0.1:`port` serving one client at a time; port 0
// takes any free port, which Describe() then names.
std::unique_ptr<BoardSide> ListenTcpBoardSide(uint16_t port, LinkStatus* status);

// Microseconds on a monotonic clock, for timeouts and pacing.
uint64_t MonotonicUs();
// Blocks for `ms` milliseconds.
void SleepMs(int ms);

}  // namespace pwserial

#endif  // PINWRIGHT_SERIAL_TRANSPORT_H
