// The rows of pinwright's command line (command_table.h says what they
// give): how each option's value is read, and each command's arguments and
// what it may lack.
#include "tools/pinwright/command_table.h"

#include <stdlib.h>

#include <string>

#include "tools/pinwright/link.h"
#include "tools/pinwright/value_text.h"

namespace pwtool {
namespace {

// --- Reading values ------------------------------------------------------------

bool ParseNumber(const std::string& text, double low, double high, double* out) {
  // Left by strtod at the first character it could not read: at the terminator for "2.5", at the x
  // for "2.5x".
  char* end = nullptr;
  const double v = strtod(text.c_str(), &end);
  // Empty text needs its own test: strtod reads it as 0 with end at the terminator, which a range
  // starting at 0 would accept. The range test is written as a negation so that NaN, which fails
  // both comparisons, is refused too. On any refusal *out keeps its old value.
  if (text.empty() || end == nullptr || *end != '\0' || !(v >= low && v <= high)) return false;
  *out = v;
  return true;
}

// Whole numbers are read as doubles, then tested by a round trip through int64_t: "2.5" becomes 2,
// which differs from 2.5, and is refused, while "1e1" passes as 10. ParseNumber must run first,
// since its range check keeps the cast defined; low and high therefore have to lie within int64_t.
bool ParseWhole(const std::string& text, double low, double high, int64_t* out) {
  double v = 0;
  if (!ParseNumber(text, low, high, &v) || static_cast<double>(static_cast<int64_t>(v)) != v) {
    return false;
  }
  *out = static_cast<int64_t>(v);
  return true;
}

// An empty value, as "--plugin=" gives, is refused and the field keeps what it had.
// ReadCommandLine then reports the row's own problem text.
bool SetText(const std::string& value, std::string* field) {
  if (value.empty()) return false;
  *field = value;
  return true;
}

// --- The options -----------------------------------------------------------------

bool SetPort(const OptionRow&, const std::string& v, Invocation* to) {
  // Set even when the text is then refused, which does no harm: a false return ends the reading of
  // the command line. FlashMissing and RunCommandLine test this flag, not the text.
  to->mPortGiven = true;
  return SetText(v, &to->mPortText);
}
bool SetBaud(const OptionRow&, const std::string& v, Invocation* to) {
  // Read as a double and cut to an integer below; the range 1 to 4000000 keeps the result above
  // zero and within uint32_t.
  double baud = 0;
  if (!ParseNumber(v, 1, 4000000, &baud)) return false;
  to->mOptions.mBaud = static_cast<uint32_t>(baud);
  // Tells a speed the user asked for from the default one, so that BoardMissing can refuse --baud
  // together with --pty.
  to->mBaudGiven = true;
  return true;
}
// ParseNumber writes straight into the option and only on success, so a refused value leaves the
// default standing.
bool SetTimeout(const OptionRow&, const std::string& v, Invocation* to) {
  return ParseNumber(v, 0.1, 3600, &to->mOptions.mTimeoutSeconds);
}
bool SetPlugin(const OptionRow&, const std::string& v, Invocation* to) {
  return SetText(v, &to->mOptions.mPlugin);
}
bool SetOutputFile(const OptionRow&, const std::string& v, Invocation* to) {
  return SetText(v, &to->mGenSpec.mOutputFile);
}
}  // namespace

// One setter serves all six count options; the row's mSlot says which. "--encoder-in 3" has slot
// 2, so mCounts[2] becomes 3 and mGiven[2] true. A new count row needs a slot of its own that lies
// within both arrays.
bool SetCount(const OptionRow& row, const std::string& v, Invocation* to) {
  if (!ParseWhole(v, 0, 16, &to->mGenSpec.mCounts[row.mSlot])) return false;
  // Zero is a valid count, so the count alone could not show whether the option was given.
  to->mGenSpec.mGiven[row.mSlot] = true;
  return true;
}

namespace {

// May be repeated: pairs are kept in the order given, a repeated name included. In "--set=LED=1"
// ReadCommandLine cuts at the first equals sign, so "LED=1" arrives here whole. Only the split is
// checked at this point, not the name or the value.
bool AddSet(const OptionRow&, const std::string& v, Invocation* to) {
  std::string key;
  std::string value;
  if (!SplitAssignment(v, &key, &value)) return false;
  to->mRun.mSets.emplace_back(key, value);
  return true;
}
// Both run and board take --for, so the time is stored in the invocation itself and not in either
// command's options.
bool SetFor(const OptionRow&, const std::string& v, Invocation* to) {
  return ParseNumber(v, 0, 1e7, &to->mForSeconds);
}
// A row without a value name makes ReadCommandLine pass an empty value, so flag setters ignore it.
// The ports command takes --json as well, and its flag also lands in mRun.
bool SetJson(const OptionRow&, const std::string&, Invocation* to) {
  to->mRun.mJson = true;
  return true;
}
bool SetNoReconnect(const OptionRow&, const std::string&, Invocation* to) {
  to->mRun.mNoReconnect = true;
  return true;
}
bool SetPty(const OptionRow&, const std::string& v, Invocation* to) {
  return SetText(v, &to->mBoard.mPtyPath);
}
// Port 0 is a real choice here, any free port; a negative mTcpPort is what BoardMissing reads as
// not given.
bool SetTcp(const OptionRow&, const std::string& v, Invocation* to) {
  int64_t port = 0;
  if (!ParseWhole(v, 0, 65535, &port)) return false;
  to->mBoard.mTcpPort = static_cast<int>(port);
  return true;
}
// Only an empty name is refused here. An unknown one is stored, and MapMissing refuses it once all
// arguments are read, with a text that names it.
bool SetMapBoard(const OptionRow&, const std::string& v, Invocation* to) {
  return SetText(CatalogueBoardName(v), &to->mMap.mBoard);
}
// Shares the spelling -o with gen-spec's SetOutputFile. FindOption picks the row whose id the
// command lists, so a command must not list both kOutput and kMapOutput: the earlier row would
// take every -o.
bool SetMapOutput(const OptionRow&, const std::string& v, Invocation* to) {
  return SetText(v, &to->mMap.mOutputFile);
}
bool SetResetOnOpen(const OptionRow&, const std::string&, Invocation* to) {
  to->mBoard.mResetOnOpen = true;  // the default; kept for the scripts that say it
  return true;
}
// Writes the same field as --reset-on-open, so whichever of the two comes last on the command line
// wins.
bool SetNoResetOnOpen(const OptionRow&, const std::string&, Invocation* to) {
  to->mBoard.mResetOnOpen = false;
  return true;
}
// --analog A0=2.5V and --pin 2=high, read when the board starts (where a bad
// one is refused with the model's range).
bool AddBoardInput(const OptionRow&, const std::string& v, Invocation* to) {
  if (v.empty()) return false;
  // Both options add to one list, which keeps the order of the command line.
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
// As with the reset pair, the last of --bootloader and --no-bootloader decides.
bool SetNoBootloader(const OptionRow&, const std::string&, Invocation* to) {
  to->mBoard.mBootloader = false;
  return true;
}
bool SetNoCheck(const OptionRow&, const std::string&, Invocation* to) {
  to->mFlash.mNoCheck = true;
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
    {kNoReconnect, "--no-reconnect", nullptr, nullptr, SetNoReconnect, 0, "", nullptr},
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
    {kNoCheck,     "--no-check", nullptr, nullptr,  SetNoCheck,     0, "", nullptr},
};
// clang-format on

// --- The commands ----------------------------------------------------------------

bool TakeCheckFile(const std::string& argument, Invocation* to) {
  // Takes any number of files, repeats included, in the order given; CheckMissing refuses an empty
  // list. A lone "-" also arrives here, as ReadCommandLine does not count it as an option.
  to->mFiles.push_back(argument);
  return true;
}
// A filled mFile marks the argument as taken. The false for a second file makes ReadCommandLine
// refuse it as an unexpected argument.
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
// The model is optional, so a flag records that one was given. BoardMissing checks mModel either
// way, which means its default must be a name IsBoardName knows.
bool TakeBoardModel(const std::string& argument, Invocation* to) {
  if (to->mBoard.mModelGiven) return false;
  to->mBoard.mModel = CatalogueBoardName(argument);
  to->mBoard.mModelGiven = true;
  return true;
}

// An unknown model is accepted here and refused by FlashMissing, so a missing --port is reported
// before a wrong model.
bool TakeFlashModel(const std::string& argument, Invocation* to) {
  if (to->mFlash.mModelGiven) return false;
  to->mFlash.mModel = CatalogueBoardName(argument);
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

// An empty string means nothing is missing, here and in the other functions of this kind. They run
// after the last argument, so options and files may come in any order.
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
// Exactly one of the two endpoints must be given. With "--tcp 0" mTcpPort is 0, which counts as
// given, so both tests compare against zero and not for truth.
std::string BoardMissing(const Invocation& invocation) {
  const BoardOptions& board = invocation.mBoard;
  if (!board.mPtyPath.empty() && board.mTcpPort >= 0) {
    return "board takes one of --pty PATH or --tcp PORT, not both";
  }
  if (board.mPtyPath.empty() && board.mTcpPort < 0) {
    return "board needs one of --pty PATH or --tcp PORT";
  }
  // A pseudo-terminal's speed is the one its client sets; only a TCP
  // board's line has a speed of its own.
  if (!board.mPtyPath.empty() && invocation.mBaudGiven) {
    return "--baud is for a TCP board: on --pty PATH the client sets the line's speed";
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
    {"run", "FILE [--set NAME=VALUE]... [--for SECONDS] [--json]\n[--no-reconnect]",
       "apply a specification, write values, show every reading;\n"
       "a board that goes away is waited for until it is back\n"
       "(--no-reconnect: the run ends, status 9)",
       {kPort, kBaud, kTimeout, kPlugin, kSet, kFor, kJson, kNoReconnect},
       TakeRunFile, RunMissing, RunCommand},
    // Listed only where there is an emulated board to serve.
    {"board", "[uno|nano|mega] (--pty PATH | --tcp PORT [--baud N])\n"
              "[--no-bootloader | --blank] [--no-reset-on-open]\n"
              "[--analog A0=2.5V]... [--pin 2=high]... [--for SECONDS]",
       "the emulated board on a pseudo-terminal or TCP port, with its\n"
       "bootloader, which a reset runs first, as the real board; lines on its\n"
       "input (A0=1.2V, 2=low, reset) drive it; --blank: only the bootloader;\n"
       "a TCP board's line is fixed at --baud (default 57600), as a\n"
       "network-serial bridge's: flash an Uno or a Mega at --baud 115200",
       {kPty, kTcp, kBaud, kResetOnOpen, kNoResetOnOpen, kBoardAnalog, kBoardPin, kBootloader,
        kNoBootloader, kBlank, kFor},
       TakeBoardModel, BoardMissing, BoardCommand},
    {"ports", "[--json]", "the serial ports, and the boards on them",
       {kJson},
       nullptr, nullptr, PortsCommand},
    {"flash", "[uno|nano|mega] --port PORT [--image FILE.hex] [--no-check]",
       "load StandardFirmata through the board's bootloader, then hear\n"
       "whether the sketch answers Firmata (--no-check: do not wait for it)",
       {kPort, kTimeout, kPlugin, kImage, kNoCheck},
       TakeFlashModel, FlashMissing, FlashCommand},
};
// clang-format on

}  // namespace

// The size is worked out from the array, so a new row needs no count changed. FindOption and
// FindCommand return pointers to rows, which stay valid because the tables are static.
TableRows<OptionRow> OptionRows() {
  return {sOptions, sizeof sOptions / sizeof sOptions[0]};
}

TableRows<CommandRow> CommandRows() {
  return {sCommands, sizeof sCommands / sizeof sCommands[0]};
}

// Decides which options a command accepts: flash does not list kBaud, so "flash --baud 115200" is
// refused as an unknown option. ReadCommandLine also asks it for kPort, to learn whether the
// command talks to a board.
bool Takes(const CommandRow& command, OptionId option) {
  for (const OptionId id : command.mOptions) {
    // An entry of kNoOption never matches, even when that id is the one asked for, and the search
    // goes on past it.
    if (id != kNoOption && id == option) return true;
  }
  return false;
}

}  // namespace pwtool
