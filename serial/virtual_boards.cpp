// A virtual board's entry as text: pure text work, the same on every OS;
// the folder and the files are the OS's own.
#include "serial/virtual_boards.h"

#include <limits.h>

#include "serial/port_name.h"

namespace pwserial {
namespace {

constexpr char kFirstLine[] = "pinwright board 1";
constexpr size_t kMaxModelBytes = 16;
// A pid_t is a positive int everywhere pinwright runs.
constexpr long kHighestPid = INT_MAX;
constexpr size_t kMaxPidDigits = 10;

bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

bool IsPlainName(const std::string& text) {
  if (text.empty() || text.size() > kMaxModelBytes) return false;
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Printable bytes only: a path in the entry reaches messages and the
// terminal, and nothing in a link's name needs a control character.
bool HasControl(const std::string& text) {
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

// What --port takes and a board serves: an absolute device path or a TCP
// address; never auto or an emulated board, which are no running board.
bool IsBoardPort(const std::string& text) {
  PortName name;
  if (!ParsePortName(text, &name, nullptr)) return false;
  if (name.mKind == PortKind::kTcp) return true;
  return name.mKind == PortKind::kSerialDevice && !text.empty() && text[0] == '/';
}

bool ReadPid(const std::string& text, long* pid) {
  if (text.empty() || text.size() > kMaxPidDigits || text[0] == '0') return false;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kHighestPid) return false;
  *pid = value;
  return true;
}

}  // namespace

std::string VirtualBoardEntryText(const VirtualBoard& board) {
  return std::string(kFirstLine) + "\nmodel " + board.mModel + "\nport " + board.mPort + "\npid " +
         std::to_string(board.mPid) + "\n";
}

bool ParseVirtualBoardEntry(const std::string& text, VirtualBoard* board, std::string* why) {
  if (text.size() > kMaxVirtualBoardEntryBytes) return Fail(why, "too long");
  if (text.empty() || text.back() != '\n') return Fail(why, "not ended by a newline");
  VirtualBoard read;
  bool haveModel = false, havePort = false, havePid = false;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != kFirstLine) return Fail(why, "not a board's entry");
      first = false;
      continue;
    }
    const size_t space = line.find(' ');
    if (space == std::string::npos) return Fail(why, "a line without a value");
    const std::string key = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    if (HasControl(value)) return Fail(why, "a control character");
    bool* seen = nullptr;
    bool good = false;
    if (key == "model") {
      seen = &haveModel;
      good = IsPlainName(value);
      read.mModel = value;
    } else if (key == "port") {
      seen = &havePort;
      good = IsBoardPort(value);
      read.mPort = value;
    } else if (key == "pid") {
      seen = &havePid;
      good = ReadPid(value, &read.mPid);
    } else {
      return Fail(why, "an unknown line");
    }
    if (*seen) return Fail(why, "a repeated " + key);
    if (!good) return Fail(why, "a bad " + key);
    *seen = true;
  }
  if (!haveModel || !havePort || !havePid) return Fail(why, "a missing line");
  *board = read;
  return true;
}

}  // namespace pwserial
