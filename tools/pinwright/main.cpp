// pinwright: the Pinwright plug-in outside Orvello. It loads the plug-in file
// in a standalone host (the simulated host, the same services Orvello gives)
// and joins the actor's serial port to the emulated board, a serial device
// or a TCP connection; or it serves the emulated board on a real port. The
// commands are the rows of command_table.cpp.
#include "tools/pinwright/commands.h"

int main(int argc, char** argv) {
  return pwtool::RunCommandLine(argc, argv);
}
