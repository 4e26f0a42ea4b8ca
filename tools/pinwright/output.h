// What pinwright shows as its results, in every form it has, in one place:
// info's pin table, a specification's first error in the FILE:LINE form,
// check's verdicts, gen spec's status, and run's readings as lines, as one
// JSON object per line or as a live table on a terminal. The commands
// gather results into these records; only this file decides how they look.
// Diagnostics ("pinwright: ...") are Complain's.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_OUTPUT_H
#define PINWRIGHT_TOOLS_PINWRIGHT_OUTPUT_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "tools/pinwright/wire_watch.h"

namespace pwtool {

// --- info ------------------------------------------------------------------------

struct PinReport {
  int mPin = 0;
  int mAnalogChannel = -1;          // -1: not an analog pin
  std::vector<WatchedMode> mModes;  // as the board listed them
};

struct BoardReport {
  std::string mBoard;            // where it is, as the link describes it
  std::string mFirmwareName;     // empty: the board sent none
  std::string mFirmwareVersion;  // the actor's firmware output
  int mProtocolMajor = -1;       // -1: no protocol version came
  int mProtocolMinor = -1;
  std::vector<PinReport> mPins;  // the pins the board listed, in order
};

// The report on stdout: a few header lines and one table row per pin.
void PrintBoardReport(const BoardReport& report);

// --- check, run and gen-spec -----------------------------------------------------

// The first line of the validator's message, "Line N: ...", as FILE:N: ...
std::string EditorForm(const std::string& file, const std::string& message);
// A specification's first error, in the editor form, on stdout.
void PrintSpecificationError(const std::string& file, const std::string& message);
// "FILE: ok" on stderr for a valid file; else its first error on stdout.
void PrintCheckResult(const std::string& file, bool valid, const std::string& message);
// "status: TEXT" on stderr, after the generated text.
void PrintGenSpecStatus(const std::string& status);

// --- run -------------------------------------------------------------------------

std::string JsonString(const std::string& s);

enum class ReadingFormat {
  kLines,      // "   1.250 s  knob = 511", one line per change
  kJson,       // {"t":1.250,"output":4,"name":"knob","value":511} per change
  kLiveTable,  // one row per output, redrawn in place
};
// --json gives JSON; a terminal the live table; anything else lines.
ReadingFormat ChooseReadingFormat(bool terminal, bool json);

// The outputs of a run and their changes, shown as they come.
class ReadingView {
 public:
  explicit ReadingView(ReadingFormat format) : mFormat(format) {}

  void Add(int32_t output, const std::string& name);
  // Something the board did that is no reading (an emulated pin's level).
  void Event(const std::string& text, double when);
  // An output's new value; the same value again is no change.
  void Change(int32_t output, int64_t value, double when);
  // Flushes what came; the live table is redrawn at most every 100 ms
  // unless `force`.
  void Draw(bool force);

 private:
  struct Reading {
    std::string mName;
    int64_t mValue = 0;
    int mChanges = 0;
    double mWhen = -1;
  };
  static constexpr uint64_t kRedrawUs = 100000;
  ReadingFormat mFormat;
  bool mDirty = false;
  bool mDrawn = false;
  uint64_t mLastDraw = 0;
  std::map<int32_t, Reading> mReadings;
  std::vector<int32_t> mOrder;
  std::string mLastEvent;
};

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_OUTPUT_H
