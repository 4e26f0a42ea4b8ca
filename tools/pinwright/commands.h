// The commands of pinwright, one file each (info_command.cpp, ...), and what
// the command line gives them. command_table.cpp holds the one table they are
// listed in: the usage text (usage_text.cpp), the option checks and the
// dispatch (command_line.cpp) come from it.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_COMMANDS_H
#define PINWRIGHT_TOOLS_PINWRIGHT_COMMANDS_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "pinmap/pin_map.h"
#include "tools/pinwright/session.h"

class PinInfoList;

namespace pwtool {

struct GenSpecOptions {
  // Inputs 2 to 7 in order: digital_in, analog_in, encoder_in, digital_out,
  // pwm_out, servo_out. Those not given keep the actor's own initial values
  // (kCountInputInitialValues).
  int64_t mCounts[kCountInputCount] = {};
  bool mGiven[kCountInputCount] = {};
  std::string mOutputFile;  // empty: stdout
};

struct RunOptions {
  std::string mFile;
  std::vector<std::pair<std::string, std::string>> mSets;  // NAME, VALUE as given
  bool mJson = false;
  // A board that goes away ends the run (exit 9) rather than being waited for.
  bool mNoReconnect = false;
};

struct MapOptions {
  std::string mFile;
  std::string mBoard = "uno";
  std::string mOutputFile;  // empty: stdout
};

struct BoardOptions {
  std::string mModel = "uno";
  bool mModelGiven = false;
  std::string mPtyPath;  // one of the two
  int mTcpPort = -1;
  // As an Uno does: its USB-serial chip's DTR pulse restarts it when a
  // client opens the port, and clients wait for the report it then sends.
  bool mResetOnOpen = true;
  // --analog A0=2.5V and --pin 2=high as given, applied in order at start.
  std::vector<std::string> mInputs;
  // As the real board: its bootloader in the boot section, which a reset
  // runs first; --no-bootloader for a board that starts its sketch at once.
  bool mBootloader = true;
  bool mBlank = false;  // flash holds only the bootloader (implies mBootloader)
};

struct FlashOptions {
  std::string mModel = "uno";
  bool mModelGiven = false;
  std::string mImage;     // empty: StandardFirmata for the model
  bool mNoCheck = false;  // --no-check: done once the pages are verified
};

// What the command line asked for. Each command reads the parts its options
// fill; the others keep their defaults.
struct Invocation {
  Options mOptions;  // --port, --baud, --timeout, --plugin
  GenSpecOptions mGenSpec;
  RunOptions mRun;  // mJson serves ports --json too
  BoardOptions mBoard;
  MapOptions mMap;
  FlashOptions mFlash;
  const char* mProgram = nullptr;   // argv[0]
  std::vector<std::string> mFiles;  // check's FILEs
  double mForSeconds = -1;          // run's and board's --for; < 0: until Ctrl-C
  bool mPortGiven = false;          // --port was given (else mOptions.mPort is the default)
  bool mBaudGiven = false;          // --baud was given (else mOptions.mBaud is 57600)
  std::string mPortText;            // --port as given; read into mOptions.mPort after the line
};

// Each returns the status to exit with; the command line has been checked
// against the command's row of the table before it is called.
ExitStatus InfoCommand(const Invocation& invocation);
ExitStatus GenSpecCommand(const Invocation& invocation);
ExitStatus CheckCommand(const Invocation& invocation);
ExitStatus RunCommand(const Invocation& invocation);
ExitStatus BoardCommand(const Invocation& invocation);
// Whether this build has `pinwright board` to offer where no board is found.
bool HasVirtualBoard();
ExitStatus FlashCommand(const Invocation& invocation);
ExitStatus PortsCommand(const Invocation& invocation);
// The pin map of a specification on one board as SVG, its notes on stderr as
// FILE: note; kExitRejected (the map then shows the lines before the error)
// when the editor would refuse the text. Loads no plug-in, talks to no board.
ExitStatus MapCommand(const Invocation& invocation);

// The notes for a text's pins (ReadTextPins') against what the connected
// board answered (its capabilities and analog mapping as `watch` saw them),
// each with its line; none when the board can do all the text asks.
std::vector<PinNote> FindBoardNotes(const WireWatch& watch, const PinInfoList& pins);

// What a command line asks for, read by the table before anything runs.
struct CommandLine {
  enum Ask { kCommand, kHelp, kVersion, kUsage };
  Ask mAsk = kUsage;
  std::string mProblem;  // kUsage: the usage error
  // kCommand: its name and function; kUsage: the command refused, null
  // when none was named; kHelp: the command whose help is asked, null for
  // the whole usage.
  const char* mCommand = nullptr;
  ExitStatus (*mRun)(const Invocation& invocation) = nullptr;
  bool mTakesPort = false;  // it takes --port (so --port auto is chosen for it)
  Invocation mInvocation;   // as the options and arguments filled it
};
// Reads argv (argv[0] is the program) by the table: every option and
// argument checked against the command's row, and what the command lacks.
[[nodiscard]] CommandLine ReadCommandLine(int argc, char** argv);

// Reads argv and runs the command it names; the status to exit with.
ExitStatus RunCommandLine(int argc, char** argv);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_COMMANDS_H
