// pinwright's command line read by the command table's rows, and the
// command it names run.
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/pinwright/command_table.h"
#include "tools/pinwright/link.h"
#include "tools/pinwright/ports_view.h"
#include "tools/pinwright/program_folder.h"

namespace pwtool {
namespace {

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
  for (const CommandRow& command : CommandRows()) {
    if (name == command.mName) return &command;
  }
  return nullptr;
}

// The option of that name among those `command` takes (two commands may
// give one spelling, such as -o, options of their own); null when none.
const OptionRow* FindOption(const CommandRow& command, const std::string& name) {
  for (const OptionRow& option : OptionRows()) {
    const bool named = name == option.mName || (option.mAlias != nullptr && name == option.mAlias);
    if (named && Takes(command, option.mId)) return &option;
  }
  return nullptr;
}

}  // namespace

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  const CommandRow* command = nullptr;
  auto refuse = [&line, &command](const std::string& problem) {
    line.mAsk = CommandLine::kUsage;
    line.mProblem = problem;
    line.mCommand = command != nullptr ? command->mName : nullptr;
    return line;
  };
  Arguments args(argc, argv);
  if (args.Done()) return refuse("no command given");
  const std::string name = args.Take();
  if (name == "--help" || name == "-h" || name == "help") {
    line.mAsk = CommandLine::kHelp;
    return line;
  }
  if (name == "--version") {
    line.mAsk = CommandLine::kVersion;
    return line;
  }
  command = FindCommand(name);
  if (command == nullptr) return refuse("unknown command \"" + name + "\"");

  Invocation& invocation = line.mInvocation;
  invocation.mProgram = argc > 0 ? argv[0] : nullptr;
  // An installed pinwright runs the images beside it, not the build tree's.
  invocation.mOptions.mImages.mBesideProgram = ProgramFolder(invocation.mProgram);
  while (!args.Done()) {
    const std::string arg = args.Take();
    const std::string optionName = OptionName(arg);
    if (optionName == "--help" || optionName == "-h") {
      line.mAsk = CommandLine::kHelp;
      line.mCommand = command->mName;
      return line;
    }
    if (optionName == "--version") {
      line.mAsk = CommandLine::kVersion;
      return line;
    }
    const OptionRow* option = FindOption(*command, optionName);
    if (option != nullptr) {
      std::string value;
      if (option->mValue != nullptr && !args.Value(arg, &value)) return refuse(option->mProblem);
      if (!option->mSet(*option, value, &invocation)) return refuse(option->mProblem);
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return refuse("unknown option \"" + arg + "\" for " + command->mName);
    } else if (command->mTake == nullptr || !command->mTake(arg, &invocation)) {
      return refuse("unexpected argument \"" + arg + "\" for " + command->mName);
    }
  }
  if (command->mMissing != nullptr) {
    const std::string problem = command->mMissing(invocation);
    if (!problem.empty()) return refuse(problem);
  }
  // Without an emulated board there is no default board to talk to.
  if (!HaveEmulatedBoard() && !invocation.mPortGiven && Takes(*command, kPort)) {
    return refuse(std::string(command->mName) +
                  " needs --port PORT: a serial device or tcp:HOST:PORT (this build has no "
                  "emulated board)");
  }
  line.mAsk = CommandLine::kCommand;
  line.mCommand = command->mName;
  line.mRun = command->mRun;
  line.mTakesPort = Takes(*command, kPort);
  return line;
}

ExitStatus RunCommandLine(int argc, char** argv) {
  CommandLine line = ReadCommandLine(argc, argv);
  switch (line.mAsk) {
    case CommandLine::kUsage:
      return Usage(line.mProblem, line.mCommand);
    case CommandLine::kHelp:
      return Help(line.mCommand);
    case CommandLine::kVersion:
      return Version();
    case CommandLine::kCommand:
      break;
  }
  InstallStopHandler();
  Invocation& invocation = line.mInvocation;
  Options& options = invocation.mOptions;
  options.mPlugin = ChoosePlugin(options.mPlugin, argc > 0 ? argv[0] : nullptr);
  if (invocation.mPortGiven && line.mTakesPort) {
    const ExitStatus read = ReadPortOption(invocation.mPortText, &options.mPort);
    if (read != kExitOk) return read;
  } else if (line.mTakesPort) {
    // Someone with a real board plugged in would otherwise take the
    // emulated board's answers (gen-spec's text above all) for theirs.
    fprintf(stderr, "no --port given: the emulated Uno (sim:uno); see pinwright ports\n");
  }
  return line.mRun(invocation);
}

}  // namespace pwtool
