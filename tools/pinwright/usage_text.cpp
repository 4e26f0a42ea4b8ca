// pinwright's usage text, made from the command table's rows.
#include <stdio.h>

#include <string>

#include "tools/pinwright/command_table.h"
#include "tools/pinwright/link.h"
#include "tools/pinwright/program_path.h"

namespace pwtool {
namespace {

#ifndef PINWRIGHT_VERSION
#define PINWRIGHT_VERSION "(unversioned build)"
#endif
const char kVersion[] = PINWRIGHT_VERSION;

const char kExitStatusText[] =
    "Exit status: 0 done, 1 check or map errors or gen spec not ready, 2 usage,\n"
    "3 unreadable file, 4 no such device, 5 permission denied, 6 device busy,\n"
    "7 no answer in time, 8 not Firmata, 9 board lost mid-run (run: with --no-reconnect,\n"
    "or not back when --for ended), 10 plug-in failure, 11 no bootloader answered,\n"
    "12 wrong chip for the board named, 13 image not Intel HEX or too large, 14 verify\n"
    "mismatch, 130 Ctrl-C before the board answered (Ctrl-C during run ends it\n"
    "normally, 0, unless run is waiting for a board that went away).\n";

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

// A command's usage line(s) and its summary.
void AppendCommand(const CommandRow& command, std::string* text) {
  std::string left = std::string("  ") + command.mName;
  if (command.mSynopsis[0] != '\0') left += " ";
  const std::string under(left.size(), ' ');
  for (const char* c = command.mSynopsis; *c != '\0'; ++c) {
    left += *c;
    if (*c == '\n') left += under;
  }
  AppendColumns(left, command.mSummary, kSummaryColumn, text);
}

// The option's lines, when the list of options has any for it.
void AppendOption(const OptionRow& option, std::string* text) {
  if (option.mHelp == nullptr && option.mId != kPort) return;
  std::string left = std::string("  ") + option.mName;
  if (option.mValue != nullptr) left += std::string(" ") + option.mValue;
  AppendColumns(left, OptionHelp(option).c_str(), kOptionHelpColumn, text);
}

}  // namespace

bool Listed(const CommandRow& command) {
  return HaveEmulatedBoard() || std::string(command.mName) != "board";
}

std::string UsageText() {
  std::string text = "usage: pinwright COMMAND [OPTIONS]\n\n";
  for (const CommandRow& command : CommandRows()) {
    if (Listed(command)) AppendCommand(command, &text);
  }
  text += "\n";
  for (const OptionRow& option : OptionRows()) AppendOption(option, &text);
  AppendColumns("  --version", "this program's version", kOptionHelpColumn, &text);
  return text + "\n" + kExitStatusText;
}

std::string CommandUsageText(const CommandRow& command) {
  std::string text = std::string("usage: pinwright ") + command.mName + " [OPTIONS]\n\n";
  AppendCommand(command, &text);
  std::string options;
  for (const OptionRow& option : OptionRows()) {
    if (Takes(command, option.mId)) AppendOption(option, &options);
  }
  if (!options.empty()) text += "\n" + options;
  return text;
}

ExitStatus Usage(const std::string& problem, const char* command) {
  fprintf(stderr, "pinwright: %s\nsee pinwright %s%s--help\n", problem.c_str(),
          command != nullptr ? command : "", command != nullptr ? " " : "");
  return kExitUsage;
}

ExitStatus Help(const char* command) {
  const CommandRow* row = nullptr;
  for (const CommandRow& c : CommandRows()) {
    if (command != nullptr && std::string(command) == c.mName) row = &c;
  }
  printf("%s", row != nullptr ? CommandUsageText(*row).c_str() : UsageText().c_str());
  return kExitOk;
}

ExitStatus Version() {
  printf("pinwright %s\n", kVersion);
  return kExitOk;
}

}  // namespace pwtool
