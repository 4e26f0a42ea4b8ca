#include "tools/pinwright/reconnect.h"

#include <memory>

#include "serial/port_name.h"

namespace pwtool {
namespace {

// A try at a TCP board that does not answer is given up after this: the
// run's view and its keys wait for it. A board on the far side of a slow
// network still answers well within it.
constexpr int kReopenConnectMs = 1000;

bool SameUsbBoard(const pwserial::PortInfo& a, const pwserial::PortInfo& b) {
  return a.mUsb && b.mUsb && a.mVendorId == b.mVendorId && a.mProductId == b.mProductId &&
         a.mSerial == b.mSerial;
}

}  // namespace

std::string FindBoardAgain(const std::vector<pwserial::PortInfo>& ports,
                           const pwserial::PortInfo& was) {
  if (!was.mUsb || was.mSerial.empty()) return was.mPort;
  std::string elsewhere;
  int found = 0;
  for (const pwserial::PortInfo& port : ports) {
    if (!SameUsbBoard(port, was)) continue;
    if (port.mPort == was.mPort) return port.mPort;
    elsewhere = port.mPort;
    ++found;
  }
  return found == 1 ? elsewhere : std::string();
}

Reopener MakeReopener(const Options& options, bool chosenByAuto) {
  const pwserial::PortName port = options.mPort;
  const uint32_t baud = options.mBaud;
  if (!chosenByAuto || port.mKind != pwserial::PortKind::kSerialDevice) {
    return [port, baud](std::string* name) {
      *name = port.mText;
      return pwserial::OpenPortTransport(port, baud, kReopenConnectMs, nullptr);
    };
  }
  pwserial::PortInfo was;
  was.mPort = port.mText;
  for (const pwserial::PortInfo& p : pwserial::ListSerialPorts()) {
    if (p.mPort == port.mText) was = p;
  }
  return [was, baud](std::string* name) -> std::unique_ptr<pwserial::Transport> {
    const std::string path = FindBoardAgain(pwserial::ListSerialPorts(), was);
    if (path.empty()) return nullptr;
    *name = path;
    return pwserial::OpenSerialDevice(path, baud, nullptr);
  };
}

}  // namespace pwtool
