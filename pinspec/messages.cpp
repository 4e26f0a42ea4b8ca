// The catalogue of named messages and the bounded formatting of parser errors.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "pinspec/pin_info.h"

// One row per message. The texts are shown to users and compared by the
// generator's readers as they stand, misspellings and all; row 6 keeps its
// trailing space so a firmware name can follow it directly.
// clang-format off
const NamedMessage sNamedMessageList[kNamedMessageCount] = {
    {"INITIAL_TEXT", "// Define the Arduino input/output pins below. Click the 'Help' button to learn how."},
    {"CONNECTED_MESSAGE", "connected"},
    {"READY_MESSAGE", "ready"},
    {"NOT_ENOUGH_PINS_ERROR_MSG", "error: not enough pins"},
    {"GET_BOARD_INFO_MESSAGE", "get board info"},
    {"UNAMED_FIRMWARE_PREFIX", "Unnamed Firmware "},
    {"NOT_CONNECTED_MESSAGE", "Not Connected or Not Running Firmata Firmware"},
    {"PIN_NUMBER_NOT_INTEGER", "Line %d: The pin number must be a valid integer number from 0 to 127."},
    {"PIN_NUMBER_IS_INVALID", "Line %d: The pin number after the PIN statement must be an valid integer."},
    {"PIN_NUMBER_MISSING", "Line %d: The integer pin number after the PIN statement is missing."},
    {"PIN_TYPE_INVALID", "Line %d: The pin type must be one of these: ANALOG, DIGITAL, PWM, SERVO, STEPPER, ENCODER, or PULLUP."},
    {"PIN_TYPE_MISSING", "Line %d: The pin type is missing. It should be one of the following: ANALOG, DIGITAL, PWM, SERVO, STEPPER, ENCODER, or PULLUP."},
    {"PIN_DIRECTION_INVALID", "Line %d: The pin direction must be INPUT or OUTPUT."},
    {"PIN_DIRECTION_MISSING", "Line %d: The pin direction (INPUT or OUTPUT) is missing."},
    {"PIN_INVALID_DIRECTION", "Line %d: the pin type '%s' cannot be used as an %s"},
    {"MIN_VALUE_INVALID", "Line %d: The minimum value '%s' is not a valid integer."},
    {"MAX_VALUE_INVALID", "Line %d: The maximum value '%s' is not a valid integer."},
    {"MAX_VALUE_MISSING", "Line %d: A minumum value has been specified, but the maximum value is missing."},
    {"INIT_VALUE_INVALID", "Line %d: The init value '%s' is not a valid integer."},
    {"INIT_VALUE_OUT_OF_RANGE", "Line %d: The init value %lld is not within the range specfied by the minimum and maximum values."},
    {"DIG_MIN_MAX_INVALID", "Line %d: The minimum and maximum for a digital pin is not 0 and 1."},
    {"UNEXPECTED_PARAMETERS", "Line %d: Unexpected parameters starting at '%s'."},
    {"NO_PIN_SPECIFICATION", "Line %d: Firmata specification does not start with PIN"},
    {"DOES_NOT_END_DOUBLE_QUOTE", "Line %d: The %s '%s' does not end with a double quote."},
    {"BOARD_CAPS_START_COMMENT", "// START OF BOARD CAPABILITIES\n//\n"},
    {"BOARD_CAPS_END_COMMENT", "//\n// END OF BOARD CAPABILITIES\n\n"},
    {"BOARD_CAPS_ITEM", "// PIN %d: %s\n"},
    {"GEN_SPEC_ERROR_NONE", "// GEN SPEC ERROR: for pin mode %s, none of the %d pins requested were generated.\n"},
    {"GEN_SPEC_ERROR_NUMBER", "// GEN SPEC ERROR: for pin mode %s, only %d of the %d pins requested were generated.\n"},
    {"AUTO_GEN_SPEC_COMMENT", "// AUTOMATICALLY GENERATED PIN SPECIFICATION\n\n"},
    {"ERROR_HEADER_COMMENT", "// GEN SPEC ERROR: Some of the requested pins could not be generated.\n"},
    {"SPEC_NOT_STORED_ERROR_MSG", "error: specification not stored"},
    {"QUERY_NOT_SENT_ERROR_MSG", "error: board query not sent"},
    {"TOO_MANY_PINS", "Line %d: This is pin 1000 of direction %s, but the actor can show at most 999 pins of each direction: their property IDs have three digits."},
};
// clang-format on

const char* GetNamedMessage(const char* key) {
  if (key != nullptr) {
    for (const NamedMessage& row : sNamedMessageList) {
      if (strcmp(row.mKey, key) == 0) return row.mText;
    }
  }
  return "Unknown Error";
}

namespace {

// vsnprintf cuts at the buffer's end and still terminates it; a negative
// result means the format itself failed, and then nothing in the buffer can
// be trusted. The formats are the catalogue's own texts, never user text, so
// the compiler's wish for a literal format does not apply here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string FormatBounded(const char* format, ...) {
  if (format == nullptr) return std::string();
  char buffer[kParserMessageBufferSize];
  va_list args;
  va_start(args, format);
  // clang-tidy 14's analyzer loses the va_start above (a false report): the
  // list is started.
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  const int written = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (written < 0) return std::string();
  const size_t length = static_cast<size_t>(written) < sizeof buffer ? static_cast<size_t>(written)
                                                                     : sizeof buffer - 1;
  return std::string(buffer, length);
}
#pragma GCC diagnostic pop

}  // namespace

std::string PrintErrorWithLineNumber(const char* format, int32_t line) {
  return FormatBounded(format, line);
}

std::string PrintErrorWithLineNumber(const char* format, int32_t line, const std::string& arg) {
  return FormatBounded(format, line, arg.c_str());
}

std::string PrintErrorWithLineNumber(const char* format, int32_t line, const std::string& arg1,
                                     const std::string& arg2) {
  return FormatBounded(format, line, arg1.c_str(), arg2.c_str());
}

std::string PrintErrorWithLineNumberAndValue(const char* format, int32_t line, int64_t value) {
  return FormatBounded(format, line, static_cast<long long>(value));
}
