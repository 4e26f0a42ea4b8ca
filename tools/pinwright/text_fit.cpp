// Texts made fit to be shown: escaped for a terminal or JSON, cut or padded
// to a number of columns, and the bars of the live view.
#include "tools/pinwright/text_fit.h"

#include <stdarg.h>
#include <stdio.h>

#include "pinspec/pin_info.h"

namespace pwtool {
namespace {

const char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD

// C0 controls, DEL and the C1 controls, which a terminal may act on.
bool IsControl(uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// `s` onto `out` as valid UTF-8: bytes that are not UTF-8 as U+FFFD, control
// characters escaped (\xNN for a terminal; \u00NN, with the two characters
// a JSON string escapes, for `json`).
void AppendEscaped(const std::string& s, bool json, std::string* out) {
  for (size_t i = 0; i < s.size();) {
    uint32_t c = 0;
    const size_t n = Utf8SequenceAt(s, i, &c);
    if (n == 0) {
      *out += kReplacementCharacter;
      ++i;
      continue;
    }
    if (json && (c == '"' || c == '\\')) {
      *out += '\\';
      *out += static_cast<char>(c);
    } else if (IsControl(c)) {
      char esc[8];
      const unsigned code = static_cast<unsigned>(c);
      const int written = json ? snprintf(esc, sizeof esc, "\\u%04x", code)
                               : snprintf(esc, sizeof esc, "\\x%02X", code);
      if (written > 0 && static_cast<size_t>(written) < sizeof esc) *out += esc;
    } else {
      out->append(s, i, n);
    }
    i += n;
  }
}

}  // namespace

std::string ShownText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(s, false, &out);
  return out;
}

std::string JsonString(const std::string& s) {
  // JSON is UTF-8: bytes that are not stand as U+FFFD, as they are shown.
  std::string out = "\"";
  AppendEscaped(s, true, &out);
  return out + "\"";
}

// printf into a string; empty when the formatting fails.
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  const int m = vsnprintf(&big[0], big.size(), format, args);
  va_end(args);
  if (m != n) return std::string();
  big.resize(static_cast<size_t>(n));
  return big;
}

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

// Columns a shown text takes: one per code point (ShownText's output holds
// no control characters).
int Columns(const std::string& s) {
  int n = 0;
  for (const char c : s) {
    if (!IsContinuationByte(c)) ++n;
  }
  return n;
}

// The first `columns` columns of `s`, never cutting a character in two.
std::string Clip(const std::string& s, int columns) {
  int n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!IsContinuationByte(s[i]) && n++ == columns) return s.substr(0, i);
  }
  return s;
}

// `s` cut or padded to exactly `columns` columns; a cut one ends in '~'.
std::string Fit(const std::string& s, int columns) {
  const int n = Columns(s);
  if (n <= columns) return s + std::string(static_cast<size_t>(columns - n), ' ');
  if (columns <= 0) return std::string();
  return Clip(s, columns - 1) + "~";
}

std::string RightAligned(const std::string& s, int columns) {
  const int n = Columns(s);
  return n >= columns ? s : std::string(static_cast<size_t>(columns - n), ' ') + s;
}

// [#####-----]: `value` within `low`..`high`, `inner` columns between the brackets.
std::string Bar(int64_t value, int64_t low, int64_t high, int inner) {
  if (inner <= 0) return std::string();
  int filled = 0;
  if (high > low) {
    const double share = (static_cast<double>(value) - static_cast<double>(low)) /
                         (static_cast<double>(high) - static_cast<double>(low));
    const double clamped = share < 0 ? 0 : share > 1 ? 1 : share;
    filled = static_cast<int>(clamped * inner + 0.5);
  }
  return "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(inner - filled), '-') + "]";
}

}  // namespace pwtool
