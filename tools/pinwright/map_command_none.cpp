// Builds without the pin map's board table (no emulated board to capture it
// from) draw no map and print no notes.
#include "tools/pinwright/commands.h"

namespace pwtool {

ExitStatus MapCommand(const Invocation&) {
  Complain(
      "map: this build has no board table (it is captured from the emulated board, which "
      "needs simavr and the firmware images)");
  return kExitUsage;
}

std::vector<PinNote> FindBoardNotes(const WireWatch&, const PinInfoList&) {
  return {};
}

}  // namespace pwtool
