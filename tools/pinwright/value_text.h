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

// Reads a value as --set, the live view and the board's --pin take it:
// on/off, high/low, true/false in any case, or a plain decimal integer:
// digits with an optional leading '-', no leading zero, no sign '+', no
// base prefix (what strtoll would read as octal or hex, a user reads as
// decimal or as nothing). Spaces around it are no part of it.
[[nodiscard]] bool ParseValue(const std::string& text, int64_t* value);

// KEY=VALUE as every surface takes it, split at its last '=' with the spaces
// around each side dropped ("lamp = on"). False without an '=' or a key.
[[nodiscard]] bool SplitAssignment(const std::string& text, std::string* key, std::string* value);

// "0 to 255"; "any 64-bit integer" for the whole range.
std::string RangeText(int64_t low, int64_t high);

// The actor's input `key` names and `text` read as its value, with the
// checks --set makes: a pin input of the specification, a value it takes
// within its range. The key is the input's name, or what the view's row of
// it shows: its key ("1") or its pin's Arduino name ("D4", "A0", in any
// case); a name the specification gave wins over the others. False with the
// one-line reason in *problem.
[[nodiscard]] bool ResolveSet(const std::vector<hostrt::Property>& inputs,
                              const std::vector<ViewPin>& pins, const std::string& file,
                              const std::string& key, const std::string& text, uint16_t* index,
                              int64_t* value, std::string* problem);

// A line typed in the live view, KEY=VALUE read as --set reads it. False
// with what to tell the user in *problem.
[[nodiscard]] bool ResolveTypedLine(const std::vector<hostrt::Property>& inputs,
                                    const std::vector<ViewPin>& pins, const std::string& file,
                                    const std::string& line, uint16_t* index, int64_t* value,
                                    std::string* problem);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_VALUE_TEXT_H
