// Port names: pure text work, the same on every OS; the opening is the
// transports' own.
#include "serial/port_name.h"

namespace pwserial {
namespace {

constexpr char kTcpPrefix[] = "tcp:";
constexpr char kEmulatedPrefix[] = "sim:";
constexpr char kAutoName[] = "auto";
constexpr uint32_t kHighestTcpPort = 65535;

// The match is case-sensitive and fails on a text shorter than the prefix, so "TCP:host:1" or "tc"
// is taken by ParsePortName as a device path.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsZoneCharacter(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' ||
         c == '.';
}

// An IPv6 address as written between brackets: hex groups, colons (two at
// least, as in "::"), an IPv4 tail's dots, and a zone after '%'
// ("fe80::1%eth0"). The resolver judges the rest.
bool LooksLikeIpv6(const std::string& text) {
  const size_t percent = text.find('%');
  // Without a '%', percent is npos and substr takes the whole text. With several, the cut is at
  // the first; the zone then holds a '%', which IsZoneCharacter refuses.
  const std::string address = text.substr(0, percent);
  int colons = 0;
  for (const char c : address) {
    if (c == ':') {
      ++colons;
    } else if (!IsHexDigit(c) && c != '.') {
      return false;
    }
  }
  if (colons < 2) return false;
  if (percent == std::string::npos) return true;
  const std::string zone = text.substr(percent + 1);
  if (zone.empty()) return false;
  for (const char c : zone) {
    if (!IsZoneCharacter(c)) return false;
  }
  return true;
}

// All digits, 1 to 65535; 0 for anything else.
uint16_t TcpPortNumber(const std::string& text) {
  if (text.empty()) return 0;
  uint32_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return 0;
    value = value * 10u + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so value is at most 65535 * 10 + 9 = 655359 and cannot wrap,
    // however long the text. Leading zeros pass: "0080" gives 80.
    if (value > kHighestTcpPort) return 0;
  }
  return static_cast<uint16_t>(value);
}

// Why `rest` (what follows "tcp:") is no TCP address; empty when it is one,
// its parts then in *host and *number.
std::string TcpProblem(const std::string& rest, std::string* host, uint16_t* number) {
  std::string portText;
  if (!rest.empty() && rest[0] == '[') {
    // For "[::1]:3030" close is 4: the host is the 3 characters from 1, "::1", the colon stands at
    // 5 and the port text starts at 6.
    const size_t close = rest.find(']');
    if (close == std::string::npos) return "the IPv6 address has no closing bracket";
    *host = rest.substr(1, close - 1);
    if (!LooksLikeIpv6(*host))
      return "\"" + rest.substr(0, close + 1) + "\" is not an IPv6 address";
    // Must come before rest[close + 1] is read. For "[::1]:" the substr below starts exactly at
    // the end and gives an empty port text, reported further down.
    if (close + 1 >= rest.size()) return "no port after the address";
    if (rest[close + 1] != ':') return "a colon and the port go after the brackets";
    portText = rest.substr(close + 2);
  } else {
    const size_t colon = rest.find(':');
    if (colon == std::string::npos) return "no port after the host";
    *host = rest.substr(0, colon);
    portText = rest.substr(colon + 1);
    // Tested before the empty host: "::1:3030" splits at its first colon into "" and ":1:3030",
    // and the useful answer is the one about brackets.
    if (portText.find(':') != std::string::npos) return "an IPv6 address goes in brackets";
    if (host->find_first_of("[]") != std::string::npos) {
      return "brackets go around an IPv6 address only";
    }
  }
  if (host->empty()) return "no host before the port";
  if (portText.empty()) return "no port after the colon";
  *number = TcpPortNumber(portText);
  if (*number == 0) return "the port \"" + portText + "\" is not a number from 1 to 65535";
  return "";
}

}  // namespace

bool ParsePortName(const std::string& text, PortName* port, std::string* error) {
  // Filled apart from *port, because TcpProblem may set the host and then still refuse the port.
  PortName read;
  read.mText = text;
  if (text.empty()) {
    if (error != nullptr) *error = "no port named";
    return false;
  }
  if (StartsWith(text, kTcpPrefix)) {
    const std::string problem =
        TcpProblem(text.substr(sizeof kTcpPrefix - 1), &read.mHost, &read.mTcpPort);
    if (!problem.empty()) {
      if (error != nullptr) {
        *error = "bad TCP address \"" + text + "\": " + problem +
                 " (tcp:HOST:PORT, for example tcp:192.168.1.20:3030 or tcp:[::1]:3030)";
      }
      return false;
    }
    read.mKind = PortKind::kTcp;
  } else if (StartsWith(text, kEmulatedPrefix)) {
    read.mKind = PortKind::kEmulated;
    read.mBoard = text.substr(sizeof kEmulatedPrefix - 1);
  } else if (text == kAutoName) {
    // Only the exact word counts; any text that matches no form keeps the default kind,
    // kSerialDevice, and is judged when it is opened.
    read.mKind = PortKind::kAuto;
  }
  *port = read;
  return true;
}

std::unique_ptr<Transport> OpenPortTransport(const PortName& port, uint32_t baud, int timeoutMs,
                                             LinkStatus* status) {
  // baud matters only to a serial device and timeoutMs only to TCP. The kinds without a transport
  // leave the switch for the error below.
  switch (port.mKind) {
    case PortKind::kSerialDevice:
      return OpenSerialDevice(port.mText, baud, status);
    case PortKind::kTcp:
      return OpenTcp(port.mHost, port.mTcpPort, timeoutMs, status);
    case PortKind::kEmulated:
    case PortKind::kAuto:
      break;
  }
  SetLinkStatus(status, LinkError::kBadArgument,
                port.mText + " is not a serial device or TCP port");
  return nullptr;
}

}  // namespace pwserial
