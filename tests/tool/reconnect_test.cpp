// Where a run looks for its board again once it went away: by its USB
// serial number, which follows the board from port to port, else where it
// was.
#include "tools/pinwright/reconnect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pwserial::PortInfo;

PortInfo Usb(const std::string& port, uint16_t vid, uint16_t pid, const std::string& serial) {
  PortInfo p;
  p.mPort = port;
  p.mUsb = true;
  p.mVendorId = vid;
  p.mProductId = pid;
  p.mSerial = serial;
  return p;
}

PortInfo Plain(const std::string& port) {
  PortInfo p;
  p.mPort = port;
  return p;
}

TEST(FindBoardAgain, BySerialNumberElseWhereItWas) {
  const PortInfo uno = Usb("/dev/ttyACM0", 0x2341, 0x0043, "85734323231351E0C1E1");
  const PortInfo unoMoved = Usb("/dev/ttyACM1", 0x2341, 0x0043, "85734323231351E0C1E1");
  const PortInfo otherUno = Usb("/dev/ttyACM0", 0x2341, 0x0043, "5543131303835141D0B1");
  // The same number on another kind of device is another device.
  const PortInfo sameNumberOtherId = Usb("/dev/ttyACM2", 0x2a03, 0x0043, "85734323231351E0C1E1");
  const PortInfo clone = Usb("/dev/ttyUSB0", 0x1a86, 0x7523, "");
  struct Case {
    const char* label;
    PortInfo was;
    std::vector<PortInfo> now;
    std::string found;
  };
  const Case cases[] = {
      {"back where it was", uno, {uno}, "/dev/ttyACM0"},
      {"back on another port", uno, {unoMoved}, "/dev/ttyACM1"},
      {"another board took its port: not it", uno, {otherUno}, ""},
      {"another board took its port, it came back elsewhere",
       uno,
       {otherUno, unoMoved},
       "/dev/ttyACM1"},
      {"not back yet", uno, {}, ""},
      {"a number alone does not make it the board", uno, {sameNumberOtherId}, ""},
      {"its port first when it is listed twice", uno, {unoMoved, uno}, "/dev/ttyACM0"},
      {"two elsewhere: which is a guess",
       uno,
       {unoMoved, Usb("/dev/ttyACM3", 0x2341, 0x0043, "85734323231351E0C1E1")},
       ""},
      // Without a number nothing tells it from another board of its kind:
      // only its port is tried, listed or not.
      {"no serial number: where it was", clone, {}, "/dev/ttyUSB0"},
      {"no serial number, another port listed",
       clone,
       {Usb("/dev/ttyUSB1", 0x1a86, 0x7523, "")},
       "/dev/ttyUSB0"},
      {"no USB device: where it was", Plain("/tmp/ttyPW"), {}, "/tmp/ttyPW"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pwtool::FindBoardAgain(c.now, c.was), c.found) << c.label;
  }
}

}  // namespace
