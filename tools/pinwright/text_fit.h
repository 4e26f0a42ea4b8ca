// Texts made fit to be shown: what a board or a file chose, escaped for a
// terminal or for JSON, and cut or padded to the columns a table gives it.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_TEXT_FIT_H
#define PINWRIGHT_TOOLS_PINWRIGHT_TEXT_FIT_H

#include <stdint.h>

#include <string>

namespace pwtool {

// `s` as it may be shown on a terminal: bytes that are not UTF-8 become
// U+FFFD, control characters (C0, DEL, C1) a visible \xNN; the rest is kept.
std::string ShownText(const std::string& s);
// `s` as a JSON string, quotes included: always valid UTF-8 (bytes that are
// not become U+FFFD, as ShownText shows them), control characters escaped.
std::string JsonString(const std::string& s);

// printf into a string; empty when the formatting fails.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

bool IsContinuationByte(char c);
// Columns a shown text takes: one per code point (ShownText's output holds
// no control characters).
int Columns(const std::string& s);
// The first `columns` columns of `s`, never cutting a character in two.
std::string Clip(const std::string& s, int columns);
// `s` cut or padded to exactly `columns` columns; a cut one ends in '~'.
std::string Fit(const std::string& s, int columns);
std::string RightAligned(const std::string& s, int columns);
// [#####-----]: `value` within `low`..`high`, `inner` columns between the brackets.
std::string Bar(int64_t value, int64_t low, int64_t high, int inner);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_TEXT_FIT_H
