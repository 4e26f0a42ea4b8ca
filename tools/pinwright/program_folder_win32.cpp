/*
 * Asks Windows for the running program's path and cuts it after the last slash or backslash.
 */
#include <windows.h>

#include "tools/pinwright/program_folder.h"

namespace pwtool {

std::string ProgramFolder(const char* argv0) {
  (void)argv0;
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A result equal to the buffer size means the path was truncated.
  if (n == 0 || n >= sizeof buffer) return "";
  const std::string self(buffer, n);
  const size_t slash = self.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

}  // namespace pwtool
