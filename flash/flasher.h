// Loading a flash image through a board's own bootloader: STK500v1 for the
// Uno's optiboot and the Nano's ATmegaBOOT, STK500v2 for the Mega 2560's
// bootloader. The chip's signature is checked against the board named (the
// catalogue's row), every page is written, read back and compared.
//
// Tool equipment: never linked into the plug-in. Single-threaded.
#ifndef PINWRIGHT_FLASH_FLASHER_H
#define PINWRIGHT_FLASH_FLASHER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "catalogue/boards.h"
#include "flash/intel_hex.h"

namespace pwflash {

// The flasher reads a board as the catalogue gives it: chip, signature,
// boot section, page size, protocol and rates.
using pwcatalogue::Board;
using pwcatalogue::BootProtocol;

// The wire to the bootloader, in its own time: the wall clock on a real
// port, simulated time on the emulated board.
class FlashLine {
 public:
  virtual ~FlashLine() = default;
  // False when the port is lost; LostText() says why.
  virtual bool Write(const uint8_t* bytes, size_t count) = 0;
  // Waits at most `timeoutMs` for bytes; the count read, 0 when none came,
  // -1 when the port is lost.
  virtual long Read(uint8_t* buffer, size_t capacity, int timeoutMs) = 0;
  // Pulls the board's reset line through DTR and RTS; false when the port
  // has no modem lines (the board is then reset by the port's opening).
  virtual bool PulseReset() = 0;
  // Sets the open line to `baud` in place, with no close (which would drop
  // DTR and reset the board): the sketch a bootloader starts may talk at
  // another speed than the bootloader. False where the line's speed is not
  // this end's to set (a TCP line runs at whatever its far end runs).
  virtual bool SetSpeed(uint32_t baud) {
    (void)baud;
    return false;
  }
  virtual uint64_t NowUs() const = 0;
  virtual std::string LostText() const = 0;
};

enum class FlashError {
  kNone,
  kCannotOpen,  // the port would not open (mOpenStatus says how)
  kNoAnswer,    // no bootloader answered after its tries
  kWrongChip,   // the signature is another chip's
  kTooLarge,    // the image does not fit below the bootloader
  kVerify,      // what was read back differs
  kLost,        // the port failed, or the bootloader went quiet or refused, mid-flash
  kStopped,     // Ctrl-C
};

struct FlashResult {
  FlashError mError = FlashError::kNone;
  std::string mText;                // one line, for the user; empty when done
  std::string mWarning;             // done, but something to say: one line, or empty
  int mOpenStatus = 0;              // the opener's own code, for kCannotOpen
  uint32_t mBaud = 0;               // the rate the bootloader answered at
  uint32_t mImageBytes = 0;         // bytes of flash written (whole pages)
  uint64_t mWireBytes = 0;          // bytes both ways, bootloader talk included
  uint64_t mTransferWireBytes = 0;  // of them, those after the bootloader's answer
  uint64_t mSyncUs = 0;             // from the first reset to the bootloader's answer
  uint64_t mTransferUs = 0;         // from its answer to the last verified page
  // When done: the line, still open at mBaud, on which the bootloader has
  // just started the sketch; listening on it hears the sketch's own start
  // without another reset. Closing it may reset the board (a real port's
  // DTR drops).
  std::unique_ptr<FlashLine> mLine;
};

// Opens the port at `baud`; null with *text and *status (the caller's code)
// when it cannot.
using LineOpener =
    std::function<std::unique_ptr<FlashLine>(uint32_t baud, std::string* text, int* status)>;
// Called as pages go: phase "writing" or "verifying", bytes done of total.
using FlashProgress = std::function<void(const char* phase, uint32_t done, uint32_t total)>;

// Where the bootloader answers: the port's name, for messages.
struct FlashRequest {
  const Board* mBoard = nullptr;  // the catalogue's row
  const HexImage* mImage = nullptr;
  std::string mPortName;
  LineOpener mOpen;
  FlashProgress mProgress;               // may be empty
  std::function<bool()> mStopRequested;  // may be empty
};

// Writes and verifies the image; the board is left in its bootloader's hands
// (it starts the sketch when the bootloader leaves), the line open in
// mLine. kTooLarge is found before the port is opened.
FlashResult FlashImage(const FlashRequest& request);

}  // namespace pwflash

#endif  // PINWRIGHT_FLASH_FLASHER_H
