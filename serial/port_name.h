// What a port's name says, read in one place for every command: a serial
// device, a TCP board, an emulated board or the one board found. As
// arduino-cli shares one port argument between its commands, every command
// of pinwright takes --port through ParsePortName, so that a name one
// command takes no other refuses or reads differently.
//
// Tool equipment only; never linked into the plug-in.
#ifndef PINWRIGHT_SERIAL_PORT_NAME_H
#define PINWRIGHT_SERIAL_PORT_NAME_H

#include <stdint.h>

#include <memory>
#include <string>

#include "serial/transport.h"

namespace pwserial {

enum class PortKind {
  kSerialDevice,  // /dev/ttyACM0, /dev/cu.usbmodem1101, COM3, \\.\COM12: the name is the path
  kTcp,           // tcp:HOST:PORT, tcp:[IPv6]:PORT
  kEmulated,      // sim:BOARD
  kAuto,          // auto: the one port whose USB ID names a board
};

struct PortName {
  PortKind mKind = PortKind::kSerialDevice;
  std::string mText;      // as given: what messages show
  std::string mHost;      // kTcp: a host name, an IPv4 address, an IPv6 address without brackets
  uint16_t mTcpPort = 0;  // kTcp: 1 to 65535
  std::string mBoard;     // kEmulated: what follows "sim:", for the emulator to judge
};

// Reads `text` into *port. False, *port untouched, when it names no port
// that can be reached: an empty name, or a TCP address whose port is not
// all digits from 1 to 65535 with nothing after it, whose host is missing,
// or whose IPv6 address is not in brackets; *error (when not null) then
// holds one line that says what is wrong and how the name is written.
[[nodiscard]] bool ParsePortName(const std::string& text, PortName* port, std::string* error);

// The transport of a serial device (raw 8N1 at `baud`) or of a TCP board
// (the connect given up after `timeoutMs`). Null with *status when it
// cannot be opened, and for the emulated board and auto, which are no
// transport (kBadArgument).
std::unique_ptr<Transport> OpenPortTransport(const PortName& port, uint32_t baud, int timeoutMs,
                                             LinkStatus* status);

}  // namespace pwserial

#endif  // PINWRIGHT_SERIAL_PORT_NAME_H
