// Hints for the classic mistakes of a specification text, said after the
// editor's own message (which stays as the catalogue gives it): an analog
// pin written A0, a name without quotes or in typographic quotes, a tab
// between fields, and a pin that two lines use. Pure text work (no host,
// no board), so that the help page's WebAssembly build can say them as
// pinwright does; the plug-in has none of it.
#ifndef PINWRIGHT_PINSPEC_TEXT_HINTS_H
#define PINWRIGHT_PINSPEC_TEXT_HINTS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "pinspec/pin_info.h"

// What a hint needs of the board the text is for: its short title ("Uno")
// and its Arduino numbering of the analog inputs (A0 is mFirstAnalogPin).
struct HintBoard {
  const char* mTitle;
  int32_t mFirstAnalogPin;
  int32_t mAnalogChannels;
};

// The hint for a line the editor's check refused, "" when none of the
// classic mistakes is in it.
[[nodiscard]] std::string HintForLine(const std::string& line, const HintBoard& board);

// The hint for the line the editor's message names ("Line 3: ..."), read
// out of `text` (its line ends LF, CR LF or CR); "" when the message names
// no line or the line shows none of the classic mistakes.
[[nodiscard]] std::string HintForMessage(const std::string& text, const std::string& message,
                                         const HintBoard& board);

// Notes on a text the check accepts: one for each pin that more than one
// line gives, whose last line's mode is the one the board keeps.
[[nodiscard]] std::vector<std::string> SharedPinNotes(const PinInfoList& records);

#endif  // PINWRIGHT_PINSPEC_TEXT_HINTS_H
