// Where this program's file lies, to find the plug-in shipped beside it.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_PROGRAM_PATH_H
#define PINWRIGHT_TOOLS_PINWRIGHT_PROGRAM_PATH_H

#include <string>

namespace pwtool {

// The plug-in file in the folder of this program, as dist/ lays them out
// (Pinwright.so; Pinwright.bundle's executable; Pinwright.dll); empty when
// there is none.
std::string PluginBesideProgram(const char* argv0);

// `path` as a file of the current folder when it names no folder ("x.so"
// becomes "./x.so"), so that a loader does not search its library path.
std::string PathInCurrentFolder(const std::string& path);

// The serial device names this system gives, as examples for the help text.
const char* SerialDeviceExamples();

// True when the stream is a terminal (a live table is drawn only there).
bool IsTerminal(int fd);

// Calls `handler` on Ctrl-C and SIGTERM (and, where the OS has them,
// Ctrl-\\ and a hang-up). Where the OS lets it, a call that
// blocks (the open of a FIFO that has no writer, a read of a pipe) is
// interrupted rather than restarted, so that the program can end.
void InstallStopSignals(void (*handler)(int));

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_PROGRAM_PATH_H
