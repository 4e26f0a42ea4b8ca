#include <io.h>
#include <signal.h>
#include <windows.h>

#include "tools/pinwright/program_folder.h"
#include "tools/pinwright/program_path.h"

namespace pwtool {

std::string PluginBesideProgram(const char* argv0) {
  const std::string folder = ProgramFolder(argv0);
  if (folder.empty()) return "";
  const std::string path = folder + "Pinwright.dll";
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return "";
  return path;
}

std::string PathInCurrentFolder(const std::string& path) {
  // "C:x.dll" names a drive, so a colon counts as a folder too.
  return path.find_first_of("\\/:") == std::string::npos ? ".\\" + path : path;
}

const char* SerialDeviceExamples() {
  return "COM3, \\\\.\\COM12";
}

bool IsTerminal(int fd) {
  return _isatty(fd) != 0;
}

void InstallStopSignals(void (*handler)(int)) {
  // The C runtime calls the handler on a thread of its own for Ctrl-C;
  // the waits here are short polls that look at the flag it sets.
  signal(SIGINT, handler);
  signal(SIGTERM, handler);
}

}  // namespace pwtool
