// The virtual board's stimuli and its standard input. Built only with the
// emulated board, which runs on Linux and macOS: the input is read with poll.
#include "tools/pinwright/board_stimulus.h"

#include <ctype.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#include "tools/pinwright/value_text.h"

namespace pwtool {
namespace {

using pwavr::AvrBoard;

// The Arduino boards' ADC reference: AVcc at 5 V.
constexpr uint32_t kFullScaleMillivolts = 5000;
// simavr's ATmega2560 ADC does not model the channels MUX5 selects: A8-A11
// and A15 read 0, A12-A14 1023, whatever is applied.
constexpr int kFirstUnmodelledMegaChannel = 8;
// Pins 0 and 1 are the UART the client talks through.
constexpr int kFirstFreePin = 2;

std::string Trim(const std::string& s) {
  size_t a = 0;
  size_t b = s.size();
  while (a < b && isspace(static_cast<unsigned char>(s[a])) != 0) ++a;
  while (b > a && isspace(static_cast<unsigned char>(s[b - 1])) != 0) --b;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// A plain decimal integer, no sign, at most 3 digits; -1 otherwise.
int SmallNumber(const std::string& s) {
  if (s.empty() || s.size() > 3) return -1;
  int n = 0;
  for (const char c : s) {
    if (isdigit(static_cast<unsigned char>(c)) == 0) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// "2.5V", "2.5 v", "700mV", "3.3" (volts) as millivolts; false for anything
// else, a sign or an exponent included.
bool ParseMillivolts(const std::string& text, uint32_t* millivolts) {
  std::string s = Lower(Trim(text));
  double scale = 1000.0;  // volts
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "mv") == 0) {
    scale = 1.0;
    s = Trim(s.substr(0, s.size() - 2));
  } else if (!s.empty() && s.back() == 'v') {
    s = Trim(s.substr(0, s.size() - 1));
  }
  if (s.empty() || s.size() > 12) return false;
  double whole = 0.0;
  double fraction = 0.0;
  double place = 1.0;
  bool point = false;
  bool digits = false;
  for (const char c : s) {
    if (c == '.' && !point) {
      point = true;
    } else if (isdigit(static_cast<unsigned char>(c)) != 0) {
      digits = true;
      if (point) {
        place /= 10.0;
        fraction += (c - '0') * place;
      } else {
        whole = whole * 10.0 + (c - '0');
      }
    } else {
      return false;
    }
  }
  if (!digits) return false;
  const double mv = (whole + fraction) * scale;
  if (mv > static_cast<double>(kFullScaleMillivolts) + 0.5) return false;
  *millivolts = static_cast<uint32_t>(mv + 0.5);
  return true;
}

std::string PinRange(const AvrBoard& board) {
  char text[128];
  const int n = snprintf(
      text, sizeof text, "the %s has digital pins %d to %d (0 and 1 carry the serial link)",
      pwavr::AvrBoardModelName(board.Model()), kFirstFreePin, board.DigitalPinCount() - 1);
  return n > 0 && static_cast<size_t>(n) < sizeof text ? text : "no such pin";
}

std::string ChannelRange(const AvrBoard& board) {
  char text[96];
  const int n = snprintf(text, sizeof text, "the %s has analog inputs A0 to A%d",
                         pwavr::AvrBoardModelName(board.Model()), board.AnalogChannelCount() - 1);
  return n > 0 && static_cast<size_t>(n) < sizeof text ? text : "no such analog input";
}

}  // namespace

bool ParseBoardStimulus(const std::string& text, const AvrBoard& board, BoardStimulus* stimulus,
                        std::string* error) {
  const std::string s = Trim(text);
  const std::string quoted = "\"" + s + "\"";
  if (Lower(s) == "reset") {
    *stimulus = BoardStimulus{};
    return true;
  }
  std::string key;
  std::string value;
  if (!SplitAssignment(s, &key, &value)) {
    *error = quoted + ": not A0=2.5V, 2=high or reset";
    return false;
  }
  const std::string name = Lower(key);
  if (!name.empty() && name[0] == 'a') {
    const int channel = SmallNumber(name.substr(1));
    if (channel < 0 || channel >= board.AnalogChannelCount()) {
      *error = quoted + ": " + ChannelRange(board);
      return false;
    }
    uint32_t mv = 0;
    if (!ParseMillivolts(value, &mv)) {
      *error = quoted + ": an analog input takes 0 to 5 V (2.5V, 700mV)";
      return false;
    }
    *stimulus = BoardStimulus{StimulusKind::kAnalog, channel, mv, false};
    return true;
  }
  const int pin = SmallNumber(!name.empty() && name[0] == 'd' ? name.substr(1) : name);
  if (pin < 0) {
    *error = quoted + ": not A0=2.5V, 2=high or reset";
    return false;
  }
  if (pin < kFirstFreePin || pin >= board.DigitalPinCount()) {
    *error = quoted + ": " + PinRange(board);
    return false;
  }
  // The values --set and the live view take, as far as a pin has levels.
  int64_t level = 0;
  if (!ParseValue(value, &level) || (level != 0 && level != 1)) {
    *error = quoted + ": a digital pin takes high or low (1 or 0, on or off, true or false)";
    return false;
  }
  *stimulus = BoardStimulus{StimulusKind::kDigital, pin, 0, level == 1};
  return true;
}

std::string ApplyBoardStimulus(AvrBoard& board, const BoardStimulus& stimulus) {
  char text[96];
  int n = 0;
  switch (stimulus.mKind) {
    case StimulusKind::kReset:
      board.Reset();
      return "reset";
    case StimulusKind::kAnalog:
      board.SetAnalogInput(stimulus.mIndex, stimulus.mMillivolts);
      n = snprintf(text, sizeof text, "A%d = %.3g V%s", stimulus.mIndex,
                   static_cast<double>(stimulus.mMillivolts) / 1000.0,
                   stimulus.mIndex >= kFirstUnmodelledMegaChannel &&
                           board.Model() == pwavr::AvrBoardModel::kMega
                       ? " (the emulated Mega's A8-A15 do not follow it)"
                       : "");
      break;
    case StimulusKind::kDigital:
      board.DriveDigitalInput(stimulus.mIndex, stimulus.mHigh);
      n = snprintf(text, sizeof text, "pin %d %s", stimulus.mIndex,
                   stimulus.mHigh ? "high" : "low");
      break;
  }
  return n > 0 && static_cast<size_t>(n) < sizeof text ? text : "input changed";
}

bool StdinLines::Take(std::string* line) {
  for (int reads = 0;;) {
    const size_t end = mPending.find('\n');
    if (end != std::string::npos) {
      *line = mPending.substr(0, end);
      mPending.erase(0, end + 1);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      if (!mOverlong) return true;
      mOverlong = false;  // the tail of a line already reported
      continue;
    }
    if (mPending.size() > kMaxLine) {
      // Reported once, as far as it went; the rest up to its end is dropped.
      const bool first = !mOverlong;
      *line = mPending.substr(0, kMaxLine) + "...";
      mPending.clear();
      mOverlong = true;
      if (first) return true;
      continue;
    }
    if (mEnded) {
      // The last line may lack its end.
      if (mPending.empty() || mOverlong) return false;
      line->swap(mPending);
      mPending.clear();
      return true;
    }
    // A board started in the background of a terminal must not read it:
    // the terminal would stop the whole program (SIGTTIN).
    if (isatty(0) != 0 && tcgetpgrp(0) != getpgrp()) return false;
    // An input that never ends a line (/dev/zero piped in) is read a few
    // blocks per call, as a flood of lines is taken a few per turn.
    if (reads == kMaxReadsPerTake) return false;
    ++reads;
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP)) == 0) {
      if ((p.revents & (POLLERR | POLLNVAL)) != 0) mEnded = true;
      return false;
    }
    char buffer[256];
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) {
      // End of input (or none at all, as under nohup): the board goes on.
      mEnded = true;
      continue;
    }
    mPending.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace pwtool
