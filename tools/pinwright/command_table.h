// The two tables pinwright's command line is made from (command_table.cpp):
// the options, each with how its value is read and the error for a value it
// cannot take, and the commands, each with its usage line, the options it
// takes, its arguments and the function that runs it. The usage text
// (usage_text.cpp), the option checks and the dispatch (command_line.cpp)
// all come from these rows, so a command or an option is added in one place
// and cannot be listed, accepted and run three different ways.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_COMMAND_TABLE_H
#define PINWRIGHT_TOOLS_PINWRIGHT_COMMAND_TABLE_H

#include <stddef.h>

#include <string>

#include "tools/pinwright/commands.h"

namespace pwtool {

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
  kNoCheck,
  kNoReconnect,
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

// The rows of one table, for range-for.
template <typename Row>
struct TableRows {
  const Row* mFirst;
  size_t mCount;
  const Row* begin() const { return mFirst; }
  const Row* end() const { return mFirst + mCount; }
};
TableRows<OptionRow> OptionRows();
TableRows<CommandRow> CommandRows();

// The setter of the count options (their help names the default).
bool SetCount(const OptionRow& row, const std::string& value, Invocation* to);
// Whether `command` takes `option`.
bool Takes(const CommandRow& command, OptionId option);
// Whether the usage text lists `command` (board only where there is an
// emulated board).
bool Listed(const CommandRow& command);

// The usage text, from the tables, with the exit statuses.
std::string UsageText();
// One command's part of it: its usage line(s) and summary, and the lines of
// the options it takes.
std::string CommandUsageText(const CommandRow& command);
// The problem and where to read more on stderr, "see pinwright COMMAND
// --help" (without a command, "see pinwright --help"): kExitUsage. The
// whole usage text would push the one line that matters off the screen.
ExitStatus Usage(const std::string& problem, const char* command);
// The usage text on stdout (that of `command` alone when one is named), and
// the version: kExitOk.
ExitStatus Help(const char* command = nullptr);
ExitStatus Version();

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_COMMAND_TABLE_H
