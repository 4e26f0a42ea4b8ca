// What the setup editor's check makes of a text, as pure text work: the line
// ends it hands the parser and the message it shows for a rejected text. The
// editor's validator and the help page's live check both come through here,
// so the page shows the editor's own words.
#include <stddef.h>

#include <string>

#include "pinspec/pin_info.h"

const char kSetupFormatHint[] =
    "(The format for specifying a pin is: PIN NUMBER [\"name\"] TYPE DIRECTION [MINIMUM "
    "MAXIMUM [INIT_VALUE]] \"help string\")";

size_t NormalizeLineEnds(const char* text, size_t size, char* out) {
  char* d = out;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '\r') {
      *d++ = '\n';
      if (i + 1 < size && text[i + 1] == '\n') ++i;
    } else {
      *d++ = text[i];
    }
  }
  *d = '\0';
  return static_cast<size_t>(d - out);
}

bool CheckSetupText(const char* normalized, PinInfoList& list, std::string& message) {
  std::string error;
  if (ParseFirmataSetupSpec(std::string(normalized), list, error)) return true;
  // Shown under every error so that the user sees the shape of a good line.
  message = error + "\r" + kSetupFormatHint;
  return false;
}
