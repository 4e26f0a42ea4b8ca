// The serial ports this machine has, with what the OS knows of the USB
// device behind each, and the boards a USB ID tells: one file per OS
// (ports_linux.cpp: sysfs; ports_win32.cpp: SetupAPI; ports_macos.cpp:
// IOKit, reached at run time) behind this header.
//
// Tool equipment only; never linked into the plug-in.
#ifndef PINWRIGHT_SERIAL_PORTS_H
#define PINWRIGHT_SERIAL_PORTS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace pwserial {

struct PortInfo {
  std::string mPort;  // what --port takes: /dev/ttyACM0, COM3, /dev/cu.usbmodem1101
  bool mUsb = false;  // the IDs below are known
  uint16_t mVendorId = 0;
  uint16_t mProductId = 0;
  std::string mManufacturer;  // each empty where the OS does not know it
  std::string mProduct;
  std::string mSerial;
  std::string mDescription;  // the OS's own name for the port (Windows' friendly name)
};

// Every serial port, sorted by name. Linux reads sysfs under
// $PINWRIGHT_SYSFS_ROOT (default /sys), so a test can give it a tree of
// the kernel's layout.
std::vector<PortInfo> ListSerialPorts();

enum class BoardKind {
  kUnknown,  // nothing in the table
  kArduino,  // one of Arduino's own IDs
  kBridge,   // a USB serial bridge chip, as clones and the classic Nano carry
};

struct BoardName {
  BoardKind mKind = BoardKind::kUnknown;
  const char* mName = "";  // "Arduino Uno", "USB serial bridge (Uno, Nano or Mega clone?)"
  const char* mChip = "";  // for a bridge: "CH340", "FTDI", ...; else empty
};

// What the table says of a USB ID.
BoardName NameBoard(uint16_t vendorId, uint16_t productId);

}  // namespace pwserial

#endif  // PINWRIGHT_SERIAL_PORTS_H
