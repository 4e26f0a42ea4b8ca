// The reports: what pinwright shows as its results, in every form it has:
// info's pin table, a specification's first error in the FILE:LINE form,
// check's verdicts, gen spec's status, run's readings as lines or as one
// JSON object per line, and the ports as a table or JSON. The commands
// gather results into these records; only output.cpp decides how they look.
// The live view of a run is live_view.h's, the fitting of texts
// text_fit.h's; diagnostics ("pinwright: ...") are Complain's.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_OUTPUT_H
#define PINWRIGHT_TOOLS_PINWRIGHT_OUTPUT_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "pinspec/text_hints.h"
#include "serial/ports.h"
#include "serial/virtual_boards.h"
#include "tools/pinwright/link.h"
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
// The generated text's error comments ("// GEN SPEC ERROR: ..."), on stderr
// with its status, where someone who sent the text to a file sees them.
void PrintGenSpecErrors(const std::string& text);

// What a hint says of `board` (a catalogue name, "uno" for any other).
HintBoard HintBoardOf(const std::string& board);
// The hint for the classic mistake of the line `message` names, after that
// message and in its form (FILE:N: hint: ...), on `stream`; nothing when the
// line shows none.
void PrintTextHint(FILE* stream, const std::string& file, const std::string& text,
                   const std::string& message, const HintBoard& board);
// "FILE: hint: pin 3 is given by 2 lines ..." on stderr for each pin that
// more than one of the text's lines gives.
void PrintSharedPinNotes(const std::string& file, const PinInfoList& records);

// --- run -------------------------------------------------------------------------

enum class ReadingFormat {
  kLines,      // "   1.250 s  knob = 511", one line per change
  kJson,       // {"t":1.250,"output":4,"name":"knob","value":511} per change
  kLiveTable,  // the live view: one row per pin, drawn in place to fit the terminal
};
// --json gives JSON; a terminal the live table; anything else lines.
ReadingFormat ChooseReadingFormat(bool terminal, bool json);

// A run's line for something an emulated board's pin did, and for a
// reading: "   1.250 s  knob = 511" or its JSON object (kLines or kJson).
void PrintRunEvent(ReadingFormat format, const BoardPinEvent& event, double when);
void PrintRunChange(ReadingFormat format, int32_t output, const std::string& name, int64_t value,
                    double when);
// What a run's board did: went away, came back, or is on a port open again
// that has said nothing Firmata for as long as the first connect waits.
enum class BoardState { kLost, kBack, kSilent };
// A run's line when its board went away, came back or stays silent: `text`
// at its time ("  12.345 s  lost the board on ...; waiting for the board on
// PORT"), or {"t":12.345,"board":"lost"}, {"t":15.020,"board":"back"} and
// {"t":20.020,"board":"silent"}.
void PrintRunBoard(ReadingFormat format, BoardState state, const std::string& text, double when);

// --- ports -----------------------------------------------------------------------

// A serial port and what its USB ID tells, or a running virtual board.
struct PortReport {
  pwserial::PortInfo mPort;
  std::string mBoard;  // the board or bridge its ID names; empty: none known
  std::string mKind;   // "arduino", "bridge", "unknown", "none" without USB, or "virtual"
  bool mVirtual = false;
  pwserial::VirtualBoard mVirtualBoard;  // with mVirtual: its model and process
};

// One line per port, or the JSON array of them, on stdout. A non-empty
// `noBoardHint` (no port names a board) follows the lines, or stands for
// them when there is no port at all.
void PrintPortsTable(const std::vector<PortReport>& ports, const std::string& noBoardHint);
void PrintPortsJson(const std::vector<PortReport>& ports);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_OUTPUT_H
