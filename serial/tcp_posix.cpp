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
    // While a newcomer waits for an old client's last bytes, the listener
    // stays readable; it is looked at without waiting, or poll would spin.
    const bool waiting = mClient >= 0 && mWaitingSince != 0;
    struct pollfd p[2] = {{mClient, POLLIN, 0}, {mListener, POLLIN, 0}};
    const int n = mClient >= 0 ? poll(p, waiting ? 1 : 2, timeoutMs) : poll(p + 1, 1, timeoutMs);
    if (n < 0) return 0;
    long got = 0;
    if (mClient >= 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      got = ReadClient(buffer, capacity);
    }
    if (waiting) {
      struct pollfd l = {mListener, POLLIN, 0};
      if (poll(&l, 1, 0) > 0) p[1].revents = l.revents;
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

  int TakeRefused() override {
    const int refused = mRefused;
    mRefused = 0;
    return refused;
  }

  std::string Describe() const override { return "tcp:127.0.0.1:" + std::to_string(mPort); }

 private:
  // A client's bytes; 0 also when it left, which makes room for the next.
  long ReadClient(uint8_t* buffer, size_t capacity) {
    const ssize_t got = recv(mClient, buffer, capacity, 0);
    if (got > 0) return static_cast<long>(got);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    close(mClient);
    mClient = -1;
    return 0;
  }

  // Whether the connected client is still there. A client that closed and
  // at once connected again must find the board free, not be refused by its
  // own old connection: bytes it left are read first (the newcomer waits in
  // the backlog meanwhile, for at most kDrainMs), then its end is seen.
  enum class Old { kGone, kDraining, kThere };
  Old CheckOldClient() {
    uint8_t byte = 0;
    const ssize_t n = recv(mClient, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      close(mClient);
      mClient = -1;
      return Old::kGone;
    }
    if (n > 0) {
      if (mWaitingSince == 0) mWaitingSince = MonotonicUs();
      if (MonotonicUs() - mWaitingSince < kDrainMs * 1000u) return Old::kDraining;
    }
    return Old::kThere;
  }

  void Accept() {
    if (mClient >= 0 && CheckOldClient() == Old::kDraining) return;
    mWaitingSince = 0;
    const int fd = accept(mListener, nullptr, nullptr);
    if (fd < 0) return;
    if (mClient >= 0) {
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
  static constexpr uint64_t kDrainMs = 2000;
  int mListener;
  uint16_t mPort;
  int mClient = -1;
  bool mOpened = false;
  int mRefused = 0;
  uint64_t mWaitingSince = 0;  // a newcomer waits while an old client's bytes are read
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
