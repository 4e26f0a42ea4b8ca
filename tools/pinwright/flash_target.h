// Where `pinwright flash` writes: a line to the board's bootloader, opened
// at the rate asked for.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_FLASH_TARGET_H
#define PINWRIGHT_TOOLS_PINWRIGHT_FLASH_TARGET_H

#include <string>

#include "catalogue/images.h"
#include "flash/flasher.h"

namespace pwtool {

struct FlashTarget {
  pwflash::LineOpener mOpen;
};

// An emulated `model` ("uno", "nano", "mega") in process, its flash holding
// only its bootloader (found in `images`): a rehearsal of a flash on a board
// out of the box. False with *error when the name is unknown, the bootloader
// is missing or this build has no emulator.
bool OpenEmulatedFlashTarget(const std::string& model, const pwcatalogue::ImageFolders& images,
                             FlashTarget* target, std::string* error);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_FLASH_TARGET_H
