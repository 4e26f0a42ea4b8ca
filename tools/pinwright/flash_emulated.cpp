// The emulated board as a flash target: its real bootloader in simulated
// time, reached by bytes queued for its UART, reset by a call as DTR would.
#include <memory>

#include "boards/avr/avr_flash_line.h"
#include "tools/pinwright/flash_target.h"
#include "tools/pinwright/link.h"

namespace pwtool {

using pwavr::AvrBoard;

bool OpenEmulatedFlashTarget(const std::string& model, const pwcatalogue::ImageFolders& images,
                             FlashTarget* target, std::string* error) {
  pwavr::AvrBoardModel m = pwavr::AvrBoardModel::kUno;
  if (!pwavr::AvrBoardModelFromName(model, &m)) {
    *error = UnknownBoardText(model);
    return false;
  }
  std::shared_ptr<AvrBoard> board = pwavr::CreateInBootloader(m, images, error);
  if (!board) return false;
  // The board lives as long as the target's opener, and so beyond the flash
  // for the check that listens on its line.
  target->mOpen = [board](uint32_t, std::string*, int*) -> std::unique_ptr<pwflash::FlashLine> {
    return std::make_unique<pwavr::AvrFlashLine>(*board);
  };
  return true;
}

}  // namespace pwtool
