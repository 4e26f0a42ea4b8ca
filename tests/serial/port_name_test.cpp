// Port names as every command reads them: what each kind of name gives, the
// names refused and why, and a bracketed IPv6 name reaching a real listener
// on the IPv6 loopback.
#include "serial/port_name.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

using pwserial::PortKind;
using pwserial::PortName;

// Checks how a port's text is sorted into a serial device, a TCP address, an emulated board or
// auto, and follows one parsed name until bytes arrive through it. Two tables drive ParsePortName,
// one with names that must fill the record and one with names that must leave it alone and explain
// why. The socket test then joins the pieces: a listener supplies a port number, the name built
// from it is parsed, OpenPortTransport connects, and the accepted side sends bytes for the
// transport to read. The last test shows that a name can parse and still have no transport.
struct Accepted {
  const char* mLabel;
  const char* mText;
  PortKind mKind;
  const char* mHost;   // kTcp
  uint16_t mTcpPort;   // kTcp
  const char* mBoard;  // kEmulated
};

// The scheme words are matched with their case, so "Auto" falls through to a device name, and
// nothing here requires the device to exist. For TCP the brackets are stripped from the host but a
// zone stays in it, and the port is read as decimal: "03030" gives 3030. Fields that do not belong
// to a row's kind are expected empty or 0.
const Accepted sAccepted[] = {
    {"a Linux device", "/dev/ttyACM0", PortKind::kSerialDevice, "", 0, ""},
    {"a macOS device", "/dev/cu.usbmodem1101", PortKind::kSerialDevice, "", 0, ""},
    {"a COM port", "COM3", PortKind::kSerialDevice, "", 0, ""},
    {"a COM port past 9", "\\\\.\\COM12", PortKind::kSerialDevice, "", 0, ""},
    {"a relative path", "tty", PortKind::kSerialDevice, "", 0, ""},
    {"an IPv4 address", "tcp:192.168.1.20:3030", PortKind::kTcp, "192.168.1.20", 3030, ""},
    {"a host name", "tcp:localhost:1", PortKind::kTcp, "localhost", 1, ""},
    {"the highest port", "tcp:board.local:65535", PortKind::kTcp, "board.local", 65535, ""},
    {"leading zeros are digits", "tcp:h:03030", PortKind::kTcp, "h", 3030, ""},
    {"IPv6 loopback in brackets", "tcp:[::1]:3030", PortKind::kTcp, "::1", 3030, ""},
    {"a full IPv6 address", "tcp:[2001:db8:0:0:0:0:0:1]:80", PortKind::kTcp, "2001:db8:0:0:0:0:0:1",
     80, ""},
    {"IPv6 with an IPv4 tail", "tcp:[::ffff:127.0.0.1]:3030", PortKind::kTcp, "::ffff:127.0.0.1",
     3030, ""},
    {"IPv6 with a zone", "tcp:[fe80::1%eth0]:3030", PortKind::kTcp, "fe80::1%eth0", 3030, ""},
    {"an emulated board", "sim:uno", PortKind::kEmulated, "", 0, "uno"},
    {"an emulated board's name is the emulator's to judge", "sim:due", PortKind::kEmulated, "", 0,
     "due"},
    {"auto", "auto", PortKind::kAuto, "", 0, ""},
    {"Auto is a file's name, not auto", "Auto", PortKind::kSerialDevice, "", 0, ""},
};

TEST(PortName, EachKindOfNameIsRead) {
  for (const Accepted& row : sAccepted) {
    SCOPED_TRACE(row.mLabel);
    PortName port;
    // A marker that must survive, since success leaves the error string alone.
    std::string error = "untouched";
    ASSERT_TRUE(pwserial::ParsePortName(row.mText, &port, &error)) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(port.mKind, row.mKind);
    // The full input is kept beside the parsed parts: for "tcp:h:03030" this still has the prefix
    // and the leading zero, while the port field holds 3030.
    EXPECT_EQ(port.mText, row.mText) << "messages show the name as given";
    EXPECT_EQ(port.mHost, row.mHost);
    EXPECT_EQ(port.mTcpPort, row.mTcpPort);
    EXPECT_EQ(port.mBoard, row.mBoard);
  }
}

struct Refused {
  const char* mLabel;
  const char* mText;
  const char* mWhy;  // part of the one line that says what is wrong
};

// The number of colons decides between similar mistakes. "tcp::3030" has one after the scheme and
// lacks a host, whereas "tcp:::1:3030" has several and is told to use brackets. The twenty-digit
// port is too big even for 64 bits and must be refused as out of range, not wrapped into a valid
// port.
const Refused sRefused[] = {
    {"nothing", "", "no port named"},
    {"a letter after the port", "tcp:127.0.0.1:3039x", "the port \"3039x\" is not a number"},
    {"a space after the port", "tcp:127.0.0.1:3039 ", "the port \"3039 \" is not a number"},
    {"a sign before the port", "tcp:127.0.0.1:+3039", "the port \"+3039\" is not a number"},
    {"port 0", "tcp:h:0", "the port \"0\" is not a number from 1 to 65535"},
    {"a port past 65535", "tcp:h:65536", "the port \"65536\" is not a number from 1 to 65535"},
    {"a port far past 65535", "tcp:h:99999999999999999999", "is not a number from 1 to 65535"},
    {"no port", "tcp:nowhere", "no port after the host"},
    {"a colon and no port", "tcp:h:", "no port after the colon"},
    {"no host", "tcp::3030", "no host before the port"},
    {"nothing after tcp:", "tcp:", "no port after the host"},
    {"IPv6 without brackets", "tcp:::1:3030", "an IPv6 address goes in brackets"},
    {"IPv6 without brackets or port", "tcp:fe80::1", "an IPv6 address goes in brackets"},
    {"no closing bracket", "tcp:[::1:3030", "the IPv6 address has no closing bracket"},
    {"brackets around no IPv6 address", "tcp:[localhost]:3030",
     "\"[localhost]\" is not an IPv6 address"},
    {"empty brackets", "tcp:[]:3030", "\"[]\" is not an IPv6 address"},
    {"an empty zone", "tcp:[fe80::1%]:3030", "is not an IPv6 address"},
    {"no port after the brackets", "tcp:[::1]", "no port after the address"},
    {"no colon after the brackets", "tcp:[::1]3030", "a colon and the port go after the brackets"},
    {"a letter after a bracketed port", "tcp:[::1]:3030x", "the port \"3030x\" is not a number"},
    {"a bracket in a host name", "tcp:a]b:3030", "brackets go around an IPv6 address only"},
};

TEST(PortName, NamesThatReachNothingAreRefusedWithTheReason) {
  for (const Refused& row : sRefused) {
    SCOPED_TRACE(row.mLabel);
    PortName port;
    port.mText = "untouched";
    std::string error;
    EXPECT_FALSE(pwserial::ParsePortName(row.mText, &port, &error));
    // A refused name must not touch the caller's record, so an earlier good port stays usable.
    EXPECT_EQ(port.mText, "untouched");
    EXPECT_NE(error.find(row.mWhy), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    // The empty name is no TCP address, so it gets neither the TCP prefix nor the example. The 17
    // below is the length of that prefix up to and including its opening quote.
    if (std::string(row.mText).compare(0, 4, "tcp:") == 0) {
      EXPECT_EQ(error.compare(0, 17, "bad TCP address \""), 0) << error;
      EXPECT_NE(error.find("tcp:[::1]:3030"), std::string::npos) << "shows how: " << error;
    }
  }
}

// A listener on ::1 at a port of the kernel's choosing; no port when the
// machine has no IPv6 loopback.
struct Ipv6Listener {
  int mFd = -1;
  // Set only once the socket is bound and listening, so 0 tells the test to skip.
  uint16_t mPort = 0;
  Ipv6Listener() {
    mFd = socket(AF_INET6, SOCK_STREAM, 0);
    if (mFd < 0) return;
    // Zeroing leaves the port at 0, which asks the kernel to pick a free one; a fixed number could
    // clash with another process.
    sockaddr_in6 addr = {};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof addr;
    // The order matters: getsockname comes after bind because only then is there a port to report,
    // and it overwrites addr with it. Any failure leaves mPort at 0.
    if (bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(mFd, 4) == 0 &&
        getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      mPort = ntohs(addr.sin6_port);
    }
  }
  // Also covers a socket that was opened but could not be bound, where mPort is still 0.
  ~Ipv6Listener() {
    if (mFd >= 0) close(mFd);
  }
};

TEST(PortName, ABracketedIpv6NameReachesItsListener) {
  Ipv6Listener listener;
  if (listener.mPort == 0) GTEST_SKIP() << "no IPv6 loopback here";
  PortName port;
  std::string error;
  ASSERT_TRUE(pwserial::ParsePortName("tcp:[::1]:" + std::to_string(listener.mPort), &port, &error))
      << error;
  pwserial::LinkStatus status;
  // Connecting before accept works on a single thread because the kernel completes the connection
  // into the listener's backlog.
  std::unique_ptr<pwserial::Transport> link =
      pwserial::OpenPortTransport(port, 57600, 30000, &status);
  // Must come before accept, which would block for good if no connection had been made.
  ASSERT_NE(link, nullptr) << status.mText;
  const int peer = accept(listener.mFd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  const uint8_t hello[] = {'h', 'i', '!'};
  ASSERT_EQ(write(peer, hello, sizeof hello), static_cast<ssize_t>(sizeof hello));
  uint8_t got[3] = {};
  size_t n = 0;
  // TCP keeps no message boundaries, so one read may return fewer bytes than were sent, say 1 and
  // then 2; each read continues where the last one stopped.
  while (n < sizeof got) {
    // Bytes already sent on loopback: the wait is only a bound.
    const long r = link->Read(got + n, sizeof got - n, 30000, &status);
    // Stops on an error and also on 0, which would otherwise repeat the loop without progress.
    ASSERT_GT(r, 0) << status.mText;
    n += static_cast<size_t>(r);
  }
  EXPECT_EQ(memcmp(got, hello, sizeof hello), 0);
  close(peer);
}

TEST(PortName, TheEmulatedBoardAndAutoAreNoTransport) {
  for (const char* text : {"sim:uno", "auto"}) {
    SCOPED_TRACE(text);
    PortName port;
    // The error pointer may be null, at least for a name that parses.
    ASSERT_TRUE(pwserial::ParsePortName(text, &port, nullptr));
    pwserial::LinkStatus status;
    // Callers have to handle these two kinds before asking for a transport: the result is null,
    // and the status gives a bad argument instead of a connection failure.
    EXPECT_EQ(pwserial::OpenPortTransport(port, 57600, 100, &status), nullptr);
    EXPECT_EQ(status.mError, pwserial::LinkError::kBadArgument);
  }
}

}  // namespace
