// The engine's own sizes, windows and limits, beside the protocol's bytes
// (firmata/protocol.h, included here) that logic names instead of numbers.
#ifndef PINWRIGHT_FIRMATA_CONSTANTS_H
#define PINWRIGHT_FIRMATA_CONSTANTS_H

#include <stdint.h>

#include "firmata/firmata.h"
#include "firmata/protocol.h"

namespace firmata {

// The board query burst: two three-byte queries, then the reporting switches
// C0+i 01 D0+i 01 for sixteen channels and ports.
constexpr int kReportingSwitchesLength = kReportableCount * 4;
constexpr int kBoardQueryBurstLength = 3 + 3 + kReportingSwitchesLength;

// How many pin state queries may wait for their answer at once, from the
// firmware's serial buffers: StandardFirmata's receive and transmit rings are
// 64 bytes each, of which 63 hold data. A query is 4 bytes, its answer 6 (7
// for a value above 127).
// - At most: while the firmware is blocked writing into a full transmit ring
//   (behind a capability response, or sixteen analog channels on a Mega),
//   every query in flight waits in the receive ring, and so do the owner's
//   writes meanwhile. 15 queries (60 bytes) is the most that fits at all; a
//   whole board's queries at once (272 bytes on a Mega) lose the later
//   answers.
// - At least: the firmware answers as long as it finds a query waiting; when
//   its receive ring runs dry it goes back to its loop and samples and reports
//   its analog channels (48 bytes on a Mega), which then sit between the
//   answers. To keep it answering, the queries in flight must cover the
//   answers filling its transmit ring (63 / 6: 11), the one in the UART and
//   the next query on its way: 13.
// 14 keeps the answers back to back and leaves 7 bytes of the receive ring,
// two three-byte messages, for what the owner writes in the worst case.
// Measured on the emulated images, gen spec from the trigger to "ready": Uno
// 81.6 ms at 4, 76.5 ms at 14; Mega 397.6 ms at 4, 254.0 ms at 14.
constexpr int kPinStateQueryWindow = 14;

// Ceilings of the engine's small counters (firmware queries, per-pin state
// queries) so that they cannot wrap; a board that never answers only keeps
// them there.
constexpr int32_t kFirmwareQueriesOwedLimit = 255;
constexpr uint8_t kStateAnswersOwedLimit = 255;

// From firmware 2.4 on StandardFirmata sends a port's levels when its
// reporting is switched on; before, only when they change.
constexpr int kPortsReportedOnSwitchMajor = 2;
constexpr int kPortsReportedOnSwitchMinor = 4;

// The sysex command that closes a sysex a cut write left open with nothing
// stored: one no firmware handles, so the firmware runs nothing.
constexpr uint8_t kUnhandledSysexCommand = 0x7F;

// Text printed when the connection record cannot be allocated.
constexpr const char kAllocationFailureText[] = "CreateFirmata::Failed malloc";

}  // namespace firmata

#endif  // PINWRIGHT_FIRMATA_CONSTANTS_H
