// Builds without simavr (Windows, macOS, or a machine without it) have no
// emulated board; they say so rather than fail to build.
#include "tools/pinwright/link.h"

namespace pwtool {

bool HaveEmulatedBoard() {
  return false;
}

std::unique_ptr<Link> OpenEmulatedLink(const std::string& model, const pwcatalogue::ImageFolders&,
                                       std::string* error) {
  if (error != nullptr) {
    *error = "sim:" + model +
             ": this build has no emulated board; give a serial device or tcp:HOST:PORT";
  }
  return nullptr;
}

}  // namespace pwtool
