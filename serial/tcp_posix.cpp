// TCP on Linux and macOS: the client a host uses to reach a Firmata board on
// the network, and the one-client listener a virtual board serves.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "serial/deadline.h"
#include "serial/io_posix.h"
#include "serial/transport.h"

namespace pwserial {
namespace {

// Firmata messages are a few bytes each; Nagle would hold them back.
void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
#ifdef SO_NOSIGPIPE
  setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

constexpr int kListenBacklog = 16;

class TcpClient final : public Transport {
 public:
  TcpClient(int fd, std::string name) : mFd(fd), mName(std::move(name)) {}
  ~TcpClient() override { close(mFd); }

  bool Write(const uint8_t* bytes, size_t count, LinkStatus* status) override {
    int error = 0;
    switch (WriteEvery(mFd, Descriptor::kSocket, bytes, count, kWriteStallMs, &error)) {
      case WriteEnd::kWritten:
        return true;
      case WriteEnd::kStopped:
        SetLinkStatus(status, LinkError::kInterrupted, mName + ": stopped during a write");
        return false;
      case WriteEnd::kStalled:
        // The peer's window and our buffer are full: it is there but takes
        // nothing for kWriteStallMs.
        SetLinkStatus(status, LinkError::kClosed,
                      mName + ": the board took no bytes for " +
                          std::to_string(kWriteStallMs / 1000) + " s (the write stalled)");
        return false;
      case WriteEnd::kFailed:
        break;
    }
    SetLinkStatus(status, ClosedError(), ClosedText(error));
    return false;
  }

  long Read(uint8_t* buffer, size_t capacity, int timeoutMs, LinkStatus* status) override {
    struct pollfd p = {mFd, POLLIN, 0};
    const int n = poll(&p, 1, timeoutMs);
    if (n <= 0) return 0;
    const ssize_t got = recv(mFd, buffer, capacity, 0);
    if (got > 0) {
      mHeard = true;
      return static_cast<long>(got);
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    SetLinkStatus(status, ClosedError(), ClosedText(got < 0 ? errno : 0));
    return -1;
  }

 private:
  // A board that closes before it said anything turned this client away:
  // one with a client already (a virtual board, a Firmata WiFi board), not
  // a board that went away mid-run.
  LinkError ClosedError() const { return mHeard ? LinkError::kClosed : LinkError::kBusy; }
  std::string ClosedText(int error) const {
    if (!mHeard) {
      return mName + " closed the connection before sending anything (busy: does another " +
             "client have the board?)";
    }
    if (error == 0 || error == EPIPE || error == ECONNRESET) {
      return mName + ": the peer closed the connection";
    }
    return mName + ": " + strerror(error);
  }
  int mFd;
  std::string mName;
  bool mHeard = false;  // a byte has come from the peer
};

class TcpBoardSide final : public BoardSide {
 public:
  TcpBoardSide(int listener, uint16_t port) : mListener(listener), mPort(port) {}
  ~TcpBoardSide() override {
    if (mClient >= 0) close(mClient);
    close(mListener);
  }

  long Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
    struct pollfd p[2] = {{mClient, kClientEvents, 0}, {mListener, POLLIN, 0}};
    const int n = mClient >= 0 ? poll(p, 2, timeoutMs) : poll(p + 1, 1, timeoutMs);
    if (n < 0) return 0;
    long got = 0;
    if (mClient >= 0 && (p[0].revents & kGoneEvents) != 0) {
      DropClient();
    } else if (mClient >= 0 && (p[0].revents & POLLIN) != 0) {
      got = ReadClient(buffer, capacity);
    }
    if ((p[1].revents & POLLIN) != 0) Accept();
    return got;
  }

  void Write(const uint8_t* bytes, size_t count) override {
    if (mClient < 0) return;
    // Full or gone: the rest is dropped, as on an unplugged cable.
    int error = 0;
    (void)WriteEvery(mClient, Descriptor::kSocket, bytes, count, 0, &error);
  }

  bool TakeOpened() override {
    const bool opened = mOpened;
    mOpened = false;
    return opened;
  }

  bool TakeLeft() override {
    const bool left = mLeft;
    mLeft = false;
    return left;
  }

  int TakeRefused() override {
    const int refused = mRefused;
    mRefused = 0;
    return refused;
  }

  bool HasClient() const override { return mClient >= 0; }

  std::string Describe() const override { return "tcp:127.0.0.1:" + std::to_string(mPort); }

 private:
  // A client's bytes; 0 also when it left, which makes room for the next.
  long ReadClient(uint8_t* buffer, size_t capacity) {
    if (!mHeld.empty()) {
      const size_t n = capacity < mHeld.size() - mHeldNext ? capacity : mHeld.size() - mHeldNext;
      memcpy(buffer, mHeld.data() + mHeldNext, n);
      mHeldNext += n;
      if (mHeldNext == mHeld.size()) {
        mHeld.clear();
        mHeldNext = 0;
      }
      return static_cast<long>(n);
    }
    const ssize_t got = recv(mClient, buffer, capacity, 0);
    if (got > 0) return static_cast<long>(got);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    DropClient();
    return 0;
  }

  // The client closed: whatever it sent that is still unread goes with it
  // (a flood left behind would feed the firmware for minutes and keep the
  // next client waiting), and the board is free at once.
  void DropClient() {
    close(mClient);
    mClient = -1;
    mLeft = true;
    mHeld.clear();
    mHeldNext = 0;
  }

  // Whether the connected client is still there: one that closed and at
  // once connected again must find the board free, not be refused by its
  // own old connection, however much it left unread. The peer's close is
  // seen even behind unread bytes.
  // A client that sent a flood and closed has most of it still in its own
  // system's send buffer, and its close comes only behind it: the bytes are
  // taken off the line (held, not lost, should it still be there) until its
  // end shows, for at most kDrainMs and kMaxHeld bytes.
  bool OldClientThere() {
    const Deadline deadline = DeadlineAfterMs(kDrainMs);
    std::vector<uint8_t> chunk(64 * 1024);
    for (;;) {
      struct pollfd p = {mClient, kClientEvents, 0};
      const int n = poll(&p, 1, 0);
      if (n > 0 && (p.revents & kGoneEvents) != 0) {
        DropClient();
        return false;
      }
      if (n <= 0 || (p.revents & POLLIN) == 0) return true;  // there, and quiet
      if (mHeld.size() >= kMaxHeld || Expired(deadline)) return true;
      const ssize_t got = recv(mClient, chunk.data(), chunk.size(), 0);
      if (got == 0) {
        DropClient();
        return false;
      }
      if (got < 0) {
        if (errno != EAGAIN && errno != EINTR) {
          DropClient();
          return false;
        }
        struct pollfd w = {mClient, kClientEvents, 0};
        (void)poll(&w, 1, RemainingMs(deadline, kDrainMs));
        continue;
      }
      mHeld.insert(mHeld.end(), chunk.begin(), chunk.begin() + got);
    }
  }

  void Accept() {
    const int fd = accept(mListener, nullptr, nullptr);
    if (fd < 0) return;
    if (mClient >= 0 && OldClientThere()) {
      // One board, one host: a second client is turned away, and told so by
      // a close before any byte.
      close(fd);
      ++mRefused;
      return;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    NoDelay(fd);
    mClient = fd;
    mOpened = true;
  }
  // POLLRDHUP says the peer closed while its last bytes are still unread;
  // a system without it sees the close once they are read.
#ifdef POLLRDHUP
  static constexpr short kGoneEvents = POLLRDHUP | POLLHUP | POLLERR;
#else
  static constexpr short kGoneEvents = POLLHUP | POLLERR;
#endif
  static constexpr short kClientEvents = POLLIN | kGoneEvents;
  static constexpr int kDrainMs = 500;
  static constexpr size_t kMaxHeld = 8u << 20;
  int mListener;
  uint16_t mPort;
  int mClient = -1;
  bool mOpened = false;
  bool mLeft = false;
  int mRefused = 0;
  std::vector<uint8_t> mHeld;  // bytes taken off the line to find a client's end
  size_t mHeldNext = 0;
};

// Waits for a connect in progress: 0 connected, else the error (ETIMEDOUT
// after `timeoutMs`, EINTR when the user asked to stop). A signal is no
// connection: only a writable socket with no pending error is.
int WaitConnected(int fd, int timeoutMs) {
  const Deadline deadline = DeadlineAfterMs(timeoutMs);
  for (;;) {
    if (StopAsked()) return EINTR;
    const int left = RemainingMs(deadline, kStopLookMs);
    if (left == 0) return ETIMEDOUT;
    struct pollfd p = {fd, POLLOUT, 0};
    const int n = poll(&p, 1, left);
    if (n < 0 && errno != EINTR) return errno;
    if (n <= 0) continue;
    int e = 0;
    socklen_t len = sizeof e;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return errno;
    return e;
  }
}

}  // namespace

std::unique_ptr<Transport> OpenTcp(const std::string& host, uint16_t port, int timeoutMs,
                                   LinkStatus* status) {
  const std::string name =
      (host.find(':') != std::string::npos ? "tcp:[" + host + "]:" : "tcp:" + host + ":") +
      std::to_string(port);
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) {
    SetLinkStatus(status, LinkError::kNoSuchDevice,
                  "no such host: " + host + " (" + gai_strerror(rc) + ")");
    return nullptr;
  }
  std::string failure = "no address";
  LinkError error = LinkError::kNoSuchDevice;
  for (struct addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) continue;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int e = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      e = errno;
      if (e == EINPROGRESS) e = WaitConnected(fd, timeoutMs);
    }
    if (e == EINTR) {
      close(fd);
      freeaddrinfo(found);
      SetLinkStatus(status, LinkError::kInterrupted, "stopped while connecting to " + name);
      return nullptr;
    }
    if (e == 0) {
      freeaddrinfo(found);
      NoDelay(fd);
      return std::make_unique<TcpClient>(fd, name);
    }
    close(fd);
    failure = strerror(e);
    error = e == ETIMEDOUT ? LinkError::kOther : LinkError::kNoSuchDevice;
  }
  freeaddrinfo(found);
  SetLinkStatus(status, error, "cannot connect to " + name + ": " + failure);
  return nullptr;
}

std::unique_ptr<BoardSide> ListenTcpBoardSide(uint16_t port, LinkStatus* status) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    SetLinkStatus(status, LinkError::kOther,
                  std::string("cannot make a socket: ") + strerror(errno));
    return nullptr;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // Loopback only: a virtual board is for programs on this machine.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A backlog, not 1: a client that reconnects at once is queued and taken
  // on the next look, instead of having its connection request dropped and
  // sent again a second later.
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, kListenBacklog) != 0) {
    const int e = errno;
    close(fd);
    SetLinkStatus(status, e == EADDRINUSE ? LinkError::kBusy : LinkError::kOther,
                  "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + strerror(e));
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Port 0 lets the OS choose a free one; the address a client opens is the
  // one it chose.
  socklen_t length = sizeof addr;
  if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  return std::make_unique<TcpBoardSide>(fd, port);
}

}  // namespace pwserial
