// pinwright ports: every serial port, with the USB device behind it and the
// board its ID tells, and the virtual boards running here; and the choice
// `--port auto` makes from the same lists.
#include <stdio.h>

#include <vector>

#include "catalogue/boards.h"
#include "serial/ports.h"
#include "serial/virtual_boards.h"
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

// "Arduino Uno" for the catalogue's boards; a model this copy does not
// know (a newer one's board) by its name.
std::string VirtualTitle(const pwserial::VirtualBoard& board) {
  const pwcatalogue::Board* known = pwcatalogue::FindBoard(board.mModel);
  return known != nullptr ? known->mTitle : board.mModel;
}

// "/tmp/ttyPW (virtual Arduino Uno, pid 4242)".
std::string MentionVirtual(const pwserial::VirtualBoard& board) {
  return board.mPort + " (virtual " + VirtualTitle(board) + ", pid " + std::to_string(board.mPid) +
         ")";
}

// The running virtual boards; a folder refused as unsafe is said on stderr.
std::vector<pwserial::VirtualBoard> FindVirtualBoards() {
  std::string refused;
  std::vector<pwserial::VirtualBoard> boards = pwserial::ListVirtualBoards(&refused);
  if (!refused.empty()) Complain(refused);
  return boards;
}

// What to check when no board is known at all, as one sentence or two.
std::string NoBoardHint() {
  return std::string(
             "Check the cable (some carry power only), the driver (a clone's CH340 or CP210x "
             "bridge needs one on older Windows and macOS), and on Linux that you may open serial "
             "ports (the group dialout).") +
         (HasVirtualBoard()
              ? " Without a board, pinwright board uno --pty /tmp/ttyPW starts a virtual one."
              : "");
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
  if (!boards.empty()) {
    *problem = "--port auto found " + std::to_string(boards.size()) +
               " boards: " + MentionAll(boards) + "; give --port PORT";
    return false;
  }
  // No USB board: a virtual one running here stands in, as a rehearsal
  // without the board plugged in.
  const std::vector<pwserial::VirtualBoard> virtuals = FindVirtualBoards();
  if (virtuals.size() == 1) {
    *port = virtuals[0].mPort;
    Complain("--port auto: " + MentionVirtual(virtuals[0]));
    return true;
  }
  if (!virtuals.empty()) {
    std::string list;
    for (const pwserial::VirtualBoard& v : virtuals) {
      list += (list.empty() ? "" : ", ") + MentionVirtual(v);
    }
    *problem = "--port auto found " + std::to_string(virtuals.size()) + " virtual boards: " + list +
               "; give --port PORT";
    return false;
  }
  *problem = ports.empty() ? "--port auto found no serial port at all. " + NoBoardHint()
                           : "--port auto found no board among " + std::to_string(ports.size()) +
                                 " serial port" + (ports.size() == 1 ? "" : "s") + " (" +
                                 MentionAll(ports) + "); give --port PORT. " + NoBoardHint();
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
    // A virtual board's TCP address is read as one; anything else is the
    // system's own name of a serial device, whatever it looks like.
    if (!pwserial::ParsePortName(chosen, &read, nullptr) ||
        read.mKind != pwserial::PortKind::kTcp) {
      read = pwserial::PortName();
      read.mText = chosen;
    }
  }
  *port = read;
  return kExitOk;
}

ExitStatus PortsCommand(const Invocation& invocation) {
  std::vector<PortReport> ports;
  bool boardKnown = false;
  for (const pwserial::PortInfo& port : pwserial::ListSerialPorts()) {
    ports.push_back(PortReport{port, BoardText(port), KindText(port), false, {}});
    boardKnown = boardKnown || Known(port);
  }
  for (const pwserial::VirtualBoard& board : FindVirtualBoards()) {
    pwserial::PortInfo port;
    port.mPort = board.mPort;
    ports.push_back(PortReport{port, VirtualTitle(board), "virtual", true, board});
    boardKnown = true;
  }
  if (invocation.mRun.mJson) {
    PrintPortsJson(ports);
    return kExitOk;
  }
  PrintPortsTable(ports, boardKnown ? "" : NoBoardHint());
  return kExitOk;
}

}  // namespace pwtool
