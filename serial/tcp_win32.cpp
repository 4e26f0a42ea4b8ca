// TCP on Windows through Winsock: the client a host uses to reach a Firmata
// board on the network. A virtual board is served on Linux and macOS only.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "serial/deadline.h"
#include "serial/transport.h"

namespace pwserial {
namespace {

// How long one wait lasts before the stop check is looked at again.
constexpr int kStopLookMs = 50;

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
    uint64_t stalledSince = 0;
    while (done < count) {
      const int chunk = static_cast<int>(count - done > 65536 ? 65536 : count - done);
      const int n = send(mSocket, reinterpret_cast<const char*>(bytes + done), chunk, 0);
      if (n > 0) {
        done += static_cast<size_t>(n);
        stalledSince = 0;
        continue;
      }
      if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        // Full: the peer is there but takes nothing. A stall, not a close.
        if (stalledSince == 0) stalledSince = MonotonicUs();
        if (StopAsked()) {
          SetLinkStatus(status, LinkError::kInterrupted, mName + ": stopped during a write");
          return false;
        }
        if ((MonotonicUs() - stalledSince) / 1000u >= static_cast<uint64_t>(kWriteStallMs)) {
          SetLinkStatus(status, LinkError::kClosed,
                        mName + ": the board took no bytes for " +
                            std::to_string(kWriteStallMs / 1000) + " s (the write stalled)");
          return false;
        }
        WSAPOLLFD p = {};
        p.fd = mSocket;
        p.events = POLLWRNORM;
        (void)WSAPoll(&p, 1, kStopLookMs);
        continue;
      }
      SetLinkStatus(status, ClosedError(), ClosedText());
      return false;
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
    if (got > 0) {
      mHeard = true;
      return got;
    }
    if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    SetLinkStatus(status, ClosedError(), ClosedText());
    return -1;
  }

 private:
  // Closed before a byte came: turned away by a board that has a client.
  LinkError ClosedError() const { return mHeard ? LinkError::kClosed : LinkError::kBusy; }
  std::string ClosedText() const {
    return mHeard ? mName + ": the peer closed the connection"
                  : mName + " closed the connection before sending anything (busy: does " +
                        "another client have the board?)";
  }
  SOCKET mSocket;
  std::string mName;
  bool mHeard = false;
};

}  // namespace

std::unique_ptr<Transport> OpenTcp(const std::string& host, uint16_t port, int timeoutMs,
                                   LinkStatus* status) {
  const std::string name =
      (host.find(':') != std::string::npos ? "tcp:[" + host + "]:" : "tcp:" + host + ":") +
      std::to_string(port);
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
    // Short polls until the deadline, so that Ctrl-C ends the wait.
    const Deadline deadline = DeadlineAfterMs(timeoutMs);
    WSAPOLLFD p = {};
    int ready = 0;
    while (ready == 0 && !StopAsked() && !Expired(deadline)) {
      p.fd = s;
      p.events = POLLWRNORM;
      p.revents = 0;
      ready = WSAPoll(&p, 1, RemainingMs(deadline, kStopLookMs));
    }
    if (StopAsked()) {
      closesocket(s);
      freeaddrinfo(found);
      SetLinkStatus(status, LinkError::kInterrupted, "stopped while connecting to " + name);
      return nullptr;
    }
    int error = 0;
    int len = sizeof error;
    if (ready > 0 &&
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
