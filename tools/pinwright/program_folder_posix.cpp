#include <limits.h>
#include <unistd.h>

#include "tools/pinwright/program_folder.h"

namespace pwtool {

std::string ProgramFolder(const char* argv0) {
  std::string self;
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) {
    self.assign(buffer, static_cast<size_t>(n));
  } else if (argv0 != nullptr) {
    self = argv0;  // macOS has no /proc; a path given on the command line still works
  }
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

}  // namespace pwtool
