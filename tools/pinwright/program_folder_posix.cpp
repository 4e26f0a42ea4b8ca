#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/pinwright/program_folder.h"

namespace pwtool {
namespace {

// The file the shell ran for a bare name: the first executable `name` in a
// folder of PATH, as the shell looks it up.
std::string FindOnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

}  // namespace

std::string ProgramFolder(const char* argv0) {
  std::string self;
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) {
    self.assign(buffer, static_cast<size_t>(n));
  } else if (argv0 != nullptr) {
    // macOS has no /proc: argv[0] is the path as typed, or a bare name the
    // shell found on PATH, perhaps through a link (~/.local/bin/pinwright)
    // to the folder that holds the plug-in and firmware/.
    self = argv0;
    if (self.find('/') == std::string::npos) self = FindOnPath(self);
    char resolved[PATH_MAX];
    if (!self.empty() && realpath(self.c_str(), resolved) != nullptr) self = resolved;
  }
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

}  // namespace pwtool
