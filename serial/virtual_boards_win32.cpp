// Windows runs no virtual board (`pinwright board` needs a pseudo-terminal
// or the emulator, which only the Linux and macOS builds have): there is
// nothing to list, and nothing registers.
#include "serial/virtual_boards.h"

namespace pwserial {

std::string VirtualBoardsFolder() {
  return "";
}

std::vector<VirtualBoard> ListVirtualBoards(std::string* problem) {
  (void)problem;
  return {};
}

std::unique_ptr<VirtualBoardEntry> RegisterVirtualBoard(const std::string& model,
                                                        const std::string& port,
                                                        std::string* problem) {
  (void)model;
  (void)port;
  *problem = "virtual boards are not registered on Windows";
  return nullptr;
}

}  // namespace pwserial
