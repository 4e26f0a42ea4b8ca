// Which PWM pins stop following their value once servos are attached.
//
// The firmware's servo library makes its pulses with a 16-bit timer, and a
// timer it takes no longer runs the PWM of the pins wired to it: on the
// ATmega328P (Uno, Nano) Timer1, so PWM on pins 9 and 10 stands still
// (measured on the images: a value of 64 reads as a duty of 0.995). The
// library keeps the timer until the processor is reset by power or by its
// reset line; SYSTEM_RESET does not give it back.
//
// A capability answer does not name the chip, so the chip is recognised by
// the answer's shape: one past the highest pin that offers any mode, and the
// exact set of pins that offer PWM. Only the shapes in the table are known;
// any other board is taken to lose no PWM pin, so nothing is moved or noted
// for it. Pure data: nothing here talks to a host, a board or the plug-in.
#ifndef PINWRIGHT_PINSPEC_SERVO_TIMERS_H
#define PINWRIGHT_PINSPEC_SERVO_TIMERS_H

#include <stdint.h>

#include <bitset>
#include <vector>

#include "firmata/protocol.h"

using PinSet = std::bitset<kFirmataPinCount>;

// One 16-bit timer the servo library may take, with the PWM pins it drives.
struct ServoTimer {
  const char* mName;  // "Timer1"
  PinSet mPwmPins;
};

// A board shape the table knows. The library fills its timers in order,
// twelve servos each, as servos are attached; firmware that keeps one servo
// slot per pin (StandardFirmata 2.3: pin p has slot p - 2) fills them by the
// servo's pin instead. Which one a board runs is not in its answer, so both
// count: a servo may take the timer of its place in the text and the timer
// of its pin's slot.
struct ServoTimerBoard {
  const char* mChip;  // "ATmega328P"
  int32_t mPinCount;  // one past the highest pin offering a mode
  PinSet mPwmPins;    // exactly the pins offering PWM
  const ServoTimer* mTimers;
  int32_t mTimerCount;
};

// The servo library's servos per timer, and the pin whose slot is the first.
enum : int32_t { kServosPerTimer = 12, kFirstServoSlotPin = 2 };

// The known board whose capability answer has this shape, or null. The
// record is constant, never freed.
[[nodiscard]] const ServoTimerBoard* FindServoTimerBoard(int32_t pinCount, const PinSet& pwmPins);

// The timers (bit t for mTimers[t]) the servos at `servoPins`, in the order
// the text attaches them, may take.
[[nodiscard]] uint32_t TimersTakenByServos(const ServoTimerBoard& board,
                                           const std::vector<int32_t>& servoPins);
// The timer index the slot of a servo on `pin` falls in, or -1 when the pin
// has no slot the table places (the servo then takes only the timer of its
// place in the text).
[[nodiscard]] int32_t SlotTimerOfPin(const ServoTimerBoard& board, int32_t pin);
// The PWM pins the timers of `timers` drive.
[[nodiscard]] PinSet PwmPinsOfTimers(const ServoTimerBoard& board, uint32_t timers);

#endif  // PINWRIGHT_PINSPEC_SERVO_TIMERS_H
