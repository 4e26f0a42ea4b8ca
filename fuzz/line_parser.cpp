// Arbitrary bytes as a whole specification text. Beyond not crashing, every
// result must keep the parser's promises: records of parsed pins only, and a
// message within its bound that starts with its line number.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "pinspec/pin_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  PinInfoList list;
  std::string error;
  const bool ok = ParseFirmataSetupSpec(text, list, error);
  for (const PinInfo& info : list) {
    if (info.mPin < 0 || info.mPin > 127) abort();
    if (info.mType < kPinTypeDigitalInput || info.mType > kPinTypePullupInput) abort();
  }
  if (ok) {
    if (!error.empty()) abort();
  } else {
    if (error.size() > 255 || strncmp(error.c_str(), "Line ", 5) != 0) abort();
  }
  return 0;
}
