// The USB IDs that tell a board: Arduino's own (as the boards' upload ports
// list them in the Arduino AVR core's boards.txt), and the bridge chips of
// clones, named as bridges and not guessed beyond that.
#include "serial/ports.h"

namespace pwserial {
namespace {

struct UsbBoardRow {
  uint16_t mVendorId;
  uint16_t mProductId;
  BoardKind mKind;
  const char* mName;
  const char* mChip;
};

constexpr const char* kBridgeName = "USB serial bridge (Uno, Nano or Mega clone?)";

// clang-format off
const UsbBoardRow sUsbBoards[] = {
    {0x2341, 0x0043, BoardKind::kArduino, "Arduino Uno", ""},
    {0x2341, 0x0001, BoardKind::kArduino, "Arduino Uno", ""},
    {0x2A03, 0x0043, BoardKind::kArduino, "Arduino Uno", ""},
    {0x2341, 0x0243, BoardKind::kArduino, "Arduino Uno", ""},
    {0x2341, 0x006A, BoardKind::kArduino, "Arduino Uno", ""},
    {0x2341, 0x0010, BoardKind::kArduino, "Arduino Mega 2560", ""},
    {0x2341, 0x0042, BoardKind::kArduino, "Arduino Mega 2560", ""},
    {0x2A03, 0x0010, BoardKind::kArduino, "Arduino Mega 2560", ""},
    {0x2A03, 0x0042, BoardKind::kArduino, "Arduino Mega 2560", ""},
    {0x2341, 0x0210, BoardKind::kArduino, "Arduino Mega 2560", ""},
    {0x2341, 0x0242, BoardKind::kArduino, "Arduino Mega 2560", ""},
    {0x2341, 0x003F, BoardKind::kArduino, "Arduino Mega ADK", ""},
    {0x2341, 0x0044, BoardKind::kArduino, "Arduino Mega ADK", ""},
    {0x2341, 0x0036, BoardKind::kArduino, "Arduino Leonardo", ""},
    {0x2341, 0x8036, BoardKind::kArduino, "Arduino Leonardo", ""},
    {0x2341, 0x0037, BoardKind::kArduino, "Arduino Micro", ""},
    {0x2341, 0x8037, BoardKind::kArduino, "Arduino Micro", ""},
    {0x1A86, 0x7523, BoardKind::kBridge, kBridgeName, "CH340"},
    {0x1A86, 0x5523, BoardKind::kBridge, kBridgeName, "CH341"},
    {0x0403, 0x6001, BoardKind::kBridge, kBridgeName, "FTDI"},
    {0x10C4, 0xEA60, BoardKind::kBridge, kBridgeName, "CP210x"},
};
// clang-format on

}  // namespace

BoardName NameBoard(uint16_t vendorId, uint16_t productId) {
  BoardName name;
  for (const UsbBoardRow& row : sUsbBoards) {
    if (row.mVendorId != vendorId || row.mProductId != productId) continue;
    name.mKind = row.mKind;
    name.mName = row.mName;
    name.mChip = row.mChip;
    break;
  }
  return name;
}

}  // namespace pwserial
