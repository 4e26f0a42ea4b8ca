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

class TcpClient final : public Transport {
 public:
  TcpClient(int fd, std::string name) : mFd(fd), mName(std::move(name)) {}
  ~TcpClient() override { close(mFd); }

  bool Write(const uint8_t* bytes, size_t count, LinkStatus* status) override {
    int error = 0;
    if (WriteEvery(mFd, Descriptor::kSocket, bytes, count, kWriteStallMs, &error) ==
        WriteEnd::kWritten) {
      return true;
    }
    SetLinkStatus(status, LinkError::kClosed, mName + ": the peer closed the connection");
    return false;
  }

  long Read(uint8_t* buffer, size_t capacity, int timeoutMs, LinkStatus* status) override {
    struct pollfd p = {mFd, POLLIN, 0};
    const int n = poll(&p, 1, timeoutMs);
    if (n <= 0) return 0;
    const ssize_t got = recv(mFd, buffer, capacity, 0);
    if (got > 0) return static_cast<long>(got);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    SetLinkStatus(status, LinkError::kClosed,
                  mName + (got == 0 ? ": the peer closed the connection"
                                    : std::string(": read failed: ") + strerror(errno)));
    return -1;
  }

 private:
  int mFd;
  std::string mName;
};

class TcpBoardSide final : public BoardSide {
 public:
  TcpBoardSide(int listener, uint16_t port) : mListener(listener), mPort(port) {}
  ~TcpBoardSide() override {
    if (mClient >= 0) close(mClient);
    close(mListener);
  }

  long Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
    struct pollfd p[2] = {{mListener, POLLIN, 0}, {mClient, POLLIN, 0}};
    const int n = poll(p, mClient >= 0 ? 2 : 1, timeoutMs);
    if (n <= 0) return 0;
    if ((p[0].revents & POLLIN) != 0) Accept();
    if (mClient < 0 || (p[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return 0;
    const ssize_t got = recv(mClient, buffer, capacity, 0);
    if (got > 0) return static_cast<long>(got);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    close(mClient);  // the client left; the next may come
    mClient = -1;
    return 0;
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

  std::string Describe() const override { return "tcp:127.0.0.1:" + std::to_string(mPort); }

 private:
  void Accept() {
    const int fd = accept(mListener, nullptr, nullptr);
    if (fd < 0) return;
    if (mClient >= 0) {
      // One board, one host: a second client is turned away.
      close(fd);
      return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    NoDelay(fd);
    mClient = fd;
    mOpened = true;
  }
  int mListener;
  uint16_t mPort;
  int mClient = -1;
  bool mOpened = false;
};

}  // namespace

std::unique_ptr<Transport> OpenTcp(const std::string& host, uint16_t port, int timeoutMs,
                                   LinkStatus* status) {
  const std::string name = "tcp:" + host + ":" + std::to_string(port);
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
      if (e == EINPROGRESS) {
        struct pollfd p = {fd, POLLOUT, 0};
        const int n = poll(&p, 1, timeoutMs);
        socklen_t len = sizeof e;
        e = n == 0 ? ETIMEDOUT : 0;
        if (n > 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len);
      }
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
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
    const int e = errno;
    close(fd);
    SetLinkStatus(status, e == EADDRINUSE ? LinkError::kBusy : LinkError::kOther,
                  "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + strerror(e));
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return std::make_unique<TcpBoardSide>(fd, port);
}

}  // namespace pwserial
