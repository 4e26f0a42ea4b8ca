// The grammar of one pin specification line:
//   PIN number ["name"] type direction [minimum maximum [initial]] ["help"]
// Each bad line is reported by the message of its first failing check, so the
// order of the checks below is part of the language.
#include <stdint.h>

#include <limits>

#include "pinspec/pin_info.h"

namespace {

// Only the space separates tokens; a tab belongs to the token it touches.
string_list SplitLineIntoTokens(const std::string& line) {
  string_list tokens;
  size_t position = 0;
  const size_t length = line.size();
  while (position < length) {
    while (position < length && line[position] == ' ') ++position;
    if (position == length) break;
    const size_t start = position;
    while (position < length && line[position] != ' ') ++position;
    tokens.emplace_back(line, start, position - start);
  }
  return tokens;
}

bool BeginsWithDoubleQuote(const std::string& text) {
  return !text.empty() && text[0] == '"';
}

std::string LowerCopy(const std::string& text) {
  std::string lower = text;
  MakeLower(lower);
  return lower;
}

bool IsValidPinTypeName(const std::string& keyword) {
  for (const char* const* name = sValidPinTypeNames; *name != nullptr; ++name) {
    if (keyword == *name) return true;
  }
  return false;
}

LineParseResult Fail(std::string& error, std::string message) {
  error = std::move(message);
  return kLineError;
}

LineParseResult Fail(std::string& error, const char* key, int32_t lineNumber) {
  return Fail(error, PrintErrorWithLineNumber(GetNamedMessage(key), lineNumber));
}

LineParseResult Fail(std::string& error, const char* key, int32_t lineNumber,
                     const std::string& quoted) {
  return Fail(error, PrintErrorWithLineNumber(GetNamedMessage(key), lineNumber, quoted));
}

}  // namespace

void MakeLower(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

bool EndsWithDoubleQuote(const std::string& text) {
  return !text.empty() && text.back() == '"';
}

const char* SkipWhitespace(const char* position) {
  if (position == nullptr) return nullptr;
  while (*position == ' ' || *position == '\t') ++position;
  return position;
}

bool IsValidInteger(const std::string& token, int64_t& value) {
  value = 0;
  size_t index = 0;
  bool negative = false;
  if (index < token.size() && (token[index] == '-' || token[index] == '+')) {
    negative = token[index] == '-';
    ++index;
  }
  // The magnitude is gathered unsigned and checked before every step, so an
  // absurd number is refused instead of wrapping round to a small one. The
  // negative side reaches one further than the positive.
  const uint64_t limit = negative ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1u
                                  : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (; index < token.size(); ++index) {
    const char c = token[index];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10u) return false;
    magnitude = magnitude * 10u + digit;
  }
  if (negative && magnitude != 0) {
    value = -static_cast<int64_t>(magnitude - 1u) - 1;
  } else {
    value = static_cast<int64_t>(magnitude);
  }
  return true;
}

bool GetQuotedText(const std::string& label, int32_t lineNumber, const string_list& tokens,
                   size_t& position, std::string& text, std::string& error) {
  if (position >= tokens.size()) {
    // Callers only come here on a token that opens a quote; an empty text
    // without a token is still reported rather than read past the end.
    text.clear();
    error = PrintErrorWithLineNumber(GetNamedMessage("DOES_NOT_END_DOUBLE_QUOTE"), lineNumber,
                                     label, text);
    return false;
  }
  text = tokens[position++];
  if (!EndsWithDoubleQuote(text)) {
    while (position < tokens.size()) {
      text += ' ';
      text += tokens[position++];
      if (EndsWithDoubleQuote(text)) break;
    }
  }
  if (text.size() >= 2 && text.front() == '"') text.erase(0, 1);
  if (text.size() >= 2 && text.back() == '"') {
    text.pop_back();
    return true;
  }
  error = PrintErrorWithLineNumber(GetNamedMessage("DOES_NOT_END_DOUBLE_QUOTE"), lineNumber, label,
                                   text);
  return false;
}

LineParseResult ParseFirmataSetupLine(const std::string& line, int32_t lineNumber, PinInfo& info,
                                      std::string& error) {
  const string_list tokens = SplitLineIntoTokens(line);
  info.Reset();
  if (tokens.empty()) return kLineIgnored;

  const std::string keyword = LowerCopy(tokens[0]);
  if (keyword == "//") return kLineIgnored;
  if (keyword != "pin") return Fail(error, "NO_PIN_SPECIFICATION", lineNumber);

  if (tokens.size() < 2) return Fail(error, "PIN_NUMBER_MISSING", lineNumber);
  if (!IsValidInteger(tokens[1], info.mPin)) {
    return Fail(error, "PIN_NUMBER_IS_INVALID", lineNumber);
  }
  if (info.mPin < 0 || info.mPin > 127) return Fail(error, "PIN_NUMBER_NOT_INTEGER", lineNumber);

  size_t position = 2;
  if (tokens.size() >= 3 && BeginsWithDoubleQuote(tokens[2])) {
    if (!GetQuotedText("name", lineNumber, tokens, position, info.mName, error)) {
      return kLineError;
    }
  }

  if (position >= tokens.size()) return Fail(error, "PIN_TYPE_MISSING", lineNumber);
  const std::string type = LowerCopy(tokens[position]);
  if (!IsValidPinTypeName(type)) return Fail(error, "PIN_TYPE_INVALID", lineNumber);

  ++position;
  if (position >= tokens.size()) return Fail(error, "PIN_DIRECTION_MISSING", lineNumber);
  const std::string direction = LowerCopy(tokens[position]);
  if (direction != "input" && direction != "output") {
    return Fail(error, "PIN_DIRECTION_INVALID", lineNumber);
  }

  const int32_t row = FindPinTypeByDescription(type + " " + direction);
  if (row < 0) {
    return Fail(error, PrintErrorWithLineNumber(GetNamedMessage("PIN_INVALID_DIRECTION"),
                                                lineNumber, type, direction));
  }
  info.mType = row;

  ++position;
  if (position < tokens.size() && !BeginsWithDoubleQuote(tokens[position])) {
    if (!IsValidInteger(tokens[position], info.mMin)) {
      return Fail(error, "MIN_VALUE_INVALID", lineNumber, tokens[position]);
    }
    ++position;
    if (position >= tokens.size()) return Fail(error, "MAX_VALUE_MISSING", lineNumber);
    if (!IsValidInteger(tokens[position], info.mMax)) {
      return Fail(error, "MAX_VALUE_INVALID", lineNumber, tokens[position]);
    }
    ++position;
    if (position < tokens.size() && !BeginsWithDoubleQuote(tokens[position])) {
      if (!IsValidInteger(tokens[position], info.mInit)) {
        return Fail(error, "INIT_VALUE_INVALID", lineNumber, tokens[position]);
      }
      if (info.mInit < info.mMin || info.mInit > info.mMax) {
        return Fail(error, PrintErrorWithLineNumberAndValue(
                               GetNamedMessage("INIT_VALUE_OUT_OF_RANGE"), lineNumber, info.mInit));
      }
      ++position;
    }
    // Digital pins carry 0 or 1 only; checked after the initial value, so a
    // bad initial value is the one reported when both are wrong.
    if (sPinSpecs[info.mType].mIsDigital == 1 && (info.mMin != 0 || info.mMax != 1)) {
      return Fail(error, "DIG_MIN_MAX_INVALID", lineNumber);
    }
  }

  if (position < tokens.size() && BeginsWithDoubleQuote(tokens[position])) {
    if (!GetQuotedText("help text", lineNumber, tokens, position, info.mHelp, error)) {
      return kLineError;
    }
  }

  if (position < tokens.size()) {
    return Fail(error, "UNEXPECTED_PARAMETERS", lineNumber, tokens[position]);
  }
  return kLinePinParsed;
}
