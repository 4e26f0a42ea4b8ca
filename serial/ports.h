// The serial ports this machine has, with what the OS knows of the USB
// device behind each: one file per OS (ports_linux.cpp: sysfs;
// ports_win32.cpp: SetupAPI; ports_macos.cpp: IOKit, reached at run time)
// behind this header. The board a USB ID tells is the board catalogue's
// (catalogue/boards.h).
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

// The other programs that hold the device at `path` open, as "cat (pid
// 812)", for a port that stays silent: a program that opened it without a
// lock takes the board's bytes unseen. Linux reads /proc (only the
// processes this user may look at); elsewhere mKnown stays false.
struct DeviceHolders {
  bool mKnown = false;
  std::vector<std::string> mPrograms;
};
DeviceHolders FindOtherHolders(const std::string& path);

}  // namespace pwserial

#endif  // PINWRIGHT_SERIAL_PORTS_H
