// The live view of a run: one row per pin, drawn in place to fit the
// terminal, with the keys typed; where the run is shown as lines or JSON it
// hands each change to the reports (output.cpp).
#include "tools/pinwright/live_view.h"

#include <stdio.h>

#include "pinspec/pin_info.h"
#include "serial/transport.h"
#include "tools/pinwright/terminal.h"
#include "tools/pinwright/text_fit.h"

namespace pwtool {
namespace {

// An analog input's reading at the board's reference, taken as 5 V (the Uno,
// Nano and Mega).
constexpr double kAnalogReferenceVolts = 5.0;
// A servo value as the firmware's Servo library takes it: below the least
// pulse width an angle, 0 to 180 degrees across these widths (the
// library's defaults, which StandardFirmata attaches with); from it on a
// pulse width in microseconds, kept within them.
constexpr double kServoMinPulseUs = 544;
constexpr double kServoMaxPulseUs = 2400;
constexpr double kServoMaxAngle = 180;
constexpr double kPwmFullScale = 255;

double ServoPulseUs(int64_t value) {
  const double given = static_cast<double>(value);
  if (given >= kServoMinPulseUs) return given > kServoMaxPulseUs ? kServoMaxPulseUs : given;
  const double a = given < 0 ? 0 : given > kServoMaxAngle ? kServoMaxAngle : given;
  return kServoMinPulseUs + a * (kServoMaxPulseUs - kServoMinPulseUs) / kServoMaxAngle;
}

// The angle a servo value turns the horn to, whether given as an angle or a
// pulse width: what its bar shows, 0 to 180 degrees, whatever the range of
// values the text allows.
int64_t ServoAngle(int64_t value) {
  const double a = (ServoPulseUs(value) - kServoMinPulseUs) * kServoMaxAngle /
                   (kServoMaxPulseUs - kServoMinPulseUs);
  return static_cast<int64_t>(a + 0.5);
}

// "0:00:12", "1:02:03".
std::string Clock(double seconds) {
  const long long s = seconds < 0 ? 0 : static_cast<long long>(seconds);
  return Format("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

// The widths of the live table's columns.
constexpr int kNameColumnMin = 14;  // "from the board" fits above the names
constexpr int kNameColumnMax = 28;
constexpr int kPinColumn = 4;
constexpr int kValueColumn = 8;
constexpr int kAsColumn = 10;
constexpr int kStatColumn = 7;
constexpr int kBarInnerMax = 24;
constexpr int kBarInnerMin = 6;
constexpr size_t kTypedMax = 200;

}  // namespace

std::string BoardPinStateText(const BoardPinEvent& event, bool servo) {
  if (!event.mPulsing) return event.mHigh ? "HIGH" : "LOW";
  const double hertz = event.mPeriodUs > 0 ? 1e6 / event.mPeriodUs : 0.0;
  if (servo) return Format("pulse %.0f us at %.0f Hz", event.mDuty * event.mPeriodUs, hertz);
  return Format("duty %.0f %% at %.0f Hz", event.mDuty * 100.0, hertz);
}

ReadingView::Row* ReadingView::FindRow(int32_t property, bool toBoard) {
  for (Row& r : mRows) {
    if (r.mPin.mProperty == property && r.mPin.mToBoard == toBoard) return &r;
  }
  return nullptr;
}

void ReadingView::Add(const ViewPin& pin) {
  Row row;
  row.mPin = pin;
  // The table starts from what the actor's output shows: a reading equal to
  // it is no change, so a steady input would otherwise never show. (The
  // lines show changes only, as they come.)
  if (!pin.mToBoard && pin.mHaveValue && mFormat == ReadingFormat::kLiveTable) {
    row.mSeen = true;
    row.mValue = row.mLow = row.mHigh = pin.mValue;
  }
  // Readings come first, then what is written, each in the text's order.
  auto at = mRows.end();
  if (!pin.mToBoard) {
    at = mRows.begin();
    while (at != mRows.end() && !at->mPin.mToBoard) ++at;
  }
  mRows.insert(at, row);
  if (pin.mPin >= 0) mBoardPins[pin.mPin].mShown = true;
}

void ReadingView::Event(const BoardPinEvent& event, double when) {
  if (mFormat != ReadingFormat::kLiveTable) PrintRunEvent(mFormat, event, when);
  mBoardPins[event.mPin].mEvent = event;
  mDirty = true;
}

void ReadingView::Change(int32_t output, int64_t value, double when) {
  Row* r = FindRow(output, false);
  if (r == nullptr) return;
  // The actor may set an output again to the value it already shows (a
  // text applied on a connection shows each pin's last reading, and that
  // pin's first report follows): only a new value is a change.
  if (r->mSeen && r->mValue == value) return;
  r->mLow = r->mSeen && r->mLow < value ? r->mLow : value;
  r->mHigh = r->mSeen && r->mHigh > value ? r->mHigh : value;
  r->mSeen = true;
  r->mValue = value;
  ++r->mChanges;
  r->mWhen = when;
  if (mFormat != ReadingFormat::kLiveTable) {
    PrintRunChange(mFormat, output, r->mPin.mName, value, when);
  }
  mDirty = true;
}

void ReadingView::Reports(int32_t output, uint64_t total) {
  Row* r = FindRow(output, false);
  if (r == nullptr) return;
  r->mHaveReports = true;
  r->mReports = total;
}

void ReadingView::Written(int32_t input, int64_t value, double when) {
  Row* r = FindRow(input, true);
  if (r == nullptr) return;
  r->mSeen = true;
  r->mValue = value;
  ++r->mChanges;
  r->mWhen = when;
  mDirty = true;
}

void ReadingView::Tick(double now) {
  mNow = now;
  // Rates over a second or more of the link's time, so that one burst does
  // not read as a rate.
  for (Row& r : mRows) {
    if (r.mPin.mToBoard) continue;
    const uint64_t count = r.mHaveReports ? r.mReports : r.mChanges;
    if (now - r.mRateSince < 1.0) continue;
    if (r.mRateSince > 0 || r.mRateCount > 0) {
      r.mRate = static_cast<double>(count - r.mRateCount) / (now - r.mRateSince);
    }
    r.mRateCount = count;
    r.mRateSince = now;
  }
}

void ReadingView::BoardAway(const std::string& lost, const std::string& port, double when) {
  const std::string waiting = "waiting for the board on " + port;
  if (mFormat != ReadingFormat::kLiveTable) {
    PrintRunBoard(mFormat, BoardState::kLost, lost + "; " + waiting, when);
  } else {
    mMessage = ShownText(lost);
  }
  mAwayPort = port;
  mDirty = true;
  mForce = true;
}

void ReadingView::BoardBack(const std::string& port, double when) {
  const std::string back = "the board on " + port + " is back";
  if (mFormat != ReadingFormat::kLiveTable) {
    PrintRunBoard(mFormat, BoardState::kBack, back, when);
  } else {
    mMessage = ShownText(back);
  }
  mHeader.mBoard = port;
  mAwayPort.clear();
  mDirty = true;
  mForce = true;
}

void ReadingView::BoardSilent(const std::string& silent, double when) {
  if (mFormat != ReadingFormat::kLiveTable) {
    PrintRunBoard(mFormat, BoardState::kSilent, silent, when);
  } else {
    mMessage = ShownText(silent);
  }
  mDirty = true;
  mForce = true;
}

void ReadingView::Key(int key) {
  mForce = true;
  switch (key) {
    case kKeyUp:
      --mScroll;
      return;
    case kKeyDown:
      ++mScroll;
      return;
    case kKeyPageUp:
      mScroll -= mBodyRows > 2 ? mBodyRows - 1 : 1;
      return;
    case kKeyPageDown:
      mScroll += mBodyRows > 2 ? mBodyRows - 1 : 1;
      return;
    case '\r':
    case '\n':
      // q ends the view only as a line of its own: names may begin with it.
      if (mTyped == "q") {
        mQuit = true;
        mTyped.clear();
        return;
      }
      if (!mTyped.empty()) {
        mLine = mTyped;
        mHaveLine = true;
        mTyped.clear();
      }
      return;
    case 0x7F:  // Backspace, as most terminals send it
    case 0x08:  // and as others do
      while (!mTyped.empty() && IsContinuationByte(mTyped.back())) mTyped.pop_back();
      if (!mTyped.empty()) mTyped.pop_back();
      return;
    case 0x1B:  // Escape
    case 0x15:  // Ctrl-U
      mTyped.clear();
      return;
    case 0x04:  // Ctrl-D
      if (mTyped.empty()) {
        mQuit = true;
        return;
      }
      break;
    default:
      break;
  }
  if (key >= 0x20 && key <= 0xFF && key != 0x7F && mTyped.size() < kTypedMax) {
    mTyped += static_cast<char>(key);
  }
}

bool ReadingView::TakeTypedLine(std::string* line) {
  if (!mHaveLine) return false;
  *line = mLine;
  mHaveLine = false;
  return true;
}

void ReadingView::Say(const std::string& message) {
  if (mFormat == ReadingFormat::kLiveTable && mTaken) {
    mMessage = ShownText(message);
    mForce = true;
  } else {
    fprintf(stderr, "pinwright: %s\n", ShownText(message).c_str());
  }
}

void ReadingView::Note(const std::string& note) {
  if (mFormat == ReadingFormat::kLiveTable) {
    mNotes.push_back(ShownText(note));
    mForce = true;
  } else {
    fprintf(stderr, "%s\n", ShownText(note).c_str());
  }
}

void ReadingView::AddBodyLines(int columns, std::vector<std::string>* lines) {
  // The board notes head the body, where the view does not draw over them;
  // the rows of the lines they are about are marked with the same "!".
  if (!mNotes.empty()) {
    const int width = columns - 1;
    lines->push_back(Fit("! board notes: the board cannot do what the marked rows ask", width));
    // A note is folded at its spaces, not cut: its end says what to do.
    const size_t room = width > 12 ? static_cast<size_t>(width - 2) : 10;
    for (const std::string& note : mNotes) {
      std::string rest = note;
      while (rest.size() > room) {
        size_t cut = rest.rfind(' ', room);
        if (cut == std::string::npos || cut == 0) cut = room;
        lines->push_back(Fit("  " + rest.substr(0, cut), width));
        rest = rest.substr(cut + (rest[cut] == ' ' ? 1 : 0));
      }
      lines->push_back(Fit("  " + rest, width));
    }
  }
  int nameColumn = kNameColumnMin;
  for (const Row& r : mRows) {
    const int want = Columns(ShownText(r.mPin.mName));
    if (want > nameColumn) nameColumn = want;
  }
  if (nameColumn > kNameColumnMax) nameColumn = kNameColumnMax;
  // The name column leads with 3 columns: an indent, or the key typed.
  const int lead = 3 + nameColumn;
  // From the board: name pin reading volts bar min max rate; the bar gets
  // what is left of the terminal's width, within bounds.
  const int readingFixed =
      lead + 1 + kPinColumn + 1 + kValueColumn + 1 + kValueColumn + 1 + 2 + 3 * (1 + kStatColumn);
  int barInner = columns - 1 - readingFixed;
  if (barInner > kBarInnerMax) barInner = kBarInnerMax;
  if (barInner < kBarInnerMin) barInner = 0;  // no room: no bar rather than a squeezed one
  const int barColumn = barInner > 0 ? barInner + 2 : 0;

  auto cell = [](const std::string& text, int width) { return " " + Fit(text, width); };
  auto right = [](const std::string& text, int width) { return " " + RightAligned(text, width); };

  bool headed = false;
  for (const Row& r : mRows) {
    if (r.mPin.mToBoard) continue;
    if (!headed) {
      lines->push_back(Fit("from the board", lead) + cell("pin", kPinColumn) +
                       right("reading", kValueColumn) + right("", kValueColumn) +
                       (barColumn > 0 ? cell("range", barColumn) : "") + right("min", kStatColumn) +
                       right("max", kStatColumn) + right("per s", kStatColumn));
      headed = true;
    }
    const ViewPin& p = r.mPin;
    std::string value = "-", extra, bar, low = "-", high = "-", rate = "-";
    if (r.mSeen) {
      value = std::to_string(r.mValue);
      low = std::to_string(r.mLow);
      high = std::to_string(r.mHigh);
      if (p.mType == kPinTypeAnalogInput && p.mAnalogBits > 0 && p.mAnalogBits < 32) {
        const double full = static_cast<double>((1u << p.mAnalogBits) - 1u);
        extra = Format("%.2f V", static_cast<double>(r.mValue) * kAnalogReferenceVolts / full);
      } else if (p.mType == kPinTypeDigitalInput || p.mType == kPinTypePullupInput) {
        extra = r.mValue != 0 ? "HIGH" : "LOW";
      }
    }
    if (barColumn > 0) bar = r.mSeen ? Bar(r.mValue, p.mMin, p.mMax, barInner) : "";
    if (r.mRate >= 0) rate = Format("%.1f", r.mRate);
    lines->push_back((p.mUnserved ? "  !" : "   ") + Fit(ShownText(p.mName), nameColumn) +
                     cell(p.mBoardName, kPinColumn) + right(value, kValueColumn) +
                     right(extra, kValueColumn) + (barColumn > 0 ? cell(bar, barColumn) : "") +
                     right(low, kStatColumn) + right(high, kStatColumn) + right(rate, kStatColumn));
  }

  headed = false;
  for (const Row& r : mRows) {
    if (!r.mPin.mToBoard) continue;
    if (!headed) {
      lines->push_back(Fit("to the board", lead) + cell("pin", kPinColumn) +
                       right("written", kValueColumn) + right("", kAsColumn) +
                       (barColumn > 0 ? cell("range", barColumn) : "") +
                       (mHeader.mEmulated ? "  board pin" : ""));
      headed = true;
    }
    const ViewPin& p = r.mPin;
    std::string value = "-", as, bar, state;
    if (r.mSeen) {
      value = std::to_string(r.mValue);
      if (p.mType == kPinTypePwmOutput) {
        as = Format("%.0f %% duty", static_cast<double>(r.mValue) * 100.0 / kPwmFullScale);
      } else if (p.mType == kPinTypeServoOutput) {
        as = Format("%.0f us", ServoPulseUs(r.mValue));
      } else if (p.mType == kPinTypeDigitalOutput) {
        as = r.mValue != 0 ? "HIGH" : "LOW";
      }
      if (barColumn > 0) {
        bar = p.mType == kPinTypeServoOutput
                  ? Bar(ServoAngle(r.mValue), 0, static_cast<int64_t>(kServoMaxAngle), barInner)
                  : Bar(r.mValue, p.mMin, p.mMax, barInner);
      }
    }
    if (mHeader.mEmulated) {
      const auto pin = mBoardPins.find(p.mPin);
      if (pin != mBoardPins.end()) {
        state = BoardPinStateText(pin->second.mEvent, p.mType == kPinTypeServoOutput);
      }
    }
    lines->push_back(
        RightAligned(p.mKey, 2) + (p.mUnserved ? "!" : " ") + Fit(ShownText(p.mName), nameColumn) +
        cell(p.mBoardName, kPinColumn) + right(value, kValueColumn) + right(as, kAsColumn) +
        (barColumn > 0 ? cell(bar, barColumn) : "") + (state.empty() ? "" : "  " + state));
  }

  // What the board's other pins do: each its own row.
  headed = false;
  for (const auto& entry : mBoardPins) {
    if (entry.second.mShown) continue;
    if (!headed) {
      lines->push_back(Fit("other board pins", lead) + cell("pin", kPinColumn) + "  board pin");
      headed = true;
    }
    lines->push_back("   " + Fit("", nameColumn) +
                     cell("D" + std::to_string(entry.first), kPinColumn) + "  " +
                     BoardPinStateText(entry.second.mEvent, false));
  }
}

std::vector<std::string> ReadingView::Frame(int columns, int rows, bool whole) {
  std::vector<std::string> lines;
  // The emulated board keeps its own time, which runs slower than the wall
  // clock on a loaded machine: the header says whose time it shows.
  const std::string clock =
      "elapsed " + Clock(mNow) + (mHeader.mEmulated ? " (the board's clock)" : "");
  // While the board is away that comes first, where a narrow terminal
  // still shows it.
  std::string title = mAwayPort.empty()
                          ? "pinwright run " + ShownText(mHeader.mFile) + " on " +
                                ShownText(mHeader.mBoard) + ", " + ShownText(mHeader.mFirmware)
                          : "waiting for the board on " + ShownText(mAwayPort) +
                                ": pinwright run " + ShownText(mHeader.mFile);
  const int room = columns - 1 - Columns(clock) - 2;
  title = room > 0 ? Fit(title, room) + "  " + clock : clock;
  lines.push_back(title);

  std::vector<std::string> body;
  AddBodyLines(columns, &body);
  if (whole) {
    lines.insert(lines.end(), body.begin(), body.end());
  } else {
    // Title, body, message, prompt: the body gets what is left; when it
    // does not fit, it scrolls and its last line says what is hidden.
    const int bodyRows = rows - 3;
    mBodyRows = bodyRows > 0 ? bodyRows : 0;
    const int total = static_cast<int>(body.size());
    if (total <= mBodyRows) {
      mScroll = 0;
      lines.insert(lines.end(), body.begin(), body.end());
      for (int i = total; i < mBodyRows; ++i) lines.push_back("");
    } else if (mBodyRows > 0) {
      const int shown = mBodyRows - 1;
      if (mScroll > total - shown) mScroll = total - shown;
      if (mScroll < 0) mScroll = 0;
      for (int i = 0; i < shown; ++i) lines.push_back(body[static_cast<size_t>(mScroll + i)]);
      lines.push_back(Format("   ... rows %d-%d of %d shown; Up and Down scroll", mScroll + 1,
                             mScroll + shown, total));
    }
    if (rows >= 3) {
      lines.push_back(mMessage);
      if (!mHeader.mKeys) {
        lines.push_back("Ctrl-C ends the run");
      } else if (mTyped.empty()) {
        lines.push_back(
            "> type NAME=VALUE or KEY=VALUE (as 1=0) and Enter to write; q then Enter ends");
      } else {
        // The end of what is typed stays in sight.
        const int keep = columns - 4;
        const int have = Columns(ShownText(mTyped));
        std::string typed = ShownText(mTyped);
        if (keep > 0 && have > keep) {
          int skip = have - keep;
          size_t i = 0;
          while (i < typed.size() && skip > 0) {
            ++i;
            while (i < typed.size() && IsContinuationByte(typed[i])) ++i;
            --skip;
          }
          typed = typed.substr(i);
        }
        lines.push_back("> " + typed + "_");
      }
    }
    while (static_cast<int>(lines.size()) > rows) lines.pop_back();
  }
  // One column short of the width: a line that fills it leaves some
  // terminals waiting to wrap.
  for (std::string& line : lines) line = Clip(line, columns > 1 ? columns - 1 : 1);
  return lines;
}

void ReadingView::Draw(bool force) {
  if (mFormat != ReadingFormat::kLiveTable) {
    if (mDirty) fflush(stdout);
    mDirty = false;
    return;
  }
  if (!mTaken) mTaken = EnterLiveTerminal(mHeader.mKeys);
  const bool resized = TakeTerminalResized();
  const uint64_t now = pwserial::MonotonicUs();
  if (!force && !mForce && !resized && now - mLastDraw < kRedrawUs) return;
  mLastDraw = now;
  mForce = false;
  TerminalSize size;
  GetTerminalSize(&size);
  const std::vector<std::string> lines = Frame(size.mColumns, size.mRows, false);
  // Home, then every line over what was there; what is below is cleared.
  std::string out = resized ? "\x1b[H\x1b[2J" : "\x1b[H";
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    out += "\x1b[K";
    if (i + 1 < lines.size()) out += "\r\n";
  }
  out += "\x1b[J";
  fwrite(out.data(), 1, out.size(), stdout);
  fflush(stdout);
  mDirty = false;
}

void ReadingView::Finish() {
  if (mFormat != ReadingFormat::kLiveTable) {
    fflush(stdout);
    return;
  }
  TerminalSize size;
  GetTerminalSize(&size);
  if (mTaken) LeaveLiveTerminal();
  mTaken = false;
  for (const std::string& line : Frame(size.mColumns, size.mRows, true)) {
    printf("%s\n", line.c_str());
  }
  fflush(stdout);
}

}  // namespace pwtool
