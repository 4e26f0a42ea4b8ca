// printf into a string, for the tests' labels and expected texts.
#ifndef PINWRIGHT_TESTS_SUPPORT_PRINTF_TEXT_H
#define PINWRIGHT_TESTS_SUPPORT_PRINTF_TEXT_H

#include <string>

// The formatted text (its first 1023 bytes); empty when the formatting fails.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // PINWRIGHT_TESTS_SUPPORT_PRINTF_TEXT_H
