// Engine-internal: the one place a message leaves the engine.
#ifndef PINWRIGHT_FIRMATA_MARSHALLER_H
#define PINWRIGHT_FIRMATA_MARSHALLER_H

#include <stdint.h>

#include "firmata/firmata.h"

namespace firmata {

// WriteMessage's result for a message it did not write because WriteGateFor
// holds it: nothing taken, and the caller owes the message, as after a cut.
// Never leaves the engine: the public operations report such a write as
// kFirmataOK, since it goes out by itself once the hold ends
// (ReleaseHeldWrites).
constexpr int kWriteHeld = -100;

// Whether a write may go to the board now, and why not.
enum class WriteGate : uint8_t {
  kOpen,
  // A mode or value for a pin the last capability answer did not list:
  // StandardFirmata does not check the pin of SET_PIN_MODE, and such a mode
  // writes past its pin tables. It never goes.
  kPinAbsent,
  // A mode or value before the connection's first capability answer, which
  // says which pins the board has.
  kHeldForPinTable,
  // The board is writing (or about to write) a capability answer and reads
  // nothing meanwhile (mCapabilityAnswersAwaited): its receive ring is full
  // behind the query already.
  kHeldWhileAnswering,
  // The bytes behind a stand-alone analog mapping query would overrun what
  // the board's receive ring holds while it writes the answer, and a pin
  // state query behind them (the probe) can bound the wait. The probe
  // passes, and so does a firmware query, behind it.
  kHeldForMappingAnswer,
};

// No pin record is set by the write (a query, a reporting switch).
constexpr int kNoPinWritten = -1;

// The gate for a write of `length` bytes that sets the pins `firstPin` to
// `firstPin + pinCount - 1` (pinCount 0, firstPin kNoPinWritten, for a write
// that sets none): the pins' reasons first, since a mode or value that can
// never go, or waits for the pin table, closes no cut sysex either; then the
// board's. For a set of pins, kPinAbsent when none of them is listed.
// Changes nothing.
[[nodiscard]] WriteGate WriteGateFor(const s_firmata* f, int firstPin, int pinCount, int length);

// Writes `length` bytes with one SendSerialBytes call on the connection's
// actor and port, after closing a sysex that a cut write left open on the
// board. kFirmataOK when the host took them all, else kFirmataWriteFailed
// (also when the host has no serial service, and with nothing written while
// the close does not go out). *taken, when given, receives how many of the
// bytes the host took. A cut that leaves a sysex open on the board is noted
// in mBoardSysexOpen. kWriteHeld, with nothing written but the close of a
// cut sysex, while WriteGateFor holds it.
[[nodiscard]] int WriteMessage(s_firmata* f, const uint8_t* bytes, int length,
                               int32_t* taken = nullptr);
// Ends a sysex that a cut write left open on the board, so that what is sent
// next is read as itself; nothing when none is open. True when none is open
// any more; false, with mOwedAny set, while the close is cut.
[[nodiscard]] bool CloseCutSysex(s_firmata* f);

// A reason to hold writes has ended, the one place held writes are let go:
// kHeldWhileAnswering for a capability answer (which also ends the wait for
// the pin table), kHeldForMappingAnswer for the mapping answer or the
// probe's. What the reason held goes out now, unless another still holds it.
void ReleaseHeldWrites(s_firmata* f, WriteGate ended);
// Forgets the stand-alone mapping queries awaited and their hold, sending
// nothing (the board restarted, or the connection is new).
void EndMappingHold(s_firmata* f);
// The board's analog mapping answer is in.
void NoteMappingAnswer(s_firmata* f);
// The board's answer to a pin state query for `pin` is in, not yet counted
// in the pin's mStateAnswersOwed. True when it answers the probe: the pin's
// record must not take it.
[[nodiscard]] bool NotePinStateAnswerForMappingHold(s_firmata* f, int pin);
// A firmware report that answers one of this connection's queries (no
// restart) is in: the one for a query sent behind the probe settles it.
void NoteFirmwareReportForMappingHold(s_firmata* f);

// The first step of the quiet-ports detour: SET_PIN_MODE with
// kQuietDetourMode for `pin`, which such a board answers with a string and
// takes the pin out of its port's inputs, leaving it electrically as it was.
// Changes no pin record. True when the host took the whole message; a cut
// one is not owed (the detour is tried again).
[[nodiscard]] bool SendQuietDetourMode(s_firmata* f, int pin);

// True for pin numbers 0..127; negative numbers fail as large unsigned ones.
[[nodiscard]] inline bool IsValidPin(int pin) {
  return static_cast<unsigned>(pin) < static_cast<unsigned>(kFirmataPinCount);
}

}  // namespace firmata

#endif  // PINWRIGHT_FIRMATA_MARSHALLER_H
