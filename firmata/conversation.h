// Engine-internal: the conversation with the board. What each message the
// parser frames and decodes does to the connection (readings, the firmware
// report and the board's restarts, the capability exchange and its window of
// pin state queries, the quiet-port check), and what the connection sends
// in answer: the board query burst, the pin state queries, the owed writes
// and, after a restart, the modes and switches again. The parser calls in
// here and sends nothing itself.
#ifndef PINWRIGHT_FIRMATA_CONVERSATION_H
#define PINWRIGHT_FIRMATA_CONVERSATION_H

#include <stdint.h>

#include "firmata/decoder.h"
#include "firmata/firmata.h"

namespace firmata {

// Tells the owner, when it listens.
inline void Notify(s_firmata* f, int32_t code, int32_t value) {
  if (f->mNotifyProc != nullptr) f->mNotifyProc(f->mNotifyContext, code, value);
}

// --- Readings: the hot path, inline for the parser's fast loop ---------------

// The pins of `port` a digital message with `bits` would store or notify:
// bit i set when pin i is in INPUT or PULLUP mode and its bit differs from
// its value or it has not reported yet. Most messages give none.
inline unsigned DigitalPinsActing(const s_firmata* f, int port, unsigned bits) {
  return ((bits & f->mPinTables.mDigitalActsOnHigh[port]) |
          (~bits & f->mPinTables.mDigitalActsOnLow[port])) &
         0xFFu;
}

// The pins of `port` that `acting` (DigitalPinsActing) names, in order. A
// notification may change the records of the pins after its own (a mode set
// from inside it), so the pins still to come are asked again after each.
void HandleDigitalPins(s_firmata* f, int port, unsigned bits, unsigned acting);

// The analog rule: the pin that takes a reading of `channel`, or -1 when the
// reading changes nothing. The channel's reading is -1 until its pin has
// reported, so one comparison says "changed or never reported", with no pin
// record to load first.
inline int AnalogReadingPin(const s_firmata* f, int channel, int32_t value) {
  const int pin = f->mPinTables.mAnalogChannelPins[channel];
  if (pin == kFirmataNoAnalogPin || value == f->mPinTables.mAnalogChannelReading[channel])
    return -1;
  // A channel's report in flight when its pin left ANALOG mode (a text made it
  // a digital input) is no reading of the pin any more.
  if (f->mPins[pin].mMode != kFirmataModeAnalog) return -1;
  return pin;
}

// Stores the reading AnalogReadingPin accepted. An ANALOG pin takes no
// digital readings, so of its derived tables only the channel's reading
// changes.
inline void StoreAnalogReading(s_firmata* f, int pin, int channel, int32_t value) {
  FirmataPin& p = f->mPins[pin];
  p.mValue = value;
  p.mHasReported = 1;
  f->mPinTables.mAnalogChannelReading[channel] = value;
}

// --- The exchange's bookkeeping ----------------------------------------------
// The exchange record is written here alone; the outgoing commands tell it
// what they sent.

// A firmware query or report starts the exchange afresh: nothing of it is
// received yet, and the pin state queries under way are forgotten.
void ResetBoardExchange(s_firmata* f);
// Forgets the pin state queries under way (mNextStateQueryPin, the
// outstanding marks and their count).
void ClearPinStateQueries(s_firmata* f);
// A firmware query is asked for (`queryBoard`: its report releases the board
// query burst): the exchange starts afresh and the query is counted, whatever
// its write gives, since an answer that comes is an answer.
void NoteFirmwareQueryAsked(s_firmata* f, bool queryBoard);
// A capability query is on the board (whole, or completed by the close that
// goes next): until its answer, nothing is written.
void NoteCapabilityQueryOnBoard(s_firmata* f);
// The board query burst is about to go out: it switches every report on, and
// the exchange runs until the pin-states notification.
void NoteBoardQueryBurstStarting(s_firmata* f);
// Lets one write through the capability hold: the hold's count, which
// ResumeCapabilityHold puts back; `behind` when a firmware query did go out
// behind the awaited answer, whose report then tells that answer lost.
[[nodiscard]] int32_t SuspendCapabilityHold(s_firmata* f);
void ResumeCapabilityHold(s_firmata* f, int32_t awaited, bool behind);

// --- Messages ----------------------------------------------------------------
// One complete, decoded message each.

void HandleDigitalMessage(s_firmata* f, const PortLevels& levels);
void HandleAnalogMessage(s_firmata* f, const AnalogReading& reading);
void HandleAnalogMappingResponse(s_firmata* f, const AnalogMapping& mapping);
// Stores the pins' capabilities and starts the pin state queries.
void HandleCapabilityResponse(s_firmata* f, CapabilityReader& reader);
// Stores the pin's state, moves the query window and the quiet-port check on,
// and completes the exchange with its awaited pin.
void HandlePinStateResponse(s_firmata* f, const PinState& state);
// Stores the name and version, tells a restart from an answer (and sets a
// restarted board up again), notifies the owner, and sends the board query
// burst when it is due.
void HandleFirmwareReport(s_firmata* f, const FirmwareReport& report);

// --- Restarts ----------------------------------------------------------------
// A booting StandardFirmata sends its protocol version (F9) and then its
// firmware report unasked: the F9 announces a restart only when the report
// follows it at once, and any other message in between ends the
// announcement.
inline void NoteProtocolVersion(s_firmata* f) {
  f->mExchange.mBoardAnnounced = 1;
}
inline void EndBoardAnnouncement(s_firmata* f) {
  f->mExchange.mBoardAnnounced = 0;
}

// --- After each message --------------------------------------------------------

// Whether short writes left anything owed to the board.
[[nodiscard]] inline bool OwesWrites(const s_firmata* f) {
  return f->mOwed.mOwedAny != 0;
}
// The board is talking: what a short write cut off goes out now, ahead of
// the answers to the message it is sending.
inline void SendOwedWrites(s_firmata* f) {
  if (f->mOwed.mOwedAny != 0) SendOwedMessages(f);
}
// Moves the quiet-port check on when it waits for a quiet line.
void ContinueQuietPortCheck(s_firmata* f);

}  // namespace firmata

#endif  // PINWRIGHT_FIRMATA_CONVERSATION_H
