// pinwright's command line as the table reads it, before anything runs:
// what each line asks for, the usage error it gets, and what the options
// and arguments fill.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/pinwright/command_table.h"
#include "tools/pinwright/commands.h"
#include "tools/pinwright/link.h"

namespace {

using pwtool::CommandLine;

// A port for the commands that talk to a board: a build without the
// emulated board has no default one.
const char kPort[] = "tcp:127.0.0.1:3039";

// `words` after the program's name, as main() hands them on.
CommandLine Read(std::vector<std::string> words) {
  // This must come before the pointers are taken: a later insertion could move the strings and
  // leave argv dangling. The vector was passed by value, so the caller's words stay as they were.
  words.insert(words.begin(), "pinwright");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  // A real argv ends in a null pointer that argc does not count, so the size passed below is that
  // of words, not of argv.
  argv.push_back(nullptr);
  // Both vectors are gone once this returns. A pointer kept in the result, such as mCommand, must
  // therefore not point into them, because the tests read it afterwards.
  return pwtool::ReadCommandLine(static_cast<int>(words.size()), argv.data());
}

// Each row is parsed on its own and judged by what it asks for: a usage error by its exact text, a
// command by its name and by having a function to run. For help and version the last column is not
// looked at.
TEST(ReadCommandLine, WhatEachLineAsksFor) {
  struct Case {
    const char* label;
    std::vector<std::string> words;
    CommandLine::Ask ask;
    std::string commandOrProblem;  // kCommand: its name; kUsage: the problem
  };
  // Several rows also fix which error wins. "info --bogus" gives no port, yet must be told of the
  // option even in a build where info needs --port; "run" alone lacks both FILE and port and must
  // be told of FILE. Rows that expect info to be accepted pass kPort, so that they hold in either
  // build.
  const Case cases[] = {
      {"nothing", {}, CommandLine::kUsage, "no command given"},
      {"help", {"help"}, CommandLine::kHelp, ""},
      {"--help", {"--help"}, CommandLine::kHelp, ""},
      {"-h", {"-h"}, CommandLine::kHelp, ""},
      {"a command's --help", {"run", "--help"}, CommandLine::kHelp, ""},
      {"--version", {"--version"}, CommandLine::kVersion, ""},
      {"a command's --version", {"info", "--version"}, CommandLine::kVersion, ""},
      {"--help before a bad option wins", {"info", "--help", "--bogus"}, CommandLine::kHelp, ""},
      {"unknown command", {"bogus"}, CommandLine::kUsage, "unknown command \"bogus\""},
      {"unknown option",
       {"info", "--bogus"},
       CommandLine::kUsage,
       "unknown option \"--bogus\" for info"},
      {"another command's option",
       {"info", "--set", "a=1"},
       CommandLine::kUsage,
       "unknown option \"--set\" for info"},
      {"only run waits for a board that went away",
       {"info", "--no-reconnect"},
       CommandLine::kUsage,
       "unknown option \"--no-reconnect\" for info"},
      {"an argument where none is taken",
       {"info", "extra"},
       CommandLine::kUsage,
       "unexpected argument \"extra\" for info"},
      {"a second FILE for run",
       {"run", "a.txt", "b.txt"},
       CommandLine::kUsage,
       "unexpected argument \"b.txt\" for run"},
      {"run without FILE", {"run"}, CommandLine::kUsage, "run needs a specification FILE"},
      {"check without FILE", {"check"}, CommandLine::kUsage, "check needs at least one FILE"},
      {"a value missing at the end",
       {"run", "a.txt", "--for"},
       CommandLine::kUsage,
       "--for needs a number of seconds"},
      {"a value it cannot take",
       {"info", "--timeout", "0"},
       CommandLine::kUsage,
       "--timeout needs a number of seconds (0.1 to 3600)"},
      {"a count out of range",
       {"gen-spec", "--pwm-out=17"},
       CommandLine::kUsage,
       "--pwm-out needs a count from 0 to 16"},
      {"a --set without =",
       {"run", "a.txt", "--set", "lamp"},
       CommandLine::kUsage,
       "--set needs NAME=VALUE"},
      {"map's board unknown",
       {"map", "a.txt", "--board", "due"},
       CommandLine::kUsage,
       "unknown board \"due\" (uno, nano or mega)"},
      {"flash never to a default port",
       {"flash", "uno"},
       CommandLine::kUsage,
       "flash needs --port PORT (pinwright ports lists them; --port auto takes the one board)"},
      {"board needs where",
       {"board"},
       CommandLine::kUsage,
       "board needs one of --pty PATH or --tcp PORT"},
      {"board takes one where",
       {"board", "--pty", "/tmp/p", "--tcp", "0"},
       CommandLine::kUsage,
       "board takes one of --pty PATH or --tcp PORT, not both"},
      {"board's --baud is the TCP line's",
       {"board", "--pty", "/tmp/p", "--baud", "9600"},
       CommandLine::kUsage,
       "--baud is for a TCP board: on --pty PATH the client sets the line's speed"},
      {"board on a TCP line at 115200",
       {"board", "--tcp", "0", "--baud", "115200"},
       CommandLine::kCommand,
       "board"},
      {"info", {"info", "--port", kPort}, CommandLine::kCommand, "info"},
      {"ports --json", {"ports", "--json"}, CommandLine::kCommand, "ports"},
      {"check of stdin's name", {"check", "-"}, CommandLine::kCommand, "check"},
      {"map's -o", {"map", "a.txt", "-o", "a.svg"}, CommandLine::kCommand, "map"},
  };
  for (const Case& c : cases) {
    const CommandLine line = Read(c.words);
    EXPECT_EQ(line.mAsk, c.ask) << c.label;
    if (c.ask == CommandLine::kUsage) {
      // The whole text is compared, so a change of wording in the command table has to be made
      // here too.
      EXPECT_EQ(line.mProblem, c.commandOrProblem) << c.label;
    }
    if (c.ask == CommandLine::kCommand) {
      // A null here ends the test at once, since the comparison below would read through the
      // pointer.
      ASSERT_NE(line.mCommand, nullptr) << c.label;
      // One side is a std::string, so this compares the characters, not the addresses.
      EXPECT_EQ(line.mCommand, c.commandOrProblem) << c.label;
      EXPECT_NE(line.mRun, nullptr) << c.label;
    }
  }
}

// A usage error names the command it was made to, for the one line that
// points to that command's help; before any command, none.
TEST(ReadCommandLine, AUsageErrorNamesItsCommand) {
  // Going through the table itself brings a newly added command under this check. --colour must
  // stay a name that no command takes. It is the only word given, so the unknown option has to be
  // reported ahead of a missing FILE, port or other need.
  for (const pwtool::CommandRow& command : pwtool::CommandRows()) {
    const CommandLine line = Read({command.mName, "--colour"});
    EXPECT_EQ(line.mAsk, CommandLine::kUsage) << command.mName;
    EXPECT_EQ(line.mProblem, std::string("unknown option \"--colour\" for ") + command.mName)
        << command.mName;
    ASSERT_NE(line.mCommand, nullptr) << command.mName;
    EXPECT_STREQ(line.mCommand, command.mName);
  }
  EXPECT_EQ(Read({}).mCommand, nullptr);
  // A word that is no command is quoted in the problem but not kept as the command.
  EXPECT_EQ(Read({"bogus"}).mCommand, nullptr);
}

// Board names are the catalogue's in any case, and reach the commands in
// its own spelling.
TEST(ReadCommandLine, BoardNamesInAnyCase) {
  // flash has no default port, so without --port this line would be a usage error and the model
  // could not be checked.
  const CommandLine flash = Read({"flash", "UNO", "--port", kPort});
  ASSERT_EQ(flash.mAsk, CommandLine::kCommand) << flash.mProblem;
  EXPECT_EQ(flash.mInvocation.mFlash.mModel, "uno");
  const CommandLine map = Read({"map", "a.txt", "--board", "Mega"});
  ASSERT_EQ(map.mAsk, CommandLine::kCommand) << map.mProblem;
  EXPECT_EQ(map.mInvocation.mMap.mBoard, "mega");
  // A refused name is quoted as it was typed, DUE and not due.
  EXPECT_EQ(Read({"map", "a.txt", "--board", "DUE"}).mProblem,
            "unknown board \"DUE\" (uno, nano or mega)");
}

TEST(ReadCommandLine, RunsOptionsFillItsInvocation) {
  // Both spellings are mixed on purpose: "--set lamp=on" takes its value from the next word,
  // "--set=dimmer=128" from the same one, giving the name --set and the value dimmer=128, which is
  // then split into dimmer and 128.
  const CommandLine line =
      Read({"run", "spec.txt", "--set", "lamp=on", "--set=dimmer=128", "--for", "1.5", "--json",
            "--timeout=2", "--port", kPort, "--no-reconnect"});
  ASSERT_EQ(line.mAsk, CommandLine::kCommand) << line.mProblem;
  const pwtool::Invocation& v = line.mInvocation;
  EXPECT_EQ(v.mRun.mFile, "spec.txt");
  // The size is asserted first because the lines below index both entries, in the order they were
  // given.
  ASSERT_EQ(v.mRun.mSets.size(), 2u);
  EXPECT_EQ(v.mRun.mSets[0].first, "lamp");
  EXPECT_EQ(v.mRun.mSets[0].second, "on");
  // --name=value splits at the first '='; the value keeps the rest.
  EXPECT_EQ(v.mRun.mSets[1].first, "dimmer");
  EXPECT_EQ(v.mRun.mSets[1].second, "128");
  EXPECT_DOUBLE_EQ(v.mForSeconds, 1.5);
  EXPECT_TRUE(v.mRun.mJson);
  EXPECT_TRUE(v.mRun.mNoReconnect);
  // The same command without the option leaves the flag false, which shows that the true above
  // came from --no-reconnect.
  EXPECT_FALSE(Read({"run", "spec.txt", "--port", kPort}).mInvocation.mRun.mNoReconnect);
  EXPECT_DOUBLE_EQ(v.mOptions.mTimeoutSeconds, 2.0);
  // mTakesPort tells whether the command uses a port at all, mPortGiven whether this line named
  // one.
  EXPECT_TRUE(line.mTakesPort);
  EXPECT_TRUE(v.mPortGiven);
}

TEST(ReadCommandLine, WithoutPortABoardCommandTakesTheEmulatedBoardIfAny) {
  const CommandLine line = Read({"info"});
  // The build is asked at run time, so the same test holds with and without the emulated board.
  if (pwtool::HaveEmulatedBoard()) {
    EXPECT_EQ(line.mAsk, CommandLine::kCommand) << line.mProblem;
    // The command is accepted, but the port was not the user's choice and the flag keeps that
    // apart.
    EXPECT_FALSE(line.mInvocation.mPortGiven);
  } else {
    EXPECT_EQ(line.mAsk, CommandLine::kUsage);
    EXPECT_EQ(line.mProblem,
              "info needs --port PORT: a serial device or tcp:HOST:PORT (this build has no "
              "emulated board)");
  }
  // A command that talks to no board never needs one.
  EXPECT_EQ(Read({"check", "a.txt"}).mAsk, CommandLine::kCommand);
}

TEST(ReadCommandLine, ArgumentsAndCountsGoWhereTheirCommandSays) {
  const CommandLine check = Read({"check", "a.txt", "b.txt"});
  ASSERT_EQ(check.mAsk, CommandLine::kCommand) << check.mProblem;
  // check gathers all its arguments in mFiles, in order, while run and map keep their single FILE
  // in their own options.
  EXPECT_EQ(check.mInvocation.mFiles, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_FALSE(check.mTakesPort);

  const CommandLine gen =
      Read({"gen-spec", "--pwm-out", "3", "--analog-in=0", "-o", "out.txt", "--port", kPort});
  ASSERT_EQ(gen.mAsk, CommandLine::kCommand) << gen.mProblem;
  const pwtool::GenSpecOptions& counts = gen.mInvocation.mGenSpec;
  EXPECT_EQ(counts.mOutputFile, "out.txt");
  // Slot 1 is --analog-in and slot 4 is --pwm-out, counted from 0 in the order in which
  // GenSpecCounts lists its fields.
  for (int slot = 0; slot < kCountInputCount; ++slot) {
    // Only the counts given are given: the others keep the actor's own.
    const bool given = slot == 1 || slot == 4;
    EXPECT_EQ(counts.mGiven[slot], given) << "slot " << slot;
  }
  // --analog-in=0 is a count like another: the number alone could not tell it from an option left
  // out, which is why mGiven is checked as well.
  EXPECT_EQ(counts.mCounts[1], 0);
  EXPECT_EQ(counts.mCounts[4], 3);

  // --output is the long spelling of -o, used for gen-spec above.
  const CommandLine map = Read({"map", "a.txt", "--output", "a.svg", "--board", "mega"});
  ASSERT_EQ(map.mAsk, CommandLine::kCommand) << map.mProblem;
  EXPECT_EQ(map.mInvocation.mMap.mFile, "a.txt");
  EXPECT_EQ(map.mInvocation.mMap.mOutputFile, "a.svg");
  EXPECT_EQ(map.mInvocation.mMap.mBoard, "mega");
}

}  // namespace

namespace {

// Whether `text` has a line that begins with `start`.
bool HasLineStarting(const std::string& text, const std::string& start) {
  // The first line has no newline before it, so it is compared on its own; later lines are found
  // by the newline in front. End `start` with a space or newline to match a whole word: "  run"
  // would also match a line that begins "  running".
  return text.compare(0, start.size(), start) == 0 || text.find("\n" + start) != std::string::npos;
}

}  // namespace

// `pinwright COMMAND --help` asks for that command's usage: its own lines
// from the whole usage, and the lines of the options it takes, no other
// command's and no option it does not take; `pinwright --help` asks for the
// whole usage.
TEST(CommandUsage, EachCommandsHelpIsItsOwnPartOfTheUsage) {
  const std::string whole = pwtool::UsageText();
  for (const pwtool::CommandRow& command : pwtool::CommandRows()) {
    SCOPED_TRACE(command.mName);
    for (const char* ask : {"--help", "-h"}) {
      // Help is granted although the command's FILE, port or other needs are missing, so asking
      // for it never requires a complete line.
      const CommandLine line = Read({command.mName, ask});
      EXPECT_EQ(line.mAsk, CommandLine::kHelp) << ask;
      ASSERT_NE(line.mCommand, nullptr) << ask;
      EXPECT_STREQ(line.mCommand, command.mName) << ask;
    }
    const std::string text = pwtool::CommandUsageText(command);
    // rfind from position 0 can match at the very start alone, so this is a test for a prefix. The
    // closing space means something has to follow the command's name on that line.
    EXPECT_EQ(text.rfind(std::string("usage: pinwright ") + command.mName + " ", 0), 0u) << text;
    // Its block, as the whole usage has it where the command is listed.
    const std::string head = std::string("  ") + command.mName;
    // `at` is the newline before the block, so the block itself begins at at + 1.
    const size_t at = text.find("\n" + head);
    ASSERT_NE(at, std::string::npos) << text;
    // The block runs to the next blank line and keeps the newline of its last line. With `at` 10
    // and the blank line found at 50, 40 characters are taken, from 11 to 50. If no blank line
    // follows, the length is huge and substr stops at the end of the text.
    const std::string block = text.substr(at + 1, text.find("\n\n", at + 1) - at);
    const std::string summary = command.mSummary;
    // Just the summary's first line is looked for; a summary without a newline is taken whole,
    // since find then gives npos.
    EXPECT_NE(block.find(summary.substr(0, summary.find('\n'))), std::string::npos) << block;
    // A command that is not listed must still have a block in its own help, but that block is not
    // sought in the whole usage.
    if (pwtool::Listed(command)) {
      EXPECT_NE(whole.find(block), std::string::npos) << block;
    }
    for (const pwtool::CommandRow& other : pwtool::CommandRows()) {
      // Rows are told apart by address, so CommandRows() has to hand out the same rows at each
      // call; with fresh copies a command would be checked against itself and fail.
      if (&other == &command) continue;
      // A command's line may go on with its arguments or end right after the name, so both endings
      // are tried.
      EXPECT_FALSE(HasLineStarting(text, std::string("  ") + other.mName + " ") ||
                   HasLineStarting(text, std::string("  ") + other.mName + "\n"))
          << other.mName << " in:\n"
          << text;
    }
    for (const pwtool::OptionRow& option : pwtool::OptionRows()) {
      const std::string start = std::string("  ") + option.mName + " ";
      if (!HasLineStarting(whole, start)) continue;  // not in the list of options
      // Comparing the two truths checks both directions: an option the command takes must be
      // shown, and one it does not take must be absent.
      EXPECT_EQ(HasLineStarting(text, start), pwtool::Takes(command, option.mId))
          << option.mName << " in:\n"
          << text;
    }
  }
  // With no command before them, these leave mCommand null, and that is what tells a request for
  // the whole usage from one for a single command's.
  for (const char* ask : {"--help", "-h", "help"}) {
    const CommandLine line = Read({ask});
    EXPECT_EQ(line.mAsk, CommandLine::kHelp) << ask;
    EXPECT_EQ(line.mCommand, nullptr) << ask;
  }
}
