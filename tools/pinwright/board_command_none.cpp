// Builds without simavr have no emulated board to serve.
#include "tools/pinwright/commands.h"

namespace pwtool {

bool HasVirtualBoard() {
  return false;
}

ExitStatus BoardCommand(const Invocation& invocation) {
  (void)invocation;
  Complain("board: this build has no emulated board (it needs simavr, on Linux)");
  return kExitUsage;
}

}  // namespace pwtool
