// The boards' facts, as the Arduino AVR core's boards.txt, the chips' data
// sheets and the bootloaders themselves give them. tests/catalogue holds
// the rows against what the real images and bootloaders do.
#include "catalogue/boards.h"

#include <ctype.h>
#include <stddef.h>
#include <string.h>

namespace pwcatalogue {
namespace {

// clang-format off
const BoardHeader sUnoHeaders[] = {
    // mLabel           first  last  rows
    // With the USB socket on the left the digital header reads 13 down to 0.
    {"DIGITAL",         13,    0,    1},
    {"ANALOG IN",       14,    19,   1},
};
const BoardHeader sNanoHeaders[] = {
    {"DIGITAL",         0,     13,   1},
    {"ANALOG IN",       14,    21,   1},
};
const BoardHeader sMegaHeaders[] = {
    {"PWM",             0,     13,   1},
    {"COMMUNICATION",   14,    21,   1},
    {"DIGITAL",         22,    53,   2},
    {"ANALOG IN",       54,    69,   1},
};
// clang-format on

template <typename T, size_t N>
constexpr int32_t CountOf(const T (&)[N]) {
  return static_cast<int32_t>(N);
}

struct ChipRow {
  const char* mName;
  uint8_t mSignature[3];
};

// Chips found on boards people plug in besides the catalogue's own, to name
// the one that answered.
// clang-format off
const ChipRow sChips[] = {
    {"ATmega328",   {0x1E, 0x95, 0x14}},
    {"ATmega168",   {0x1E, 0x94, 0x06}},
    {"ATmega168P",  {0x1E, 0x94, 0x0B}},
    {"ATmega8",     {0x1E, 0x93, 0x07}},
    {"ATmega1280",  {0x1E, 0x97, 0x03}},
    {"ATmega32U4",  {0x1E, 0x95, 0x87}},
    {"ATmega644P",  {0x1E, 0x96, 0x0A}},
    {"ATmega1284P", {0x1E, 0x97, 0x05}},
};
// clang-format on

constexpr const char* kBridgeName = "USB serial bridge (Uno, Nano or Mega clone?)";

struct UsbRow {
  uint16_t mVendorId;
  uint16_t mProductId;
  UsbKind mKind;
  const char* mBoard;  // a board of sBoards by name, or "" for one it does not hold
  const char* mName;   // a board the table does not hold; a bridge's chip
};

// Arduino's own IDs as the boards' upload ports list them in the Arduino AVR
// core's boards.txt, and the bridge chips of clones, named as bridges and
// not guessed beyond that.
// clang-format off
const UsbRow sUsbBoards[] = {
    // vendor  product  kind               board   name
    {0x2341, 0x0043, UsbKind::kArduino, "uno",  ""},
    {0x2341, 0x0001, UsbKind::kArduino, "uno",  ""},
    {0x2A03, 0x0043, UsbKind::kArduino, "uno",  ""},
    {0x2341, 0x0243, UsbKind::kArduino, "uno",  ""},
    {0x2341, 0x006A, UsbKind::kArduino, "uno",  ""},
    {0x2341, 0x0010, UsbKind::kArduino, "mega", ""},
    {0x2341, 0x0042, UsbKind::kArduino, "mega", ""},
    {0x2A03, 0x0010, UsbKind::kArduino, "mega", ""},
    {0x2A03, 0x0042, UsbKind::kArduino, "mega", ""},
    {0x2341, 0x0210, UsbKind::kArduino, "mega", ""},
    {0x2341, 0x0242, UsbKind::kArduino, "mega", ""},
    {0x2341, 0x003F, UsbKind::kArduino, "",     "Arduino Mega ADK"},
    {0x2341, 0x0044, UsbKind::kArduino, "",     "Arduino Mega ADK"},
    {0x2341, 0x0036, UsbKind::kArduino, "",     "Arduino Leonardo"},
    {0x2341, 0x8036, UsbKind::kArduino, "",     "Arduino Leonardo"},
    {0x2341, 0x0037, UsbKind::kArduino, "",     "Arduino Micro"},
    {0x2341, 0x8037, UsbKind::kArduino, "",     "Arduino Micro"},
    {0x1A86, 0x7523, UsbKind::kBridge,  "",     "CH340"},
    {0x1A86, 0x5523, UsbKind::kBridge,  "",     "CH341"},
    {0x0403, 0x6001, UsbKind::kBridge,  "",     "FTDI"},
    {0x10C4, 0xEA60, UsbKind::kBridge,  "",     "CP210x"},
};
// clang-format on

bool SameSignature(const uint8_t a[3], const uint8_t b[3]) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

// The boot sections: optiboot takes 512 bytes, the classic Nano's ATmegaBOOT
// 2 KiB, the Mega's stk500v2 8 KiB. The classic Nano's ATmegaBOOT talks at
// 57600, a Nano with optiboot at 115200.
// clang-format off
const Board sBoards[kBoardCount] = {
    // name   title                chip          signature           boot     page protocol                  rates            port  A0  analog headers
    {"uno",  "Arduino Uno",       "ATmega328P", {0x1E, 0x95, 0x0F}, 0x7E00,  128, BootProtocol::kStk500v1, {115200, 0},      20,   14, 6,  sUnoHeaders,  CountOf(sUnoHeaders)},
    {"nano", "Arduino Nano",      "ATmega328P", {0x1E, 0x95, 0x0F}, 0x7800,  128, BootProtocol::kStk500v1, {57600, 115200},  20,   14, 8,  sNanoHeaders, CountOf(sNanoHeaders)},
    {"mega", "Arduino Mega 2560", "ATmega2560", {0x1E, 0x98, 0x01}, 0x3E000, 256, BootProtocol::kStk500v2, {115200, 0},      70,   54, 16, sMegaHeaders, CountOf(sMegaHeaders)},
};
// clang-format on

const Board* FindBoard(const std::string& name) {
  for (const Board& board : sBoards) {
    const std::string key = board.mName;
    bool same = key.size() == name.size();
    for (size_t i = 0; same && i < key.size(); ++i) {
      same = tolower(static_cast<unsigned char>(name[i])) == key[i];
    }
    if (same) return &board;
  }
  return nullptr;
}

const char* ShortTitle(const Board& board) {
  static const char kMaker[] = "Arduino ";
  const char* title = board.mTitle;
  if (strncmp(title, kMaker, sizeof kMaker - 1) == 0) title += sizeof kMaker - 1;
  return title;
}

std::string BoardNamesText() {
  std::string text;
  for (int32_t b = 0; b < kBoardCount; ++b) {
    if (b > 0) text += b + 1 == kBoardCount ? " or " : ", ";
    text += sBoards[b].mName;
  }
  return text;
}

const Board* BoardWithSignature(const uint8_t signature[3]) {
  for (const Board& board : sBoards) {
    if (SameSignature(board.mSignature, signature)) return &board;
  }
  return nullptr;
}

std::string ChipName(const uint8_t signature[3]) {
  const Board* board = BoardWithSignature(signature);
  if (board != nullptr) return board->mChip;
  for (const ChipRow& chip : sChips) {
    if (SameSignature(chip.mSignature, signature)) return chip.mName;
  }
  return "an unknown chip";
}

UsbBoard FindUsbBoard(uint16_t vendorId, uint16_t productId) {
  UsbBoard found;
  for (const UsbRow& row : sUsbBoards) {
    if (row.mVendorId != vendorId || row.mProductId != productId) continue;
    found.mKind = row.mKind;
    found.mBoard = row.mBoard[0] != '\0' ? FindBoard(row.mBoard) : nullptr;
    if (row.mKind == UsbKind::kBridge) {
      found.mName = kBridgeName;
      found.mChip = row.mName;
    } else {
      found.mName = found.mBoard != nullptr ? found.mBoard->mTitle : row.mName;
    }
    break;
  }
  return found;
}

}  // namespace pwcatalogue
