/*
 * Turns a plug-in's property definition text into Property records, reporting problems as messages
 * rather than stopping. The text is cut at each CR, each line is split into eight fields, and
 * those fields are checked in order before the limits and the initial value are converted to the
 * declared type. The first failed check on a line adds one message and moves on to the next line,
 * so one bad line does not hide the good ones after it. Results are appended, so the caller's
 * vectors keep what they already held.
 */
#include "hostrt/definition_text.h"

#include <cstdlib>
#include <cstring>

namespace hostrt {

namespace {

// For example, "a", two tabs, "b", one tab gives "a", "b" and "". An empty field in the middle of
// a line cannot be expressed, since the tabs around it merge into one separator.
std::vector<std::string> SplitFields(const std::string& line) {
  // Tabs only align the columns: a run of them is one separator. A line that
  // ends in tabs has an empty last field (the initial value of a text output).
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    size_t end = line.find('\t', i);
    if (end == std::string::npos) end = line.size();
    fields.push_back(line.substr(i, end - i));
    i = end;
    while (i < line.size() && line[i] == '\t') ++i;
    // Reached only when tabs ran to the end of the line; a line that ends in text has end equal to
    // its size and gains no extra field.
    if (end < line.size() && i == line.size()) fields.emplace_back();
  }
  return fields;
}

bool ParseNumber(const std::string& text, int64_t& out) {
  // strtoll accepts "" as 0 with nothing left over, so empty text has to be refused here.
  if (text.empty()) return false;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == nullptr || *end != '\0') return false;
  out = value;
  return true;
}

// Fills `value` from `text` for a property of type `type`; strings keep only
// the text ("*" means no limit, empty means no initial text).
bool ParseValue(const std::string& type, const std::string& text, Value& value) {
  value = Value{};
  if (type == "string") return true;
  int64_t number = 0;
  if (!ParseNumber(text, number)) return false;
  if (type == "bool") {
    if (number != 0 && number != 1) return false;
    value.mType = kValueTypeBoolean;
  } else {
    value.mType = kValueTypeInteger;
  }
  // Booleans are stored through mInteger too, which lets the limit check compare both types the
  // same way.
  value.mValue.mInteger = number;
  return true;
}

}  // namespace

void ParseDefinitionText(const char* text, std::vector<Property>& inputs,
                         std::vector<Property>& outputs, std::vector<std::string>& errors) {
  if (text == nullptr) {
    errors.push_back("definition text is null");
    return;
  }
  std::string all(text);
  if (all.empty()) {
    errors.push_back("definition text is empty");
    return;
  }
  // This and the line feed check only report; parsing goes on, and a last line without CR is still
  // read.
  if (all.back() != '\r') errors.push_back("definition text does not end with CR");
  if (all.find('\n') != std::string::npos) errors.push_back("definition text holds a line feed");

  size_t start = 0;
  int lineNumber = 0;
  while (start < all.size()) {
    size_t end = all.find('\r', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    // Advanced before any check, so that a continue below cannot read the same line again.
    start = end + 1;
    ++lineNumber;
    const std::string where = "definition line " + std::to_string(lineNumber) + ": ";

    std::vector<std::string> f = SplitFields(line);
    if (f.size() != 8) {
      errors.push_back(where + std::to_string(f.size()) + " fields, 8 expected");
      continue;
    }
    Property p;
    const std::string& direction = f[0];
    if (direction != "INPROP" && direction != "OUTPROP") {
      errors.push_back(where + "unknown direction \"" + direction + "\"");
      continue;
    }
    if (f[1].empty()) {
      errors.push_back(where + "empty name");
      continue;
    }
    if (f[2].size() != 4) {
      errors.push_back(where + "ID \"" + f[2] + "\" is not four characters");
      continue;
    }
    if (f[3] != "int" && f[3] != "bool" && f[3] != "string") {
      errors.push_back(where + "unknown type \"" + f[3] + "\"");
      continue;
    }
    if (f[4].empty() || f[4].find(' ') != std::string::npos || f[4].front() == ',' ||
        f[4].back() == ',' || f[4].find(",,") != std::string::npos) {
      errors.push_back(where + "malformed flags \"" + f[4] + "\"");
      continue;
    }
    p.mName = f[1];
    p.mId = 0;
    // The first character lands in the highest byte: "abcd" becomes 0x61626364. The cast keeps
    // characters above 0x7F from sign-extending over the bytes before them.
    for (char c : f[2]) p.mId = (p.mId << 8) | static_cast<uint8_t>(c);
    p.mValueType = f[3];
    p.mFlags = f[4];
    p.mMinText = f[5];
    p.mMaxText = f[6];
    p.mInitText = f[7];
    if (!ParseValue(p.mValueType, f[5], p.mMin) || !ParseValue(p.mValueType, f[6], p.mMax) ||
        !ParseValue(p.mValueType, f[7], p.mInit)) {
      errors.push_back(where + "value does not fit type " + p.mValueType);
      continue;
    }
    // Strings are left out because ParseValue stores no number for them. The limits themselves are
    // allowed values.
    if (p.mValueType != "string" && (p.mInit.mValue.mInteger < p.mMin.mValue.mInteger ||
                                     p.mInit.mValue.mInteger > p.mMax.mValue.mInteger)) {
      errors.push_back(where + "initial value outside the limits");
      continue;
    }
    if (p.mValueType == "string") p.mCurrentText = p.mInitText;
    p.mCurrent = p.mInit;
    (direction == "INPROP" ? inputs : outputs).push_back(p);
  }
}

}  // namespace hostrt
