// pinwright ports: every serial port, with the USB device behind it and the
// board its ID tells; and the choice `--port auto` makes from the same list.
#include <stdio.h>

#include <vector>

#include "catalogue/boards.h"
#include "serial/ports.h"
#include "tools/pinwright/commands.h"
#include "tools/pinwright/output.h"
#include "tools/pinwright/ports_view.h"

namespace pwtool {
namespace {

std::string UsbId(const pwserial::PortInfo& port) {
  if (!port.mUsb) return "";
  char text[16];
  snprintf(text, sizeof text, "%04x:%04x", port.mVendorId, port.mProductId);
  return text;
}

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

void PrintJson(const std::vector<pwserial::PortInfo>& ports) {
  printf("[");
  for (size_t i = 0; i < ports.size(); ++i) {
    const pwserial::PortInfo& p = ports[i];
    printf("%s\n  {\"port\":%s,\"usb\":%s", i == 0 ? "" : ",", JsonString(p.mPort).c_str(),
           p.mUsb ? "true" : "false");
    if (p.mUsb) {
      printf(",\"vid\":\"%04x\",\"pid\":\"%04x\"", p.mVendorId, p.mProductId);
    }
    const std::pair<const char*, const std::string*> texts[] = {
        {"manufacturer", &p.mManufacturer},
        {"product", &p.mProduct},
        {"serial", &p.mSerial},
        {"description", &p.mDescription},
    };
    for (const auto& t : texts) {
      if (!t.second->empty()) printf(",\"%s\":%s", t.first, JsonString(*t.second).c_str());
    }
    const std::string board = BoardText(p);
    printf(",\"board\":%s,\"kind\":\"%s\"}", board.empty() ? "null" : JsonString(board).c_str(),
           KindText(p));
  }
  printf("%s]\n", ports.empty() ? "" : "\n");
}

void PrintTable(const std::vector<pwserial::PortInfo>& ports) {
  size_t width = 4;
  for (const pwserial::PortInfo& p : ports) width = p.mPort.size() > width ? p.mPort.size() : width;
  for (const pwserial::PortInfo& p : ports) {
    std::string details;
    for (const std::string* part : {&p.mManufacturer, &p.mProduct, &p.mDescription}) {
      if (part->empty() || details.find(*part) != std::string::npos) continue;
      details += (details.empty() ? "" : ", ") + *part;
    }
    if (!p.mSerial.empty()) details += (details.empty() ? "serial " : ", serial ") + p.mSerial;
    const std::string board = BoardText(p);
    printf("%-*s  %-9s  %s%s%s\n", static_cast<int>(width), p.mPort.c_str(),
           p.mUsb ? UsbId(p).c_str() : "-",
           board.empty() ? (p.mUsb ? "unknown USB device" : "no USB device") : board.c_str(),
           details.empty() ? "" : "  ", details.empty() ? "" : ("[" + details + "]").c_str());
  }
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
  const std::vector<pwserial::PortInfo> ports = pwserial::ListSerialPorts();
  if (invocation.mRun.mJson) {
    PrintJson(ports);
    return kExitOk;
  }
  if (ports.empty()) {
    printf(
        "no serial ports found. Check the cable (some carry power only), the driver (a clone's "
        "CH340 or CP210x bridge needs one on older Windows and macOS), and on Linux that you may "
        "open serial ports (the group dialout).\n");
    return kExitOk;
  }
  PrintTable(ports);
  return kExitOk;
}

}  // namespace pwtool
