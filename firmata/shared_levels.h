// Engine-internal: the levels of the digital output pins of each host serial
// port, shared by every connection on that port.
//
// The firmware sets a digital output only through the port message, which
// sets all eight pins of a port at once (the three images ignore
// SET_DIGITAL_PIN_VALUE): a connection that wrote only its own pins would put
// out those of another actor on the same port. So every connection builds its
// port messages from this record as well.
#ifndef PINWRIGHT_FIRMATA_SHARED_LEVELS_H
#define PINWRIGHT_FIRMATA_SHARED_LEVELS_H

#include <stdint.h>

#include "firmata/firmata.h"

namespace firmata {

// The host serial ports the record covers, as the port input numbers them.
enum : int32_t { kFirstSharedSerialPort = 1, kLastSharedSerialPort = 8 };

// Bit i set: pin port * 8 + i is held by a connection other than `f` on f's
// host serial port at level 1. 0 for a port outside 0..15 or a host serial
// port the record does not cover.
[[nodiscard]] uint8_t SharedPortLevels(const s_firmata* f, int port);
// `f` has just written port message `bits` for `port`, deciding the levels of
// the pins in `decided` itself: those pins are now held by `f` at those
// levels. Nothing for a released connection.
void RecordPortLevels(const s_firmata* f, int port, uint8_t decided, uint8_t bits);
// The pin is no output any more (the board was sent another mode for it):
// whoever held it, nobody does now.
void ForgetSharedLevel(const s_firmata* f, int pin);
// The pin is no output of `f` any more: when `f` holds it, nobody does now.
void ReleaseSharedLevel(const s_firmata* f, int pin);
// Every pin `f` holds is held by nobody now.
void ForgetSharedLevels(const s_firmata* f);

}  // namespace firmata

#endif  // PINWRIGHT_FIRMATA_SHARED_LEVELS_H
