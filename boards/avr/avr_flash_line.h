// The emulated board as the flasher sees a board: started in its bootloader
// with a blank application section, as one comes out of the box, and its
// serial line in simulated time behind the flasher's line.
#ifndef PINWRIGHT_BOARDS_AVR_AVR_FLASH_LINE_H
#define PINWRIGHT_BOARDS_AVR_AVR_FLASH_LINE_H

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <memory>
#include <string>

#include "boards/avr/avr_board.h"
#include "catalogue/images.h"
#include "flash/flasher.h"

namespace pwavr {

// A `model` whose flash holds only its bootloader (found in `images`), reset
// into it. Null, with the reason in *error, when the bootloader is missing
// or unreadable.
std::unique_ptr<AvrBoard> CreateInBootloader(AvrBoardModel model,
                                             const pwcatalogue::ImageFolders& images,
                                             std::string* error);

// The board's UART as a flash line: bytes written are queued for it, a read
// runs the board until it answers or the wait is over, and a reset is the
// board's own (as DTR would pull it). A crashed board's time stands still:
// its line is lost.
class AvrFlashLine final : public pwflash::FlashLine {
 public:
  explicit AvrFlashLine(AvrBoard& board) : mBoard(board) {}

  bool Write(const uint8_t* bytes, size_t count) override;
  long Read(uint8_t* buffer, size_t capacity, int timeoutMs) override;
  bool PulseReset() override;
  // Bytes in process cross at any speed, as on the sim: link.
  bool SetSpeed(uint32_t baud) override;
  uint64_t NowUs() const override;
  std::string LostText() const override;

 private:
  AvrBoard& mBoard;
  std::deque<uint8_t> mPending;
};

}  // namespace pwavr

#endif  // PINWRIGHT_BOARDS_AVR_AVR_FLASH_LINE_H
