// The serial ports as pinwright shows them, and the port `--port auto`
// stands for.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_PORTS_VIEW_H
#define PINWRIGHT_TOOLS_PINWRIGHT_PORTS_VIEW_H

#include <string>

#include "serial/port_name.h"
#include "tools/pinwright/exit_status.h"

namespace pwtool {

// The one port whose USB ID names a board or a bridge chip, into *port;
// with none, the one virtual board running here. False with a one-line
// *problem listing what was found when there is none or more than one
// (with nothing at all, what to check).
[[nodiscard]] bool ChooseAutoPort(std::string* port, std::string* problem);

// --port as `given`, into *port, with auto replaced by the port it
// chooses: kExitOk, else the status to exit with (a name no command can
// reach is a usage error), the reason printed in one line.
[[nodiscard]] ExitStatus ReadPortOption(const std::string& given, pwserial::PortName* port);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_PORTS_VIEW_H
