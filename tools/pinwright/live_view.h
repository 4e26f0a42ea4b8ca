// The live view of a run: its pins, their readings and the values written,
// one row per pin drawn in place to fit the terminal, and the keys typed.
// Where the run is shown as lines or JSON the view hands each change to the
// reports (output.h) as it comes.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_LIVE_VIEW_H
#define PINWRIGHT_TOOLS_PINWRIGHT_LIVE_VIEW_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "tools/pinwright/link.h"
#include "tools/pinwright/output.h"

namespace pwtool {

// One pin property of the actor as run shows it (view_rows.h makes them).
struct ViewPin {
  int32_t mProperty = 0;       // the actor's output (from the board) or input (to the board)
  bool mToBoard = false;       // an input of the actor: values are written to the pin
  std::string mName;           // the property's name
  std::string mKey;            // to the board: the short form typed for it ("1", "2", ...)
  int64_t mPin = -1;           // the pin its record names; -1 when no record is its
  std::string mBoardName;      // the Arduino name, "A0", "D2"; empty when unknown
  int32_t mType = 0;           // its record's PinType; kPinTypeUnknown without one
  int64_t mMin = 0, mMax = 0;  // the range the bar is drawn against
  int mAnalogBits = 10;        // analog inputs: the board's resolution
  bool mHaveValue = false;     // from the board: what the actor's output shows at the start
  int64_t mValue = 0;
  bool mUnserved = false;  // a board note is about its line: the board cannot do what it asks
};

struct RunHeader {
  std::string mFile;
  std::string mBoard;      // where, as the link describes it
  std::string mFirmware;   // the actor's firmware output
  bool mEmulated = false;  // the board's pins can be watched
  bool mKeys = false;      // typing sets inputs (the live table on a terminal)
};

// What the board's pin does, as the rows of its pin show it: "HIGH",
// "duty 50 % at 977 Hz", or for a servo "pulse 1472 us at 50 Hz".
std::string BoardPinStateText(const BoardPinEvent& event, bool servo);

// A run's pins, their readings and the values written, shown as they come:
// as lines, as JSON or as the live table. The live table takes the terminal
// (its own screen, redrawn in place to fit it, following its size) and reads
// the keys typed; everything else goes to stdout line by line.
class ReadingView {
 public:
  explicit ReadingView(ReadingFormat format) : mFormat(format) {}

  void SetHeader(const RunHeader& header) { mHeader = header; }
  void Add(const ViewPin& pin);
  // Something an emulated board's pin did.
  void Event(const BoardPinEvent& event, double when);
  // A reading: an output's new value; the same value again is no change.
  void Change(int32_t output, int64_t value, double when);
  // How many reports of an output's pin have come so far (for readings per
  // second); without it the changes are counted.
  void Reports(int32_t output, uint64_t total);
  // A value written to an input.
  void Written(int32_t input, int64_t value, double when);
  // The link's time, for the clock and the rates.
  void Tick(double now);
  // The board went away (`lost` says how) and is waited for on `port`;
  // it came back on `port`. The live table's header says so while it is
  // away; lines and JSON get one line each.
  void BoardAway(const std::string& lost, const std::string& port, double when);
  void BoardBack(const std::string& port, double when);
  // While it is away, its port is open again but has said nothing Firmata
  // (`silent` says what came and what may help): still waited for. The
  // live table's message line, or one line.
  void BoardSilent(const std::string& silent, double when);

  // The live table: a key typed (ReadTerminalKey's), and the line it ended
  // with Enter, once.
  void Key(int key);
  bool TakeTypedLine(std::string* line);
  bool QuitAsked() const { return mQuit; }
  // A message for the user: the live table's message line, else stderr.
  void Say(const std::string& message);
  // A board note on the text's pins: the live table keeps it on screen
  // (the terminal it takes would hide a line on stderr), else stderr.
  void Note(const std::string& note);

  // Flushes what came; the live table is redrawn at most every 100 ms
  // unless `force` (or a key, or a resize).
  void Draw(bool force);
  // The run is over: the live table gives the terminal back as it was and
  // leaves its last state there once, every row, so that it can be read
  // after the run.
  void Finish();

 private:
  struct Row {
    ViewPin mPin;
    bool mSeen = false;  // a value came (or was written)
    int64_t mValue = 0;
    int64_t mLow = 0, mHigh = 0;  // readings: the least and most seen
    uint64_t mChanges = 0;
    uint64_t mReports = 0;  // from Reports, else 0
    bool mHaveReports = false;
    uint64_t mRateCount = 0;  // the count when the rate was last taken
    double mRateSince = 0;
    double mRate = -1;  // readings per second; < 0 not yet known
    double mWhen = -1;
  };
  struct PinState {
    BoardPinEvent mEvent;
    bool mShown = false;  // by a row of the specification's
  };
  static constexpr uint64_t kRedrawUs = 100000;
  Row* FindRow(int32_t property, bool toBoard);
  std::vector<std::string> Frame(int columns, int rows, bool whole);
  void AddBodyLines(int columns, std::vector<std::string>* lines);

  ReadingFormat mFormat;
  RunHeader mHeader;
  std::vector<Row> mRows;                  // from the board first, in the specification's order
  std::map<int64_t, PinState> mBoardPins;  // what the emulated board's pins do, by pin
  double mNow = 0;
  bool mDirty = false;
  bool mForce = false;
  bool mTaken = false;  // the terminal is the view's
  uint64_t mLastDraw = 0;
  std::string mTyped;
  std::string mLine;
  bool mHaveLine = false;
  bool mQuit = false;
  std::string mMessage;
  std::string mAwayPort;            // the board is away and waited for there; empty: it is here
  std::vector<std::string> mNotes;  // the live table's board notes
  int mScroll = 0;                  // the first body line shown
  int mBodyRows = 1;                // body lines the last frame had room for
};

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_LIVE_VIEW_H
