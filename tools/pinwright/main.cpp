// pinwright: the Pinwright plug-in outside Orvello. It loads the plug-in file
// in a standalone host (the simulated host, the same services Orvello gives)
// and joins the actor's serial port to the emulated board, a serial device
// or a TCP connection; or it serves the emulated board on a real port.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tools/pinwright/commands.h"

using namespace pwtool;

namespace {

const char kUsage[] =
    "usage: pinwright COMMAND [OPTIONS]\n"
    "\n"
    "  info                       firmware and the board's pins\n"
    "  gen-spec [--digital-in N] [--analog-in N] [--encoder-in N]\n"
    "           [--digital-out N] [--pwm-out N] [--servo-out N] [-o FILE]\n"
    "                             a pin specification written by the actor's gen spec\n"
    "  check FILE...              the actor's own validation, errors as FILE:LINE: message\n"
    "  run FILE [--set NAME=VALUE]... [--for SECONDS] [--json]\n"
    "                             apply a specification, write values, show every reading\n"
    "  board [uno|nano|mega] (--pty PATH | --tcp PORT) [--no-reset-on-open]\n"
    "        [--analog A0=2.5V]... [--pin 2=high]... [--for SECONDS]\n"
    "                             the emulated board on a pseudo-terminal or TCP port;\n"
    "                             lines on its input (A0=1.2V, 2=low, reset) drive it\n"
    "\n"
    "  --port PORT      sim:uno (default), sim:nano, sim:mega, a serial device\n"
    "                   (/dev/ttyACM0, /dev/cu.usbmodem1101, COM3) or tcp:HOST:PORT\n"
    "  --baud N         serial line speed, default 57600 (StandardFirmata's)\n"
    "  --timeout S      how long to wait for the board, default 5 seconds\n"
    "  --plugin FILE    the plug-in file to load (default: the one beside pinwright)\n"
    "\n"
    "Exit status: 0 done, 1 check errors or gen spec not ready, 2 usage, 3 unreadable file,\n"
    "4 no such device, 5 permission denied, 6 device busy, 7 no answer in time,\n"
    "8 not Firmata, 9 board lost mid-run, 10 plug-in failure, 130 Ctrl-C before the board\n"
    "answered (Ctrl-C during run ends it normally, 0).\n";

// Returns the exit status so that main can leave with `return Usage(...)`. The text goes to stderr
// here, while the help options print it to stdout and exit with kExitOk.
int Usage(const std::string& problem) {
  if (!problem.empty()) fprintf(stderr, "pinwright: %s\n", problem.c_str());
  fprintf(stderr, "%s", kUsage);
  return kExitUsage;
}

// Walks the arguments: "--name value" and "--name=value" alike.
class Arguments {
 public:
  Arguments(int argc, char** argv) : mArgs(argv + 1, argv + argc) {}
  bool Done() const { return mNext >= mArgs.size(); }
  std::string Take() { return mArgs[mNext++]; }
  // The value of the option just taken; false when it has none.
  bool Value(const std::string& option, std::string* value) {
    // The first '=' ends the option's name, so "--set=A=1" gives "A=1". Only "--" options carry a
    // value this way; "-o" has to take the next argument.
    const size_t eq = option.find('=');
    if (eq != std::string::npos && option.compare(0, 2, "--") == 0) {
      *value = option.substr(eq + 1);
      return true;
    }
    // The next argument is taken whatever it looks like, so in "--port --json" the port becomes
    // "--json".
    if (Done()) return false;
    *value = Take();
    return true;
  }

 private:
  std::vector<std::string> mArgs;
  size_t mNext = 0;
};

// "--baud=9600" gives "--baud". Anything without the leading "--" comes back whole, so a file
// called "a=b" keeps its name.
std::string OptionName(const std::string& arg) {
  const size_t eq = arg.find('=');
  return arg.compare(0, 2, "--") == 0 && eq != std::string::npos ? arg.substr(0, eq) : arg;
}

// Accepts a number only when it uses up the whole text, so "5s" fails. The range test is written
// as a negation because NaN compares false with both bounds and must be refused too. `out` is
// untouched on failure, which leaves a default in place.
bool ParseNumber(const std::string& text, double low, double high, double* out) {
  char* end = nullptr;
  const double v = strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != '\0' || !(v >= low && v <= high)) return false;
  *out = v;
  return true;
}

struct CountOption {
  const char* mName;
  int mIndex;  // into GenSpecOptions::mCounts
};

// Each index is the option's slot in GenSpecOptions::mCounts, so the numbers must change together
// with the order of that array.
const CountOption sCountOptions[] = {
    {"--digital-in", 0},  {"--analog-in", 1}, {"--encoder-in", 2},
    {"--digital-out", 3}, {"--pwm-out", 4},   {"--servo-out", 5},
};

}  // namespace

// Parses the whole command line before doing anything else: a bad argument returns from the loop
// before the stop handler is installed or a plug-in is chosen. Checks that need all the arguments,
// such as a missing file, come after the loop.
int main(int argc, char** argv) {
  Arguments args(argc, argv);
  if (args.Done()) return Usage("no command given");
  const std::string command = args.Take();
  if (command == "--help" || command == "-h" || command == "help") {
    printf("%s", kUsage);
    return kExitOk;
  }
  // Tested before the options, since nearly every branch below depends on the command. A new
  // command has to be added here as well as to the dispatch at the end.
  if (command != "info" && command != "gen-spec" && command != "check" && command != "run" &&
      command != "board") {
    return Usage("unknown command \"" + command + "\"");
  }

  Options options;
  std::string plugin;
  GenSpecOptions gen;
  RunOptions run;
  BoardOptions board;
  std::vector<std::string> files;
  bool boardModelGiven = false;
  // Each branch tests the command along with the name, so an option that belongs to another
  // command falls through to the unknown-option message. A repeated single-value option overwrites
  // the earlier one, while --set, --analog and --pin add up.
  while (!args.Done()) {
    const std::string arg = args.Take();
    const std::string name = OptionName(arg);
    std::string value;
    // Uses the full argument rather than `name`, because the value may be attached to it after
    // '='.
    auto need = [&](std::string* v) { return args.Value(arg, v); };
    if (name == "--help" || name == "-h") {
      printf("%s", kUsage);
      return kExitOk;
    }
    if (command != "board" && command != "check" && name == "--port") {
      if (!need(&options.mPort) || options.mPort.empty()) return Usage("--port needs a port");
    } else if (command != "board" && command != "check" && name == "--baud") {
      double baud = 0;
      if (!need(&value) || !ParseNumber(value, 1, 4000000, &baud)) {
        return Usage("--baud needs a line speed such as 57600");
      }
      // A fraction is dropped here: 9600.5 passes the range check and becomes 9600.
      options.mBaud = static_cast<uint32_t>(baud);
    } else if (command != "board" && command != "check" && name == "--timeout") {
      if (!need(&value) || !ParseNumber(value, 0.1, 3600, &options.mTimeoutSeconds)) {
        return Usage("--timeout needs a number of seconds (0.1 to 3600)");
      }
    } else if (command != "board" && name == "--plugin") {
      if (!need(&plugin) || plugin.empty()) return Usage("--plugin needs a file");
    } else if (command == "gen-spec" && (name == "-o" || name == "--output")) {
      if (!need(&gen.mOutputFile) || gen.mOutputFile.empty()) return Usage("-o needs a file");
    } else if (command == "run" && name == "--set") {
      // The last '=' splits the pair, so a name may contain one: "a=b=3" writes 3 to "a=b". An
      // empty name is refused, but an empty value passes on.
      const size_t eq = need(&value) ? value.rfind('=') : std::string::npos;
      if (eq == std::string::npos || eq == 0) return Usage("--set needs NAME=VALUE");
      run.mSets.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if ((command == "run" || command == "board") && name == "--for") {
      double seconds = 0;
      if (!need(&value) || !ParseNumber(value, 0, 1e7, &seconds)) {
        return Usage("--for needs a number of seconds");
      }
      (command == "run" ? run.mForSeconds : board.mForSeconds) = seconds;
    } else if (command == "run" && name == "--json") {
      run.mJson = true;
    } else if (command == "board" && name == "--pty") {
      if (!need(&board.mPtyPath) || board.mPtyPath.empty()) return Usage("--pty needs a path");
    } else if (command == "board" && name == "--tcp") {
      double port = 0;
      // The range check runs first, so the cast to int cannot overflow. Casting there and back
      // then exposes a fraction: 80.5 becomes 80, which differs, and is refused.
      if (!need(&value) || !ParseNumber(value, 1, 65535, &port) ||
          static_cast<double>(static_cast<int>(port)) != port) {
        return Usage("--tcp needs a port number (1 to 65535)");
      }
      board.mTcpPort = static_cast<int>(port);
    } else if (command == "board" && name == "--reset-on-open") {
      board.mResetOnOpen = true;  // the default; kept for the scripts that say it
    } else if (command == "board" && name == "--no-reset-on-open") {
      board.mResetOnOpen = false;
    } else if (command == "board" && (name == "--analog" || name == "--pin")) {
      if (!need(&value))
        return Usage(name + " needs " + (name == "--pin" ? "PIN=high" : "A0=2.5V"));
      // Stored as text in the order given, analog and digital together; nothing here checks its
      // form.
      board.mInputs.push_back(value);
    } else if (command == "gen-spec" && name.compare(0, 2, "--") == 0 && [&] {
                 // Only names from the table enter this branch; another "--" word goes on to the
                 // unknown-option test.
                 for (const CountOption& c : sCountOptions) {
                   if (name == c.mName) return true;
                 }
                 return false;
               }()) {
      double n = 0;
      if (!need(&value) || !ParseNumber(value, 0, 16, &n) ||
          static_cast<double>(static_cast<int>(n)) != n) {
        return Usage(name + " needs a count from 0 to 16");
      }
      for (const CountOption& c : sCountOptions) {
        if (name == c.mName) gen.mCounts[c.mIndex] = static_cast<int64_t>(n);
      }
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      // Dash words that no branch above took end here, such as --pty given to run. A lone "-" is
      // let through as an ordinary argument.
      return Usage("unknown option \"" + arg + "\" for " + command);
    } else if (command == "check" || (command == "run" && run.mFile.empty())) {
      // check collects every file, while run has room for one: with mFile filled, a second name
      // fails the condition above and is reported as unexpected.
      if (command == "check") files.push_back(arg);
      if (command == "run") run.mFile = arg;
    } else if (command == "board" && !boardModelGiven) {
      board.mModel = arg;
      // A flag is needed because mModel alone does not tell a model given from one already there.
      boardModelGiven = true;
    } else {
      return Usage("unexpected argument \"" + arg + "\" for " + command);
    }
  }

  InstallStopHandler();
  const std::string pluginPath = ChoosePlugin(plugin, argc > 0 ? argv[0] : nullptr);
  if (command == "info") return InfoCommand(options, pluginPath);
  if (command == "gen-spec") return GenSpecCommand(options, pluginPath, gen);
  if (command == "check") {
    if (files.empty()) return Usage("check needs at least one FILE");
    return CheckCommand(files, pluginPath);
  }
  if (command == "run") {
    if (run.mFile.empty()) return Usage("run needs a specification FILE");
    return RunCommand(options, pluginPath, run);
  }
  // A negative port means that --tcp was not given; the parser accepts nothing below 1.
  if (!board.mPtyPath.empty() && board.mTcpPort >= 0) {
    return Usage("board takes one of --pty PATH or --tcp PORT, not both");
  }
  if (board.mPtyPath.empty() && board.mTcpPort < 0) {
    return Usage("board needs one of --pty PATH or --tcp PORT");
  }
  // Checked here because the loop stores the model without looking at it.
  if (!IsBoardName(board.mModel)) return Usage(UnknownBoardText(board.mModel));
  return BoardCommand(board);
}
