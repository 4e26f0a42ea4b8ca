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

// A specification file read whole (at most 1 MiB); false with the reason in
// *error.
bool ReadFile(const std::string& path, std::string* text, std::string* error);
// The first line of the validator's message, "Line N: ...", as FILE:N: ...
std::string EditorForm(const std::string& file, const std::string& message);

struct MapOptions {
  std::string mFile;
  std::string mBoard = "uno";
  std::string mOutputFile;  // empty: stdout
};
// The pin map of a specification on one board as SVG, its notes on stderr as
// FILE: note; kExitRejected (the map then shows the lines before the error)
// when the editor would refuse the text.
ExitStatus MapCommand(const MapOptions& options);
// The notes for `text` against what the connected board answered (its
// capabilities and analog mapping as `watch` saw them), on stderr as
// FILE: note; nothing when the board can do all the text asks.
void PrintBoardNotes(const WireWatch& watch, const std::string& file, const std::string& text);

ExitStatus InfoCommand(const Options& options, const std::string& plugin);
ExitStatus GenSpecCommand(const Options& options, const std::string& plugin,
                          const GenSpecOptions& gen);
ExitStatus CheckCommand(const std::vector<std::string>& files, const std::string& plugin);
ExitStatus RunCommand(const Options& options, const std::string& plugin, const RunOptions& run);

struct BoardOptions {
  std::string mModel = "uno";
  std::string mPtyPath;  // one of the two
  int mTcpPort = -1;
  bool mResetOnOpen = false;
  double mForSeconds = -1;  // < 0: until Ctrl-C
};
ExitStatus BoardCommand(const BoardOptions& options);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_COMMANDS_H
