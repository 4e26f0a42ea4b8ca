// For builds that run no virtual board: Windows (no pseudo-terminal, no
// emulator) and the macOS program built for its oldest systems, which
// lack the emulator and the calls relative to a folder that the entries
// are read through. There is nothing to list, and nothing registers.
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
  *problem = "this build registers no virtual board";
  return nullptr;
}

}  // namespace pwserial
