// Where a run finds its board again after it went away: the same port, or
// for a port `--port auto` chose, the same board wherever the OS put it.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_RECONNECT_H
#define PINWRIGHT_TOOLS_PINWRIGHT_RECONNECT_H

#include <string>
#include <vector>

#include "serial/ports.h"
#include "tools/pinwright/link.h"
#include "tools/pinwright/session.h"

namespace pwtool {

// The port the board once at `was` is on now, among `ports`
// (ListSerialPorts'). A board with a USB serial number is the port with its
// IDs and that number, on its old port when it is there again, wherever
// the OS put it otherwise; empty while none has it, or more than one
// elsewhere (which of them would be a guess). A board without one can only
// be looked for where it was: `was`'s own port.
std::string FindBoardAgain(const std::vector<pwserial::PortInfo>& ports,
                           const pwserial::PortInfo& was);

// What opens options.mPort again: the same device or address at the same
// speed; with `chosenByAuto`, the board on it now found again by
// FindBoardAgain (its identity is read here, while it is there).
Reopener MakeReopener(const Options& options, bool chosenByAuto);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_RECONNECT_H
