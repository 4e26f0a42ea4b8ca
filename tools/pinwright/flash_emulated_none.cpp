// A build without simavr: there is no emulated board to flash.
#include "tools/pinwright/flash_target.h"

namespace pwtool {

bool OpenEmulatedFlashTarget(const std::string& model, const pwcatalogue::ImageFolders&,
                             FlashTarget* target, std::string* error) {
  (void)model;
  (void)target;
  *error = "this build of pinwright has no emulated board; flash a real one (--port PORT)";
  return false;
}

}  // namespace pwtool
