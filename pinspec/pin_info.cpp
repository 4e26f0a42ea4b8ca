// The pin-type table, the type keywords, and the records of parsed lines.
#include "pinspec/pin_info.h"

#include <limits>

// Row index = mPinType. Each description is "<type keyword> <direction
// keyword>" so that the line parser finds a line's type by joining its two
// lower-cased keywords; "unknown" holds no space and so never matches.
// clang-format off
const PinSpec sPinSpecs[kPinTypeCount] = {
    // mPinType               mDirection           digital  mode  mDescription
    {kPinTypeUnknown,         kPinDirectionNone,   0,       -1,   "unknown"},
    {kPinTypeDigitalInput,    kPinDirectionInput,  1,       0,    "digital input"},
    {kPinTypeDigitalOutput,   kPinDirectionOutput, 1,       1,    "digital output"},
    {kPinTypeAnalogInput,     kPinDirectionInput,  0,       2,    "analog input"},
    {kPinTypePwmOutput,       kPinDirectionOutput, 0,       3,    "pwm output"},
    {kPinTypeServoOutput,     kPinDirectionOutput, 0,       4,    "servo output"},
    {kPinTypeStepperOutput,   kPinDirectionOutput, 0,       8,    "stepper output"},
    {kPinTypeEncoderInput,    kPinDirectionInput,  0,       9,    "encoder input"},
    {kPinTypePullupInput,     kPinDirectionInput,  1,       11,   "pullup input"},
};
// clang-format on

const char* const sValidPinTypeNames[] = {
    "digital", "analog", "pwm", "servo", "stepper", "encoder", "pullup", nullptr,
};

const PinSpec* GetPinSpec(int32_t type) {
  if (type < 0 || type >= kPinTypeCount) return nullptr;
  return &sPinSpecs[type];
}

int32_t FindPinTypeByDescription(const std::string& description) {
  for (int32_t row = 0; row < kPinTypeCount; ++row) {
    if (description == sPinSpecs[row].mDescription) return row;
  }
  return -1;
}

void PinInfo::Reset() {
  mPin = 0;
  mName.clear();
  mType = kPinTypeUnknown;
  mMin = std::numeric_limits<int64_t>::min();
  mMax = std::numeric_limits<int64_t>::max();
  mInit = 0;
  mHelp.clear();
}

size_t PropertyNameLength(const std::string& name) {
  // A UTF-8 character has at most three continuation bytes.
  constexpr size_t kUtf8MaxContinuationBytes = 3;
  const auto continues = [&name](size_t at) {
    return (static_cast<unsigned char>(name[at]) & 0xC0u) == 0x80u;
  };
  if (name.size() <= kPropertyNameMaxBytes) return name.size();
  size_t cut = kPropertyNameMaxBytes;
  while (cut > kPropertyNameMaxBytes - kUtf8MaxContinuationBytes && continues(cut)) --cut;
  return continues(cut) ? kPropertyNameMaxBytes : cut;
}

size_t Utf8SequenceAt(const std::string& text, size_t at, uint32_t* codePoint) {
  const unsigned char b = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  uint32_t c = 0;
  if (b < 0x80) {
    *codePoint = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    c = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    c = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    c = b & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char t = static_cast<unsigned char>(text[at + k]);
    if ((t & 0xC0u) != 0x80u) return 0;
    c = (c << 6) | (t & 0x3Fu);
  }
  static const uint32_t sSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < sSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *codePoint = c;
  return length;
}
