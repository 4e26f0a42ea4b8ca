// Engine-internal: the one place a message leaves the engine.
#ifndef PINWRIGHT_FIRMATA_MARSHALLER_H
#define PINWRIGHT_FIRMATA_MARSHALLER_H

#include <stdint.h>

#include "firmata/firmata.h"

namespace firmata {

// WriteMessage's result for a message it did not write because the board is
// busy with a capability answer (mCapabilityAnswersAwaited): nothing taken,
// and the caller owes the message, as after a cut. Never leaves the engine:
// the public operations report such a write as kFirmataOK, since it goes
// out by itself once the answer has come.
constexpr int kWriteHeld = -100;

// Whether the board is writing (or about to write) a capability answer, so
// that nothing may be written to it.
[[nodiscard]] inline bool BoardBusyAnswering(const s_firmata* f) {
  return f->mExchange.mCapabilityAnswersAwaited > 0;
}

// Writes `length` bytes with one SendSerialBytes call on the connection's
// actor and port, after closing a sysex that a cut write left open on the
// board. kFirmataOK when the host took them all, else kFirmataWriteFailed
// (also when the host has no serial service, and with nothing written while
// the close does not go out). *taken, when given, receives how many of the
// bytes the host took. A cut that leaves a sysex open on the board is noted
// in mBoardSysexOpen. kWriteHeld, with nothing written but the close of a
// cut sysex, while BoardBusyAnswering.
[[nodiscard]] int WriteMessage(s_firmata* f, const uint8_t* bytes, int length,
                               int32_t* taken = nullptr);
// Ends a sysex that a cut write left open on the board, so that what is sent
// next is read as itself; nothing when none is open. True when none is open
// any more; false, with mOwedAny set, while the close is cut.
[[nodiscard]] bool CloseCutSysex(s_firmata* f);

// The first capability answer is in: what waited for it alone is owed like
// any other write from now on, for SendOwedMessages to send.
void ReleaseWritesHeldForPinTable(s_firmata* f);
// Forgets the stand-alone mapping queries awaited and lifts their hold (the
// answer came, the probe's answer came, or the board restarted).
void EndMappingHold(s_firmata* f);
// The board's analog mapping answer is in.
void NoteMappingAnswer(s_firmata* f);
// The board's answer to a pin state query for `pin` is in, not yet counted
// in the pin's mStateAnswersOwed. True when it answers the probe: the pin's
// record must not take it.
[[nodiscard]] bool NotePinStateAnswerForMappingHold(s_firmata* f, int pin);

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
