// pinwright's command line, made from two tables: the options, each with how
// its value is read and the error for a value it cannot take, and the
// commands, each with its usage line, the options it takes, its arguments
// and the function that runs it. The usage text, the option checks and the
// dispatch all come from these rows, so a command or an option is added in
// one place and cannot be listed, accepted and run three different ways.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tools/pinwright/commands.h"
#include "tools/pinwright/link.h"
#include "tools/pinwright/ports_view.h"
#include "tools/pinwright/program_folder.h"
#include "tools/pinwright/program_path.h"

namespace pwtool {
namespace {

#ifndef PINWRIGHT_VERSION
#define PINWRIGHT_VERSION "(unversioned build)"
#endif
const char kVersion[] = PINWRIGHT_VERSION;

// --- Reading values ------------------------------------------------------------

bool ParseNumber(const std::string& text, double low, double high, double* out) {
  char* end = nullptr;
  const double v = strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != '\0' || !(v >= low && v <= high)) return false;
  *out = v;
  return true;
}

bool ParseWhole(const std::string& text, double low, double high, int64_t* out) {
  double v = 0;
  if (!ParseNumber(text, low, high, &v) || static_cast<double>(static_cast<int64_t>(v)) != v) {
    return false;
  }
  *out = static_cast<int64_t>(v);
  return true;
}

bool SetText(const std::string& value, std::string* field) {
  if (value.empty()) return false;
  *field = value;
  return true;
}

// --- The options -----------------------------------------------------------------

// The options, named in the commands' rows; none is 0, so a row's list ends
// at its first unused place.
enum OptionId {
  kNoOption,
  kPort,
  kBaud,
  kTimeout,
  kPlugin,
  kDigitalIn,
  kAnalogIn,
  kEncoderIn,
  kDigitalOut,
  kPwmOut,
  kServoOut,
  kOutput,
  kSet,
  kFor,
  kJson,
  kPty,
  kTcp,
  kResetOnOpen,
  kNoResetOnOpen,
  kBoardAnalog,
  kBoardPin,
  kMapBoard,
  kMapOutput,
  kImage,
  kBlank,
  kBootloader,
  kNoBootloader,
};

struct OptionRow;
// Stores the value of `row` (empty for a flag); false when it is not one the
// option takes.
using OptionSetter = bool (*)(const OptionRow& row, const std::string& value, Invocation* to);

struct OptionRow {
  OptionId mId;
  const char* mName;   // as the usage text shows it
  const char* mAlias;  // another spelling, or null
  const char* mValue;  // the value's name in the usage text; null: a flag, which takes none
  OptionSetter mSet;
  int mSlot;             // which of the counts a count option sets
  const char* mProblem;  // the usage error for a missing value or one it cannot take
  const char* mHelp;     // its lines in the usage text's list of options; null: not listed
};

bool SetPort(const OptionRow&, const std::string& v, Invocation* to) {
  to->mPortGiven = true;
  return SetText(v, &to->mPortText);
}
bool SetBaud(const OptionRow&, const std::string& v, Invocation* to) {
  double baud = 0;
  if (!ParseNumber(v, 1, 4000000, &baud)) return false;
  to->mOptions.mBaud = static_cast<uint32_t>(baud);
  return true;
}
bool SetTimeout(const OptionRow&, const std::string& v, Invocation* to) {
  return ParseNumber(v, 0.1, 3600, &to->mOptions.mTimeoutSeconds);
}
bool SetPlugin(const OptionRow&, const std::string& v, Invocation* to) {
  return SetText(v, &to->mOptions.mPlugin);
}
bool SetOutputFile(const OptionRow&, const std::string& v, Invocation* to) {
  return SetText(v, &to->mGenSpec.mOutputFile);
}
bool SetCount(const OptionRow& row, const std::string& v, Invocation* to) {
  if (!ParseWhole(v, 0, 16, &to->mGenSpec.mCounts[row.mSlot])) return false;
  to->mGenSpec.mGiven[row.mSlot] = true;
  return true;
}
bool AddSet(const OptionRow&, const std::string& v, Invocation* to) {
  const size_t eq = v.rfind('=');
  if (eq == std::string::npos || eq == 0) return false;
  to->mRun.mSets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
  return true;
}
bool SetFor(const OptionRow&, const std::string& v, Invocation* to) {
  return ParseNumber(v, 0, 1e7, &to->mForSeconds);
}
bool SetJson(const OptionRow&, const std::string&, Invocation* to) {
  to->mRun.mJson = true;
  return true;
}
bool SetPty(const OptionRow&, const std::string& v, Invocation* to) {
  return SetText(v, &to->mBoard.mPtyPath);
}
bool SetTcp(const OptionRow&, const std::string& v, Invocation* to) {
  int64_t port = 0;
  if (!ParseWhole(v, 0, 65535, &port)) return false;
  to->mBoard.mTcpPort = static_cast<int>(port);
  return true;
}
bool SetMapBoard(const OptionRow&, const std::string& v, Invocation* to) {
  return SetText(v, &to->mMap.mBoard);
}
bool SetMapOutput(const OptionRow&, const std::string& v, Invocation* to) {
  return SetText(v, &to->mMap.mOutputFile);
}
bool SetResetOnOpen(const OptionRow&, const std::string&, Invocation* to) {
  to->mBoard.mResetOnOpen = true;  // the default; kept for the scripts that say it
  return true;
}
bool SetNoResetOnOpen(const OptionRow&, const std::string&, Invocation* to) {
  to->mBoard.mResetOnOpen = false;
  return true;
}
// --analog A0=2.5V and --pin 2=high, read when the board starts (where a bad
// one is refused with the model's range).
bool AddBoardInput(const OptionRow&, const std::string& v, Invocation* to) {
  if (v.empty()) return false;
  to->mBoard.mInputs.push_back(v);
  return true;
}
bool SetImage(const OptionRow&, const std::string& v, Invocation* to) {
  return SetText(v, &to->mFlash.mImage);
}
bool SetBlank(const OptionRow&, const std::string&, Invocation* to) {
  to->mBoard.mBlank = true;
  return true;
}
bool SetBootloader(const OptionRow&, const std::string&, Invocation* to) {
  to->mBoard.mBootloader = true;  // the default; kept for the scripts that say it
  return true;
}
bool SetNoBootloader(const OptionRow&, const std::string&, Invocation* to) {
  to->mBoard.mBootloader = false;
  return true;
}

// clang-format off
const OptionRow sOptions[] = {
    // id, name, alias, value, setter, slot,
    //   the problem with its value, its help
    {kPort, "--port", nullptr, "PORT", SetPort, 0,
       "--port needs a port",
       nullptr},  // PortHelp's, which depends on the build
    {kBaud, "--baud", nullptr, "N", SetBaud, 0,
       "--baud needs a line speed such as 57600",
       "serial line speed, default 57600 (StandardFirmata's)"},
    {kTimeout, "--timeout", nullptr, "S", SetTimeout, 0,
       "--timeout needs a number of seconds (0.1 to 3600)",
       "how long to wait for the board, default 5 seconds"},
    {kPlugin, "--plugin", nullptr, "FILE", SetPlugin, 0,
       "--plugin needs a file",
       "the plug-in file to load (default: the one beside pinwright)"},
    // gen-spec's counts: the help gives the default, the actor's own.
    {kDigitalIn,   "--digital-in",  nullptr, "N", SetCount, 0, "--digital-in needs a count from 0 to 16",
       "gen-spec: digital inputs to place"},
    {kAnalogIn,    "--analog-in",   nullptr, "N", SetCount, 1, "--analog-in needs a count from 0 to 16",
       "gen-spec: analog inputs to place"},
    {kEncoderIn,   "--encoder-in",  nullptr, "N", SetCount, 2, "--encoder-in needs a count from 0 to 16",
       "gen-spec: encoder inputs to place"},
    {kDigitalOut,  "--digital-out", nullptr, "N", SetCount, 3, "--digital-out needs a count from 0 to 16",
       "gen-spec: digital outputs to place"},
    {kPwmOut,      "--pwm-out",     nullptr, "N", SetCount, 4, "--pwm-out needs a count from 0 to 16",
       "gen-spec: PWM outputs to place"},
    {kServoOut,    "--servo-out",   nullptr, "N", SetCount, 5, "--servo-out needs a count from 0 to 16",
       "gen-spec: servo outputs to place"},
    {kOutput,      "-o", "--output",  "FILE",       SetOutputFile,  0, "-o needs a file", nullptr},
    {kSet,         "--set", nullptr,  "NAME=VALUE", AddSet,         0, "--set needs NAME=VALUE", nullptr},
    {kFor,         "--for", nullptr,  "SECONDS",    SetFor,         0, "--for needs a number of seconds", nullptr},
    {kJson,        "--json", nullptr, nullptr,      SetJson,        0, "", nullptr},
    {kPty,         "--pty", nullptr,  "PATH",       SetPty,         0, "--pty needs a path", nullptr},
    {kTcp,         "--tcp", nullptr,  "PORT",       SetTcp,         0, "--tcp needs a port number (1 to 65535, or 0 for any free port)", nullptr},
    {kResetOnOpen, "--reset-on-open", nullptr, nullptr, SetResetOnOpen, 0, "", nullptr},
    {kNoResetOnOpen, "--no-reset-on-open", nullptr, nullptr, SetNoResetOnOpen, 0, "", nullptr},
    {kBoardAnalog, "--analog", nullptr, "A0=2.5V", AddBoardInput,  0, "--analog needs A0=2.5V", nullptr},
    {kBoardPin,    "--pin", nullptr,  "PIN=high",   AddBoardInput,  0, "--pin needs PIN=high", nullptr},
    {kMapBoard,    "--board", nullptr, "BOARD",     SetMapBoard,    0, "--board needs uno, nano or mega", nullptr},
    {kMapOutput,   "-o", "--output",  "FILE",       SetMapOutput,   0, "-o needs a file", nullptr},
    {kImage,       "--image", nullptr, "FILE.hex",  SetImage,       0, "--image needs an Intel HEX file", nullptr},
    {kBlank,       "--blank", nullptr, nullptr,     SetBlank,       0, "", nullptr},
    {kBootloader,  "--bootloader", nullptr, nullptr, SetBootloader, 0, "", nullptr},
    {kNoBootloader, "--no-bootloader", nullptr, nullptr, SetNoBootloader, 0, "", nullptr},
};
// clang-format on

// --- The commands ----------------------------------------------------------------

// Takes one argument that is not an option; false when the command has no
// room for it.
using ArgumentTaker = bool (*)(const std::string& argument, Invocation* to);
// What the command still lacks once the whole line is read, as a usage
// error; empty when nothing.
using MissingCheck = std::string (*)(const Invocation& invocation);
using CommandFunction = ExitStatus (*)(const Invocation& invocation);

constexpr size_t kMaxCommandOptions = 16;

struct CommandRow {
  const char* mName;
  // What follows the name in the usage text; after a '\n' it goes on under it.
  const char* mSynopsis;
  const char* mSummary;  // what it does, one line
  // The options it takes; --help is every command's.
  OptionId mOptions[kMaxCommandOptions];
  ArgumentTaker mTake;    // its arguments; null: it takes none
  MissingCheck mMissing;  // null: nothing can be missing
  CommandFunction mRun;
};

bool TakeCheckFile(const std::string& argument, Invocation* to) {
  to->mFiles.push_back(argument);
  return true;
}
bool TakeRunFile(const std::string& argument, Invocation* to) {
  if (!to->mRun.mFile.empty()) return false;
  to->mRun.mFile = argument;
  return true;
}
bool TakeMapFile(const std::string& argument, Invocation* to) {
  if (!to->mMap.mFile.empty()) return false;
  to->mMap.mFile = argument;
  return true;
}
bool TakeBoardModel(const std::string& argument, Invocation* to) {
  if (to->mBoard.mModelGiven) return false;
  to->mBoard.mModel = argument;
  to->mBoard.mModelGiven = true;
  return true;
}

bool TakeFlashModel(const std::string& argument, Invocation* to) {
  if (to->mFlash.mModelGiven) return false;
  to->mFlash.mModel = argument;
  to->mFlash.mModelGiven = true;
  return true;
}

std::string FlashMissing(const Invocation& invocation) {
  // Writing a board's flash is never done to a default.
  if (!invocation.mPortGiven) {
    return "flash needs --port PORT (pinwright ports lists them; --port auto takes the one board)";
  }
  return IsBoardName(invocation.mFlash.mModel) ? "" : UnknownBoardText(invocation.mFlash.mModel);
}

std::string CheckMissing(const Invocation& invocation) {
  return invocation.mFiles.empty() ? "check needs at least one FILE" : "";
}
std::string RunMissing(const Invocation& invocation) {
  return invocation.mRun.mFile.empty() ? "run needs a specification FILE" : "";
}
std::string MapMissing(const Invocation& invocation) {
  const MapOptions& map = invocation.mMap;
  if (map.mFile.empty()) return "map needs a specification FILE";
  return IsBoardName(map.mBoard) ? "" : UnknownBoardText(map.mBoard);
}
std::string BoardMissing(const Invocation& invocation) {
  const BoardOptions& board = invocation.mBoard;
  if (!board.mPtyPath.empty() && board.mTcpPort >= 0) {
    return "board takes one of --pty PATH or --tcp PORT, not both";
  }
  if (board.mPtyPath.empty() && board.mTcpPort < 0) {
    return "board needs one of --pty PATH or --tcp PORT";
  }
  return IsBoardName(board.mModel) ? "" : UnknownBoardText(board.mModel);
}

// clang-format off
const CommandRow sCommands[] = {
    // name, usage line, summary,
    //   options, arguments, what may be missing, function
    {"info", "", "firmware and the board's pins",
       {kPort, kBaud, kTimeout, kPlugin},
       nullptr, nullptr, InfoCommand},
    {"gen-spec", "[--digital-in N] [--analog-in N] [--encoder-in N]\n"
                 "[--digital-out N] [--pwm-out N] [--servo-out N] [-o FILE]",
       "a pin specification written by the actor's gen spec",
       {kPort, kBaud, kTimeout, kPlugin,
        kDigitalIn, kAnalogIn, kEncoderIn, kDigitalOut, kPwmOut, kServoOut, kOutput},
       nullptr, nullptr, GenSpecCommand},
    {"check", "FILE...", "the actor's own validation, errors as FILE:LINE: message",
       {kPlugin},
       TakeCheckFile, CheckMissing, CheckCommand},
    {"map", "FILE [--board uno|nano|mega] [-o FILE]",
       "the board's pin map of a specification as SVG, notes on stderr",
       {kMapBoard, kMapOutput},
       TakeMapFile, MapMissing, MapCommand},
    {"run", "FILE [--set NAME=VALUE]... [--for SECONDS] [--json]",
       "apply a specification, write values, show every reading",
       {kPort, kBaud, kTimeout, kPlugin, kSet, kFor, kJson},
       TakeRunFile, RunMissing, RunCommand},
    // Listed only where there is an emulated board to serve.
    {"board", "[uno|nano|mega] (--pty PATH | --tcp PORT) [--no-bootloader | --blank]\n"
              "[--no-reset-on-open] [--analog A0=2.5V]... [--pin 2=high]... [--for SECONDS]",
       "the emulated board on a pseudo-terminal or TCP port, with its\n"
       "bootloader, which a reset runs first, as the real board; lines on its\n"
       "input (A0=1.2V, 2=low, reset) drive it; --blank: only the bootloader",
       {kPty, kTcp, kResetOnOpen, kNoResetOnOpen, kBoardAnalog, kBoardPin, kBootloader,
        kNoBootloader, kBlank, kFor},
       TakeBoardModel, BoardMissing, BoardCommand},
    {"ports", "[--json]", "the serial ports, and the boards on them",
       {kJson},
       nullptr, nullptr, PortsCommand},
    {"flash", "[uno|nano|mega] --port PORT [--image FILE.hex]",
       "load StandardFirmata through the board's bootloader",
       {kPort, kTimeout, kPlugin, kImage},
       TakeFlashModel, FlashMissing, FlashCommand},
};
// clang-format on

const char kExitStatusText[] =
    "Exit status: 0 done, 1 check or map errors or gen spec not ready, 2 usage,\n"
    "3 unreadable file, 4 no such device, 5 permission denied, 6 device busy,\n"
    "7 no answer in time, 8 not Firmata, 9 board lost mid-run, 10 plug-in failure,\n"
    "11 no bootloader answered, 12 wrong chip for the board named, 13 image not Intel HEX\n"
    "or too large, 14 verify mismatch, 130 Ctrl-C before the board answered (Ctrl-C\n"
    "during run ends it normally, 0).\n";

// Where a command's summary and an option's help begin.
constexpr size_t kSummaryColumn = 29;
constexpr size_t kOptionHelpColumn = 19;

// `left` (its last line), then `right` from `column`: on the same line when
// there is room, else on the next. Lines of `right` after the first begin at
// `column` too.
void AppendColumns(const std::string& left, const char* right, size_t column, std::string* out) {
  *out += left;
  const size_t lineStart = left.rfind('\n');
  const size_t width = lineStart == std::string::npos ? left.size() : left.size() - lineStart - 1;
  *out += width < column ? std::string(column - width, ' ') : "\n" + std::string(column, ' ');
  for (const char* c = right; *c != '\0'; ++c) {
    *out += *c;
    if (*c == '\n') *out += std::string(column, ' ');
  }
  *out += '\n';
}

// What --port takes in this build: the emulated boards only where there are
// any, the serial devices by this system's names.
std::string PortHelp() {
  const std::string devices = std::string("a serial device (") + SerialDeviceExamples() + ")";
  if (HaveEmulatedBoard()) {
    return "sim:uno (default), sim:nano, sim:mega (the emulated board),\n" + devices +
           ", tcp:HOST:PORT,\nor auto (the one port with a known board, as `ports` lists them)";
  }
  return devices +
         ", tcp:HOST:PORT,\nor auto (the one port with a known board, as `ports` lists them)";
}

// An option's lines in the usage text.
std::string OptionHelp(const OptionRow& option) {
  if (option.mId == kPort) return PortHelp();
  std::string help = option.mHelp;
  if (option.mSet == SetCount) {
    help += ", default " + std::to_string(kCountInputInitialValues[option.mSlot]);
  }
  return help;
}

bool Listed(const CommandRow& command) {
  return HaveEmulatedBoard() || std::string(command.mName) != "board";
}

std::string UsageText() {
  std::string text = "usage: pinwright COMMAND [OPTIONS]\n\n";
  for (const CommandRow& command : sCommands) {
    if (!Listed(command)) continue;
    std::string left = std::string("  ") + command.mName;
    if (command.mSynopsis[0] != '\0') left += " ";
    const std::string under(left.size(), ' ');
    for (const char* c = command.mSynopsis; *c != '\0'; ++c) {
      left += *c;
      if (*c == '\n') left += under;
    }
    AppendColumns(left, command.mSummary, kSummaryColumn, &text);
  }
  text += "\n";
  for (const OptionRow& option : sOptions) {
    if (option.mHelp == nullptr && option.mId != kPort) continue;
    std::string left = std::string("  ") + option.mName;
    if (option.mValue != nullptr) left += std::string(" ") + option.mValue;
    AppendColumns(left, OptionHelp(option).c_str(), kOptionHelpColumn, &text);
  }
  AppendColumns("  --version", "this program's version", kOptionHelpColumn, &text);
  return text + "\n" + kExitStatusText;
}

ExitStatus Usage(const std::string& problem) {
  if (!problem.empty()) fprintf(stderr, "pinwright: %s\n", problem.c_str());
  fprintf(stderr, "%s", UsageText().c_str());
  return kExitUsage;
}

ExitStatus Help() {
  printf("%s", UsageText().c_str());
  return kExitOk;
}

ExitStatus Version() {
  printf("pinwright %s\n", kVersion);
  return kExitOk;
}

// --- Reading the command line --------------------------------------------------------

// Walks the arguments: "--name value" and "--name=value" alike.
class Arguments {
 public:
  Arguments(int argc, char** argv) : mArgs(argv + 1, argv + argc) {}
  bool Done() const { return mNext >= mArgs.size(); }
  std::string Take() { return mArgs[mNext++]; }
  // The value of the option just taken; false when it has none.
  bool Value(const std::string& option, std::string* value) {
    const size_t eq = option.find('=');
    if (eq != std::string::npos && option.compare(0, 2, "--") == 0) {
      *value = option.substr(eq + 1);
      return true;
    }
    if (Done()) return false;
    *value = Take();
    return true;
  }

 private:
  std::vector<std::string> mArgs;
  size_t mNext = 0;
};

// "--name" of "--name=value"; any other argument as it is.
std::string OptionName(const std::string& arg) {
  const size_t eq = arg.find('=');
  return arg.compare(0, 2, "--") == 0 && eq != std::string::npos ? arg.substr(0, eq) : arg;
}

const CommandRow* FindCommand(const std::string& name) {
  for (const CommandRow& command : sCommands) {
    if (name == command.mName) return &command;
  }
  return nullptr;
}

bool Takes(const CommandRow& command, OptionId option) {
  for (const OptionId id : command.mOptions) {
    if (id != kNoOption && id == option) return true;
  }
  return false;
}

// The option of that name among those `command` takes (two commands may
// give one spelling, such as -o, options of their own); null when none.
const OptionRow* FindOption(const CommandRow& command, const std::string& name) {
  for (const OptionRow& option : sOptions) {
    const bool named = name == option.mName || (option.mAlias != nullptr && name == option.mAlias);
    if (named && Takes(command, option.mId)) return &option;
  }
  return nullptr;
}

}  // namespace

ExitStatus RunCommandLine(int argc, char** argv) {
  Arguments args(argc, argv);
  if (args.Done()) return Usage("no command given");
  const std::string name = args.Take();
  if (name == "--help" || name == "-h" || name == "help") return Help();
  if (name == "--version") return Version();
  const CommandRow* command = FindCommand(name);
  if (command == nullptr) return Usage("unknown command \"" + name + "\"");

  Invocation invocation;
  invocation.mProgram = argc > 0 ? argv[0] : nullptr;
  // An installed pinwright runs the images beside it, not the build tree's.
  invocation.mOptions.mImages.mBesideProgram = ProgramFolder(invocation.mProgram);
  while (!args.Done()) {
    const std::string arg = args.Take();
    const std::string optionName = OptionName(arg);
    if (optionName == "--help" || optionName == "-h") return Help();
    if (optionName == "--version") return Version();
    const OptionRow* option = FindOption(*command, optionName);
    if (option != nullptr) {
      std::string value;
      if (option->mValue != nullptr && !args.Value(arg, &value)) return Usage(option->mProblem);
      if (!option->mSet(*option, value, &invocation)) return Usage(option->mProblem);
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return Usage("unknown option \"" + arg + "\" for " + command->mName);
    } else if (command->mTake == nullptr || !command->mTake(arg, &invocation)) {
      return Usage("unexpected argument \"" + arg + "\" for " + command->mName);
    }
  }

  InstallStopHandler();
  Options& options = invocation.mOptions;
  options.mPlugin = ChoosePlugin(options.mPlugin, argc > 0 ? argv[0] : nullptr);
  if (command->mMissing != nullptr) {
    const std::string problem = command->mMissing(invocation);
    if (!problem.empty()) return Usage(problem);
  }
  // Without an emulated board there is no default board to talk to.
  if (!HaveEmulatedBoard() && !invocation.mPortGiven && Takes(*command, kPort)) {
    return Usage(std::string(command->mName) +
                 " needs --port PORT: a serial device or tcp:HOST:PORT (this build has no "
                 "emulated board)");
  }
  if (invocation.mPortGiven && Takes(*command, kPort)) {
    const ExitStatus read = ReadPortOption(invocation.mPortText, &options.mPort);
    if (read != kExitOk) return read;
  }
  return command->mRun(invocation);
}

}  // namespace pwtool
