// pinwright ports: every serial port, with the USB device behind it and the
// board its ID tells; and the choice `--port auto` makes from the same list.
#include <stdio.h>

#include <vector>

#include "catalogue/boards.h"
#include "serial/ports.h"
#include "tools/pinwright/commands.h"
#include "tools/pinwright/link.h"
#include "tools/pinwright/output.h"
#include "tools/pinwright/ports_view.h"

namespace pwtool {
namespace {

std::string BoardText(const pwserial::PortInfo& port) {
  if (!port.mUsb) return "";
  const pwcatalogue::UsbBoard name = pwcatalogue::FindUsbBoard(port.mVendorId, port.mProductId);
  if (name.mKind == pwcatalogue::UsbKind::kBridge) {
    return std::string(name.mChip) + " " + name.mName;
  }
  return name.mName;
}

bool Known(const pwserial::PortInfo& port) {
  return port.mUsb && pwcatalogue::FindUsbBoard(port.mVendorId, port.mProductId).mKind !=
                          pwcatalogue::UsbKind::kUnknown;
}

const char* KindText(const pwserial::PortInfo& port) {
  if (!port.mUsb) return "none";
  switch (pwcatalogue::FindUsbBoard(port.mVendorId, port.mProductId).mKind) {
    case pwcatalogue::UsbKind::kArduino:
      return "arduino";
    case pwcatalogue::UsbKind::kBridge:
      return "bridge";
    case pwcatalogue::UsbKind::kUnknown:
      break;
  }
  return "unknown";
}

// "/dev/ttyACM0 (Arduino Uno)" for the one-line lists.
std::string Mention(const pwserial::PortInfo& port) {
  const std::string board = BoardText(port);
  return port.mPort + (board.empty() ? "" : " (" + board + ")");
}

std::string MentionAll(const std::vector<pwserial::PortInfo>& ports) {
  std::string text;
  for (const pwserial::PortInfo& port : ports) {
    if (!text.empty()) text += ", ";
    text += Mention(port);
  }
  return text;
}

}  // namespace

bool ChooseAutoPort(std::string* port, std::string* problem) {
  const std::vector<pwserial::PortInfo> ports = pwserial::ListSerialPorts();
  std::vector<pwserial::PortInfo> boards;
  for (const pwserial::PortInfo& p : ports) {
    if (Known(p)) boards.push_back(p);
  }
  if (boards.size() == 1) {
    *port = boards[0].mPort;
    Complain("--port auto: " + Mention(boards[0]));
    return true;
  }
  if (boards.empty()) {
    *problem = ports.empty() ? "--port auto found no serial port at all (is the board plugged in?"
                               " pinwright ports says what to check)"
                             : "--port auto found no board among " + std::to_string(ports.size()) +
                                   " serial port" + (ports.size() == 1 ? "" : "s") + " (" +
                                   MentionAll(ports) + "); give --port PORT";
  } else {
    *problem = "--port auto found " + std::to_string(boards.size()) +
               " boards: " + MentionAll(boards) + "; give --port PORT";
  }
  return false;
}

ExitStatus ReadPortOption(const std::string& given, pwserial::PortName* port) {
  pwserial::PortName read;
  std::string problem;
  if (!pwserial::ParsePortName(given, &read, &problem)) {
    Complain(problem);
    return kExitUsage;
  }
  if (read.mKind == pwserial::PortKind::kEmulated) read.mBoard = CatalogueBoardName(read.mBoard);
  if (read.mKind == pwserial::PortKind::kAuto) {
    std::string chosen;
    if (!ChooseAutoPort(&chosen, &problem)) {
      Complain(problem);
      return kExitNoDevice;
    }
    // The system's own name of a serial device, whatever it looks like.
    read = pwserial::PortName();
    read.mText = chosen;
  }
  *port = read;
  return kExitOk;
}

ExitStatus PortsCommand(const Invocation& invocation) {
  std::vector<PortReport> ports;
  for (const pwserial::PortInfo& port : pwserial::ListSerialPorts()) {
    ports.push_back(PortReport{port, BoardText(port), KindText(port)});
  }
  if (invocation.mRun.mJson) {
    PrintPortsJson(ports);
    return kExitOk;
  }
  PrintPortsTable(ports);
  return kExitOk;
}

}  // namespace pwtool
