// The commands of pinwright; each returns the status to exit with.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_COMMANDS_H
#define PINWRIGHT_TOOLS_PINWRIGHT_COMMANDS_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/pinwright/session.h"

namespace pwtool {

// Set by SIGINT and SIGTERM; long waits end early when it is set.
bool StopRequested();
void InstallStopHandler();

struct GenSpecOptions {
  // Inputs 2 to 7 in order: digital_in, analog_in, encoder_in, digital_out,
  // pwm_out, servo_out; the property definition's initial values.
  int64_t mCounts[6] = {4, 4, 0, 4, 0, 0};
  std::string mOutputFile;  // empty: stdout
};

struct RunOptions {
  std::string mFile;
  std::vector<std::pair<std::string, std::string>> mSets;  // NAME, VALUE as given
  double mForSeconds = -1;                                 // < 0: until Ctrl-C
  bool mJson = false;
};

ExitStatus InfoCommand(const Options& options, const std::string& plugin);
ExitStatus GenSpecCommand(const Options& options, const std::string& plugin,
                          const GenSpecOptions& gen);
ExitStatus CheckCommand(const std::vector<std::string>& files, const std::string& plugin);
ExitStatus RunCommand(const Options& options, const std::string& plugin, const RunOptions& run);

struct BoardOptions {
  std::string mModel = "uno";
  std::string mPtyPath;  // one of the two
  int mTcpPort = -1;
  // As an Uno does: its USB-serial chip's DTR pulse restarts it when a
  // client opens the port, and clients wait for the report it then sends.
  bool mResetOnOpen = true;
  double mForSeconds = -1;  // < 0: until Ctrl-C
  // --analog A0=2.5V and --pin 2=high as given, applied in order at start.
  std::vector<std::string> mInputs;
};
ExitStatus BoardCommand(const BoardOptions& options);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_COMMANDS_H
