// The serial ports as pinwright shows them, and the port `--port auto`
// stands for.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_PORTS_VIEW_H
#define PINWRIGHT_TOOLS_PINWRIGHT_PORTS_VIEW_H

#include <string>

namespace pwtool {

constexpr const char* kAutoPort = "auto";

// The one port whose USB ID names a board or a bridge chip, into *port;
// false with a one-line *problem listing what was found when there is none
// or more than one.
[[nodiscard]] bool ChooseAutoPort(std::string* port, std::string* problem);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_PORTS_VIEW_H
