#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/pinwright/program_folder.h"
#include "tools/pinwright/program_path.h"

namespace pwtool {
namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a plug-in file counts; a directory or a missing path
  // does not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string PluginBesideProgram(const char* argv0) {
  const std::string folder = ProgramFolder(argv0);
  if (folder.empty()) return "";
  for (const char* name : {"Pinwright.so", "Pinwright.bundle/Contents/MacOS/Pinwright"}) {
    // Joined without a separator, so the folder must already end in '/'.
    if (IsFile(folder + name)) return folder + name;
  }
  return "";
}

std::string PathInCurrentFolder(const std::string& path) {
  // "x.so" becomes "./x.so"; "lib/x.so" and "/x.so" stay as given.
  return path.find('/') == std::string::npos ? "./" + path : path;
}

const char* SerialDeviceExamples() {
#if defined(__APPLE__)
  return "/dev/cu.usbmodem1101, /dev/cu.usbserial-1420";
#else
  return "/dev/ttyACM0, /dev/ttyUSB0";
#endif
}

bool IsTerminal(int fd) {
  return isatty(fd) != 0;
}

void InstallStopSignals(void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked open or read returns EINTR
  // Every signal that would end the program asks it to stop instead, so
  // that the terminal and the serial device are given back as they were
  // found: Ctrl-\ and a hang-up (a dropped ssh connection) too.
  for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace pwtool
