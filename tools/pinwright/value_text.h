// The values pinwright writes to an actor's inputs, as --set and the live
// view's typed lines give them: the grammar of a value, and the checks that
// it names an input of the specification and fits its range.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_VALUE_TEXT_H
#define PINWRIGHT_TOOLS_PINWRIGHT_VALUE_TEXT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "hostrt/host.h"
#include "tools/pinwright/live_view.h"

namespace pwtool {

// Reads a value as --set takes it: on/off, high/low, true/false, or a plain
// decimal integer: digits with an optional leading '-', no leading zero, no
// sign '+', no space, no base prefix (what strtoll would read as octal or
// hex, a user reads as decimal or as nothing).
[[nodiscard]] bool ParseValue(const std::string& text, int64_t* value);

// "0 to 255"; "any 64-bit integer" for the whole range.
std::string RangeText(int64_t low, int64_t high);

// The actor's input for `name` and `text` read as its value, with the
// checks --set makes: a pin input of the specification, a value it takes
// within its range. False with the one-line reason in *problem.
[[nodiscard]] bool ResolveSet(const std::vector<hostrt::Property>& inputs, const std::string& file,
                              const std::string& name, const std::string& text, uint16_t* index,
                              int64_t* value, std::string* problem);

// A line typed in the live view: NAME=VALUE, or the KEY the view shows for
// the input in place of its name (a name the specification gave wins over
// a key). False with what to tell the user in *problem.
[[nodiscard]] bool ResolveTypedLine(const std::vector<hostrt::Property>& inputs,
                                    const std::vector<ViewPin>& pins, const std::string& file,
                                    const std::string& line, uint16_t* index, int64_t* value,
                                    std::string* problem);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_VALUE_TEXT_H
