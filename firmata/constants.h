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

// How many pin state queries may wait for their answer at once: few enough
// that they and two owner messages fit StandardFirmata's 64-byte receive
// ring, enough that its answers keep its transmit ring full. The derivation
// and the measurements: docs/PERFORMANCE.md, "gen spec at the wire's pace".
constexpr int kPinStateQueryWindow = 14;

// StandardFirmata's receive ring holds 63 bytes; the query that proves a
// lost mapping query (a pin state query) is kept room for.
constexpr int32_t kBoardReceiveRing = 63;
constexpr int32_t kPinStateQueryLength = 4;
constexpr int32_t kMappingAnswerBudget = kBoardReceiveRing - kPinStateQueryLength;

// Ceilings of the engine's small counters (firmware queries, per-pin state
// queries) so that they cannot wrap; a board that never answers only keeps
// them there.
constexpr int32_t kFirmwareQueriesOwedLimit = 255;
constexpr uint8_t kStateAnswersOwedLimit = 255;

// From firmware 2.4 on StandardFirmata sends a port's levels when its
// reporting is switched on; before, only when they change.
constexpr int kPortsReportedOnSwitchMajor = 2;
constexpr int kPortsReportedOnSwitchMinor = 4;

// The mode of the quiet-ports detour. Firmware before 2.4 knows no PULLUP:
// it answers "Unknown pin mode", but first takes the pin out of its port's
// inputs, touching neither its direction nor its pull-up.
constexpr uint8_t kQuietDetourMode = kFirmataModePullup;
// How many pins one detour takes: each costs the board a 35-byte string,
// which it writes while it reads nothing.
constexpr int kQuietDetourBatch = 4;

// The sysex command that closes a sysex a cut write left open with nothing
// stored: one no firmware handles, so the firmware runs nothing.
constexpr uint8_t kUnhandledSysexCommand = 0x7F;

// Text printed when the connection record cannot be allocated.
constexpr const char kAllocationFailureText[] = "CreateFirmata::Failed malloc";

}  // namespace firmata

#endif  // PINWRIGHT_FIRMATA_CONSTANTS_H
