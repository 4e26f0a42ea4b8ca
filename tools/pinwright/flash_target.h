// Where `pinwright flash` writes: a line to the board's bootloader, opened
// at the rate asked for, and how the flashed board is reached afterwards for
// the check `info` makes.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_FLASH_TARGET_H
#define PINWRIGHT_TOOLS_PINWRIGHT_FLASH_TARGET_H

#include <functional>
#include <memory>
#include <string>

#include "catalogue/images.h"
#include "flash/flasher.h"
#include "tools/pinwright/link.h"

namespace pwtool {

struct FlashTarget {
  pwflash::LineOpener mOpen;
  // The emulated board hands itself over to the session; null for a real
  // port, which the session opens again by its name (and so resets).
  std::function<std::unique_ptr<Link>()> mTakeLink;
};

// An emulated `model` ("uno", "nano", "mega") in process, its flash holding
// only its bootloader (found in `images`): a rehearsal of a flash on a board
// out of the box. False with *error when the name is unknown, the bootloader
// is missing or this build has no emulator.
bool OpenEmulatedFlashTarget(const std::string& model, const pwcatalogue::ImageFolders& images,
                             FlashTarget* target, std::string* error);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_FLASH_TARGET_H
