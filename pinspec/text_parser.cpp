// A whole pin specification: lines end at LF, CR or CR LF, are numbered from
// 1 with every line end counted, and parsing stops at the first bad line.
#include <stdint.h>

#include "pinspec/pin_info.h"

namespace {

const char* FindLineEnd(const char* position) {
  while (*position != '\0' && *position != '\r' && *position != '\n') ++position;
  return position;
}

}  // namespace

bool ParseFirmataSetupSpec(const std::string& text, PinInfoList& list, std::string& error) {
  list.clear();
  // The text ends at its first NUL, as it does for the host's C strings.
  const char* position = SkipWhitespace(text.c_str());
  if (*position == '\0') return true;

  int32_t lineNumber = 1;
  PinInfo info;
  int32_t inputPins = 0;
  int32_t outputPins = 0;
  for (;;) {
    const char* lineEnd = FindLineEnd(position);
    const LineParseResult result = ParseFirmataSetupLine(
        std::string(position, static_cast<size_t>(lineEnd - position)), lineNumber, info, error);
    if (result == kLinePinParsed) {
      const PinSpec* spec = GetPinSpec(info.mType);
      const bool output = spec != nullptr && spec->mDirection == kPinDirectionOutput;
      int32_t& count = output ? outputPins : inputPins;
      if (spec != nullptr && ++count > kMaxPinsPerDirection) {
        error = PrintErrorWithLineNumber(GetNamedMessage("TOO_MANY_PINS"), lineNumber,
                                         output ? "OUTPUT" : "INPUT");
        return false;
      }
      list.push_back(info);
    } else if (result == kLineError) {
      return false;
    }
    if (*lineEnd == '\0') return true;
    position = lineEnd + ((lineEnd[0] == '\r' && lineEnd[1] == '\n') ? 2 : 1);
    position = SkipWhitespace(position);
    // A text of more than 2^31 lines is absurd, but its numbering must not
    // overflow: the last number repeats instead.
    if (lineNumber < INT32_MAX) ++lineNumber;
    if (*position == '\0') return true;
  }
}
