// TCP on Windows through Winsock: the client a host uses to reach a Firmata
// board on the network. A virtual board is served on Linux and macOS only.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "serial/transport.h"

namespace pwserial {
namespace {

// Winsock wants one start-up per process before any socket call.
bool StartWinsock() {
  static bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

class TcpClient final : public Transport {
 public:
  TcpClient(SOCKET s, std::string name) : mSocket(s), mName(std::move(name)) {}
  ~TcpClient() override { closesocket(mSocket); }

  bool Write(const uint8_t* bytes, size_t count, LinkStatus* status) override {
    size_t done = 0;
    while (done < count) {
      const int chunk = static_cast<int>(count - done > 65536 ? 65536 : count - done);
      const int n = send(mSocket, reinterpret_cast<const char*>(bytes + done), chunk, 0);
      if (n <= 0) {
        SetLinkStatus(status, LinkError::kClosed, mName + ": the peer closed the connection");
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }

  long Read(uint8_t* buffer, size_t capacity, int timeoutMs, LinkStatus* status) override {
    WSAPOLLFD p = {};
    p.fd = mSocket;
    p.events = POLLRDNORM;
    const int n = WSAPoll(&p, 1, timeoutMs);
    if (n <= 0) return 0;
    const int want = static_cast<int>(capacity > 65536 ? 65536 : capacity);
    const int got = recv(mSocket, reinterpret_cast<char*>(buffer), want, 0);
    if (got > 0) return got;
    SetLinkStatus(status, LinkError::kClosed, mName + ": the peer closed the connection");
    return -1;
  }

 private:
  SOCKET mSocket;
  std::string mName;
};

}  // namespace

std::unique_ptr<Transport> OpenTcp(const std::string& host, uint16_t port, int timeoutMs,
                                   LinkStatus* status) {
  const std::string name = "tcp:" + host + ":" + std::to_string(port);
  if (!StartWinsock()) {
    SetLinkStatus(status, LinkError::kOther, "cannot start Winsock");
    return nullptr;
  }
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    SetLinkStatus(status, LinkError::kNoSuchDevice, "no such host: " + host);
    return nullptr;
  }
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    u_long nonBlocking = 1;
    // FIONBIO does not fit the long that ioctlsocket takes; the call wants its bits.
    ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking);
    connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen));
    WSAPOLLFD p = {};
    p.fd = s;
    p.events = POLLWRNORM;
    int error = 0;
    int len = sizeof error;
    if (WSAPoll(&p, 1, timeoutMs) > 0 &&
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) == 0 &&
        error == 0 && (p.revents & POLLWRNORM) != 0) {
      freeaddrinfo(found);
      BOOL one = TRUE;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
      return std::make_unique<TcpClient>(s, name);
    }
    closesocket(s);
  }
  freeaddrinfo(found);
  SetLinkStatus(status, LinkError::kNoSuchDevice, "cannot connect to " + name);
  return nullptr;
}

std::unique_ptr<BoardSide> ListenTcpBoardSide(uint16_t port, LinkStatus* status) {
  (void)port;
  SetLinkStatus(status, LinkError::kBadArgument, "pinwright board runs on Linux and macOS only");
  return nullptr;
}

}  // namespace pwserial
