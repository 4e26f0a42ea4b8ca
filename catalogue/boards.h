// The boards pinwright knows, one row each: the chip and its signature, the
// boot section, the bootloader's protocol and speeds, the Arduino pin
// numbering, the headers, and the USB IDs that tell a board on a port.
// Every room that speaks of a board (the emulated boards, the flasher, the
// pin map, the port list, the commands) reads it here; none keeps a table
// of its own.
//
// Pure data and lookups: nothing here opens a file, a port or a board, and
// it includes nothing of the project, so every room may include it (the
// help page's WebAssembly build too).
#ifndef PINWRIGHT_CATALOGUE_BOARDS_H
#define PINWRIGHT_CATALOGUE_BOARDS_H

#include <stdint.h>

#include <string>

namespace pwcatalogue {

enum class BootProtocol { kStk500v1, kStk500v2 };

// One header of the board: pins mFirstPin to mLastPin in the order the
// board's silk prints them from left to right (down from 13 on the Uno's
// digital header), in mRows rows (2 for a double header, whose pins
// alternate between the rows as the Mega's 22-53 header does).
struct BoardHeader {
  const char* mLabel;
  int32_t mFirstPin;
  int32_t mLastPin;
  int32_t mRows;
};

struct Board {
  const char* mName;      // the key every command takes: "uno", "nano", "mega"
  const char* mTitle;     // "Arduino Uno"
  const char* mChip;      // "ATmega328P"
  uint8_t mSignature[3];  // what the chip answers to a signature read
  // The first byte address of the boot section, as the board's fuses set
  // it: the bootloader lives from here on, a sketch below it.
  uint32_t mBootStart;
  uint16_t mPageBytes;  // the flash page the bootloader writes at once
  BootProtocol mProtocol;
  uint32_t mBauds[2];  // the rates its bootloaders talk at, to try in order; 0: none
  // Arduino pin numbers: D0 up to mPortPins - 1 sit on the chip's ports; A0
  // is pin mFirstAnalogPin, and the analog inputs A0 to A(mAnalogChannels - 1)
  // follow it (the Nano's A6 and A7 are inputs only, on no port).
  int32_t mPortPins;
  int32_t mFirstAnalogPin;
  int32_t mAnalogChannels;
  const BoardHeader* mHeaders;
  int32_t mHeaderCount;
};

enum : int32_t { kBoardCount = 3 };
// Constant, in the order uno, nano, mega.
extern const Board sBoards[kBoardCount];

// The board named `name` ("uno", "nano", "mega", in any case: "UNO" is
// what people type too), or null.
const Board* FindBoard(const std::string& name);
// The board's title without its maker's name ("Uno", "Mega 2560"), as a
// sentence names it ("A0 is pin 14 on the Uno").
const char* ShortTitle(const Board& board);
// "uno, nano or mega": the names, for the messages that list them.
std::string BoardNamesText();
// The board of the table with this chip's signature, or null.
const Board* BoardWithSignature(const uint8_t signature[3]);
// "ATmega2560" for a signature of a chip found on boards people plug in
// (the table's and their kin), else "an unknown chip".
std::string ChipName(const uint8_t signature[3]);

// What a USB ID tells of the board behind a port.
enum class UsbKind {
  kUnknown,  // nothing in the table
  kArduino,  // one of Arduino's own IDs
  kBridge,   // a USB serial bridge chip, as clones and the classic Nano carry
};

struct UsbBoard {
  UsbKind mKind = UsbKind::kUnknown;
  const char* mName = "";         // "Arduino Uno", "USB serial bridge (Uno, Nano or Mega clone?)"
  const char* mChip = "";         // for a bridge: "CH340", "FTDI", ...; else empty
  const Board* mBoard = nullptr;  // the table's board, when the ID is one of its own
};

// What the table says of a USB ID.
UsbBoard FindUsbBoard(uint16_t vendorId, uint16_t productId);

}  // namespace pwcatalogue

#endif  // PINWRIGHT_CATALOGUE_BOARDS_H
