// The TCP transport against real loopback peers: how a peer that goes
// wrong is told apart. A peer that takes nothing is a stall, one that closes
// before it said anything turned us away (busy), one that closes after it
// talked went away.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "serial/transport.h"

namespace {

using pwserial::LinkError;
using pwserial::LinkStatus;

// A listener on 127.0.0.1 at a port of the kernel's choosing.
struct Listener {
  int mFd = -1;
  uint16_t mPort = 0;
  Listener() {
    mFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(mFd, 4) == 0 &&
        getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      mPort = ntohs(addr.sin_port);
    }
  }
  ~Listener() { close(mFd); }
  int Accept() const { return accept(mFd, nullptr, nullptr); }
};

TEST(TcpTransport, APeerThatTakesNothingIsAStallNotAClose) {
  Listener peer;
  ASSERT_NE(peer.mPort, 0);
  LinkStatus status;
  auto link = pwserial::OpenTcp("127.0.0.1", peer.mPort, 2000, &status);
  ASSERT_NE(link, nullptr) << status.mText;
  const int held = peer.Accept();  // accepted, never read
  ASSERT_GE(held, 0);
  std::vector<uint8_t> chunk(1 << 16, 0x55);
  bool written = true;
  // Both sockets' buffers fill within a few megabytes.
  for (int i = 0; i < 4096 && written; ++i) {
    written = link->Write(chunk.data(), chunk.size(), &status);
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(status.mError, LinkError::kClosed);
  EXPECT_NE(status.mText.find("tcp:127.0.0.1:" + std::to_string(peer.mPort) +
                              ": the board took no bytes for 2 s (the write stalled)"),
            std::string::npos)
      << status.mText;
  close(held);
}

TEST(TcpTransport, ACloseBeforeAnyByteIsBusyAndAfterOneIsALoss) {
  for (const bool talks : {false, true}) {
    SCOPED_TRACE(talks ? "the peer talked first" : "the peer said nothing");
    Listener peer;
    LinkStatus status;
    auto link = pwserial::OpenTcp("127.0.0.1", peer.mPort, 2000, &status);
    ASSERT_NE(link, nullptr) << status.mText;
    const int conn = peer.Accept();
    ASSERT_GE(conn, 0);
    const uint8_t hello = 0xF9;
    if (talks) {
      ASSERT_EQ(write(conn, &hello, 1), 1);
      uint8_t first = 0;
      long got = 0;
      for (int i = 0; i < 100 && got == 0; ++i) got = link->Read(&first, 1, 20, &status);
      ASSERT_EQ(got, 1);
    }
    close(conn);
    uint8_t buffer[16];
    long n = 0;
    for (int i = 0; i < 100 && n >= 0; ++i) n = link->Read(buffer, sizeof buffer, 20, &status);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(status.mError, talks ? LinkError::kClosed : LinkError::kBusy) << status.mText;
    EXPECT_NE(status.mText.find(talks ? "the peer closed the connection"
                                      : "closed the connection before sending anything"),
              std::string::npos)
        << status.mText;
  }
}

TEST(TcpTransport, AnIpv6AddressIsNamedInBrackets) {
  // Port 9 on ::1 refuses (or there is no IPv6 loopback): either way the
  // message names the address as the user wrote it.
  LinkStatus status;
  auto link = pwserial::OpenTcp("::1", 9, 500, &status);
  ASSERT_EQ(link, nullptr);
  EXPECT_NE(status.mText.find("tcp:[::1]:9"), std::string::npos) << status.mText;
}

}  // namespace
