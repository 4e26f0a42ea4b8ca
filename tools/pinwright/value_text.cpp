// The grammar of the values pinwright writes, and the checks that a value
// names an input of the specification and fits its range.
#include "tools/pinwright/value_text.h"

#include <ctype.h>

#include <limits>
#include <map>

#include "tools/pinwright/session.h"

namespace pwtool {

namespace {

// Only spaces and tabs are dropped. The second loop stops at `a`, so a text of blanks alone gives
// an empty string.
std::string Trimmed(const std::string& s) {
  size_t a = 0;
  size_t b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

std::string Lowered(std::string s) {
  // tolower is undefined for a negative char, so bytes above 0x7F are made unsigned first.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The name of the input `key` stands for: the key as it is when an input
// has that name, else the name of the row whose key or Arduino pin name it
// is; the key as it is when none is.
std::string InputNamed(const std::vector<hostrt::Property>& inputs,
                       const std::vector<ViewPin>& pins, const std::string& key) {
  // The search starts past the fixed properties, so a key can't name one of them. Names are
  // compared with their case, before any row is looked at.
  for (size_t i = Session::kFixedInputs; i < inputs.size(); ++i) {
    if (inputs[i].mName == key) return key;
  }
  const std::string lowered = Lowered(key);
  for (const ViewPin& pin : pins) {
    if (!pin.mToBoard) continue;
    // A row with no board name or a negative pin must not match by it: an empty key would equal
    // the empty name, and "d-1" would pass for a pin.
    const bool pinName =
        (!pin.mBoardName.empty() && lowered == Lowered(pin.mBoardName)) ||
        (pin.mPin >= 0 && lowered == "d" + std::to_string(static_cast<long long>(pin.mPin)));
    // The row's key must match exactly, while pin names were lowered on both sides. The first row
    // that fits wins.
    if (pin.mKey == key || pinName) return pin.mName;
  }
  return key;
}

}  // namespace

bool SplitAssignment(const std::string& text, std::string* key, std::string* value) {
  // Splitting at the last '=' lets a name hold one itself: "a=b=1" gives the key "a=b" and the
  // value "1".
  const size_t eq = text.rfind('=');
  if (eq == std::string::npos) return false;
  *key = Trimmed(text.substr(0, eq));
  *value = Trimmed(text.substr(eq + 1));
  // An empty value still passes here; ParseValue refuses it later.
  return !key->empty();
}

bool ParseValue(const std::string& given, int64_t* value) {
  static const std::map<std::string, int64_t> sWords = {{"on", 1},  {"off", 0},  {"high", 1},
                                                        {"low", 0}, {"true", 1}, {"false", 0}};
  const std::string text = Trimmed(given);
  const auto word = sWords.find(Lowered(text));
  if (word != sWords.end()) {
    *value = word->second;
    return true;
  }
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  // "0" and "-0" pass and both give 0; a lone "-" and "007" are refused.
  if (digits.empty() || (digits[0] == '0' && digits.size() > 1)) return false;
  // Accumulated downwards: the most negative value has no positive twin.
  int64_t v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    const int d = c - '0';
    // Tested before the multiplication, since signed overflow is undefined. Division truncates
    // towards zero, so the bound is exact: after -922337203685477580 a digit 8 still fits and
    // gives the minimum, but a 9 moves the bound to -922337203685477579 and is refused.
    if (v < (std::numeric_limits<int64_t>::min() + d) / 10) return false;
    v = v * 10 - d;
  }
  if (!negative) {
    // 9223372036854775808 without a sign gets this far, but its negation would overflow.
    if (v == std::numeric_limits<int64_t>::min()) return false;
    v = -v;
  }
  *value = v;
  return true;
}

std::string RangeText(int64_t low, int64_t high) {
  if (low == std::numeric_limits<int64_t>::min() && high == std::numeric_limits<int64_t>::max()) {
    return "any 64-bit integer";
  }
  return std::to_string(low) + " to " + std::to_string(high);
}

bool ResolveSet(const std::vector<hostrt::Property>& inputs, const std::vector<ViewPin>& pins,
                const std::string& file, const std::string& key, const std::string& text,
                uint16_t* index, int64_t* value, std::string* problem) {
  const std::string name = InputNamed(inputs, pins, Trimmed(key));
  *index = 0;
  // *index counts from 1, so 0 can mean "not found" and also ends the loop at the first match.
  for (size_t i = Session::kFixedInputs; i < inputs.size() && *index == 0; ++i) {
    if (inputs[i].mName == name) *index = static_cast<uint16_t>(i + 1);
  }
  if (*index == 0) {
    std::string names;
    for (size_t i = Session::kFixedInputs; i < inputs.size(); ++i) {
      names += (names.empty() ? "\"" : ", \"") + inputs[i].mName + "\"";
    }
    *problem = file + " has no output pin of that name" +
               (names.empty() ? std::string(" (it has none)") : " (it has " + names + ")");
    return false;
  }
  // Back from the 1-based index to the vector's position.
  const hostrt::Property& input = inputs[*index - 1u];
  const int64_t low = input.mMin.mValue.mInteger;
  const int64_t high = input.mMax.mValue.mInteger;
  const std::string takes = "; \"" + input.mName + "\" takes " + RangeText(low, high);
  if (!ParseValue(text, value)) {
    *problem = "\"" + Trimmed(text) +
               "\" is not a plain decimal integer (or on, off, high, low, true, false)" + takes;
    return false;
  }
  // Both ends of the range are allowed. A value outside it has already been stored in *value, so
  // callers must go by the result.
  if (*value < low || *value > high) {
    *problem = std::to_string(*value) + " is out of range" + takes;
    return false;
  }
  return true;
}

bool ResolveTypedLine(const std::vector<hostrt::Property>& inputs, const std::vector<ViewPin>& pins,
                      const std::string& file, const std::string& line, uint16_t* index,
                      int64_t* value, std::string* problem) {
  std::string key;
  std::string text;
  if (!SplitAssignment(line, &key, &text)) {
    *problem = "type NAME=VALUE (or KEY=VALUE with the key shown beside the input)";
    return false;
  }
  // The typed line is put before the reason.
  if (!ResolveSet(inputs, pins, file, key, text, index, value, problem)) {
    *problem = line + ": " + *problem;
    return false;
  }
  return true;
}

}  // namespace pwtool
