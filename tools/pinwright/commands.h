// The commands of pinwright, one file each (info_command.cpp, ...), and what
// the command line gives them. command_table.cpp holds the one table they are
// listed in: the usage text, the option checks and the dispatch come from it.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_COMMANDS_H
#define PINWRIGHT_TOOLS_PINWRIGHT_COMMANDS_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/pinwright/session.h"

namespace pwtool {

struct GenSpecOptions {
  // Inputs 2 to 7 in order: digital_in, analog_in, encoder_in, digital_out,
  // pwm_out, servo_out; the property definition's initial values.
  int64_t mCounts[6] = {4, 4, 0, 4, 0, 0};
  std::string mOutputFile;  // empty: stdout
};

struct RunOptions {
  std::string mFile;
  std::vector<std::pair<std::string, std::string>> mSets;  // NAME, VALUE as given
  bool mJson = false;
};

struct BoardOptions {
  std::string mModel = "uno";
  bool mModelGiven = false;
  std::string mPtyPath;  // one of the two
  int mTcpPort = -1;
  bool mResetOnOpen = false;
  bool mBlank = false;  // flash holds only the bootloader
};

struct FlashOptions {
  std::string mModel = "uno";
  bool mModelGiven = false;
  std::string mImage;  // empty: StandardFirmata for the model
};

// What the command line asked for. Each command reads the parts its options
// fill; the others keep their defaults.
struct Invocation {
  Options mOptions;  // --port, --baud, --timeout, --plugin
  bool mPortGiven = false;
  GenSpecOptions mGenSpec;
  RunOptions mRun;  // mJson serves ports --json too
  BoardOptions mBoard;
  FlashOptions mFlash;
  const char* mProgram = nullptr;   // argv[0]
  std::vector<std::string> mFiles;  // check's FILEs
  double mForSeconds = -1;          // run's and board's --for; < 0: until Ctrl-C
};

// Each returns the status to exit with; the command line has been checked
// against the command's row of the table before it is called.
ExitStatus InfoCommand(const Invocation& invocation);
ExitStatus GenSpecCommand(const Invocation& invocation);
ExitStatus CheckCommand(const Invocation& invocation);
ExitStatus RunCommand(const Invocation& invocation);
ExitStatus BoardCommand(const Invocation& invocation);
ExitStatus FlashCommand(const Invocation& invocation);
ExitStatus PortsCommand(const Invocation& invocation);

// Reads argv (argv[0] is the program) by the table and runs the command it
// names; the status to exit with.
ExitStatus RunCommandLine(int argc, char** argv);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_COMMANDS_H
