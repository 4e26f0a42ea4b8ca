// What the outside world does to the virtual board's pins: a voltage on an
// analog input, a level on a digital pin, the reset button. Given as
// --analog A0=2.5V and --pin 2=high at start, or as lines on the board's
// standard input while it runs ("A0=1.2V", "2=low", "reset").
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_BOARD_STIMULUS_H
#define PINWRIGHT_TOOLS_PINWRIGHT_BOARD_STIMULUS_H

#include <stdint.h>

#include <string>

#include "boards/avr/avr_board.h"

namespace pwtool {

enum class StimulusKind { kAnalog, kDigital, kReset };

struct BoardStimulus {
  StimulusKind mKind = StimulusKind::kReset;
  int mIndex = 0;            // analog channel, or Arduino pin number
  uint32_t mMillivolts = 0;  // kAnalog
  bool mHigh = false;        // kDigital
};

// Reads "A0=2.5V", "A1=700mV", "A2=3.3", "2=high", "D7=low", "13=1" or
// "reset" for `board`'s model; false with a one-line *error that says what
// the model takes.
[[nodiscard]] bool ParseBoardStimulus(const std::string& text, const pwavr::AvrBoard& board,
                                      BoardStimulus* stimulus, std::string* error);

// Applies it and says what changed ("A0 = 1.20 V", "pin 2 high", "reset").
std::string ApplyBoardStimulus(pwavr::AvrBoard& board, const BoardStimulus& stimulus);

// Lines typed or piped to the board's standard input, read without waiting.
// A terminal is read only while the board is in the foreground, so that a
// board started with & is not stopped for reading it; at end of input the
// reader just stops.
class StdinLines {
 public:
  // The next whole line (without its end), or false when none is ready;
  // it reads at most a few blocks, so it returns soon whatever the input.
  [[nodiscard]] bool Take(std::string* line);

 private:
  static constexpr size_t kMaxLine = 256;
  static constexpr int kMaxReadsPerTake = 4;
  std::string mPending;
  bool mEnded = false;
  bool mOverlong = false;  // the current line passed kMaxLine: dropped to its end
};

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_BOARD_STIMULUS_H
