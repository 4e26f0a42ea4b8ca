/*
 * Formats into a fixed stack buffer; vsnprintf cuts longer text short instead of overrunning it.
 */
#include "support/printf_text.h"

#include <stdarg.h>
#include <stdio.h>

std::string Printf(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(buffer);
}
