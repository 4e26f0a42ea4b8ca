// The records a pin specification line becomes, the pin-type table, the
// message catalogue and the parsers of the pin specification language.
#ifndef PINWRIGHT_PINSPEC_PIN_INFO_H
#define PINWRIGHT_PINSPEC_PIN_INFO_H

#include <stdint.h>

#include <limits>
#include <string>
#include <vector>

struct s_firmata;

enum PinType : int32_t {
  kPinTypeUnknown = 0,
  kPinTypeDigitalInput = 1,
  kPinTypeDigitalOutput = 2,
  kPinTypeAnalogInput = 3,
  kPinTypePwmOutput = 4,
  kPinTypeServoOutput = 5,
  kPinTypeStepperOutput = 6,
  kPinTypeEncoderInput = 7,
  kPinTypePullupInput = 8,
};
enum : int32_t { kPinTypeCount = 9 };

enum PinDirection : int32_t {
  kPinDirectionNone = 0,
  kPinDirectionInput = 1,   // the board delivers values: an output property
  kPinDirectionOutput = 2,  // the board receives values: an input property
};

struct PinSpec {
  int32_t mPinType;
  int32_t mDirection;
  int32_t mIsDigital;
  int32_t mFirmataMode;  // -1 for none
  const char* mDescription;
};

extern const PinSpec sPinSpecs[kPinTypeCount];
extern const char* const sValidPinTypeNames[];  // seven keywords, then null

// Row of sPinSpecs for a type 0..8, or null for any other number.
const PinSpec* GetPinSpec(int32_t type);
// Row index whose description equals `description` exactly, or -1.
int32_t FindPinTypeByDescription(const std::string& description);

class PinInfo {
 public:
  int64_t mPin = 0;
  std::string mName;
  int32_t mType = kPinTypeUnknown;
  int64_t mMin = std::numeric_limits<int64_t>::min();
  int64_t mMax = std::numeric_limits<int64_t>::max();
  int64_t mInit = 0;
  std::string mHelp;

  void Reset();
};

class PinInfoList : public std::vector<PinInfo> {
 public:
  // Sends the Firmata mode of every record of type 1..8, in list order.
  void UpdateFirmataPins(s_firmata* firmata) const;
};

typedef std::vector<std::string> string_list;

// --- Named messages -----------------------------------------------------------

struct NamedMessage {
  const char* mKey;
  const char* mText;
};
extern const NamedMessage sNamedMessageList[31];

// The catalogue's constant text for `key`, or "Unknown Error".
const char* GetNamedMessage(const char* key);
// printf-style into 256 bytes: at most 255 characters.
std::string PrintErrorWithLineNumber(const char* format, int32_t line);
std::string PrintErrorWithLineNumber(const char* format, int32_t line, std::string arg);
std::string PrintErrorWithLineNumber(const char* format, int32_t line, std::string arg1,
                                     std::string arg2);

// --- Line and text parsers ----------------------------------------------------

enum LineParseResult : int32_t {
  kLinePinParsed = 0,
  kLineIgnored = 1,
  kLineError = 2,
};

LineParseResult ParseFirmataSetupLine(std::string line, int32_t lineNumber, PinInfo& info,
                                      std::string& error);
bool GetQuotedText(std::string label, int32_t lineNumber, const string_list& tokens,
                   size_t& position, std::string& text, std::string& error);
bool IsValidInteger(const std::string& token, int64_t& value);
void MakeLower(std::string& text);
bool EndsWithDoubleQuote(const std::string& text);
const char* SkipWhitespace(const char* position);

bool ParseFirmataSetupSpec(std::string text, PinInfoList& list, std::string& error);

#endif  // PINWRIGHT_PINSPEC_PIN_INFO_H
