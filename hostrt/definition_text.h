// Reading an actor's property definition text as the host does.
#ifndef PINWRIGHT_HOSTRT_DEFINITION_TEXT_H
#define PINWRIGHT_HOSTRT_DEFINITION_TEXT_H

#include <string>
#include <vector>

#include "hostrt/host.h"

namespace hostrt {

// Parses `text`: lines ended by CR, fields separated by runs of tabs,
// "INPROP" or "OUTPROP", name, four-character ID, type ("int", "bool",
// "string"), flags, minimum, maximum, initial value (may be empty). Appends
// the properties to `inputs` and `outputs` in line order and one message per
// malformed line to `errors`; a malformed line adds no property. A null
// text is one error.
void ParseDefinitionText(const char* text, std::vector<Property>& inputs,
                         std::vector<Property>& outputs, std::vector<std::string>& errors);

}  // namespace hostrt

#endif  // PINWRIGHT_HOSTRT_DEFINITION_TEXT_H
