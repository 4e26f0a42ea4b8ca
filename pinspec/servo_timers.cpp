// The boards whose servo timers are known, by the shape of their answer.
#include "pinspec/servo_timers.h"

#include <initializer_list>

namespace {

// Every PWM pin of the known boards is below 64.
constexpr unsigned long long Pins(std::initializer_list<int> pins) {
  unsigned long long bits = 0;
  for (int pin : pins) bits |= 1ull << pin;
  return bits;
}

// The ATmega328P's servo library has Timer1 only; Timer1 drives PWM on 9
// and 10 (OC1A, OC1B).
const ServoTimer sAtmega328pTimers[] = {
    {"Timer1", PinSet(Pins({9, 10}))},
};
// The ATmega2560's library fills Timer5, Timer1, Timer3 and Timer4 in that
// order. Their compare outputs: Timer5 on 46, 45, 44; Timer1 on 11, 12 (and
// 13, which the Arduino core drives from Timer0); Timer3 on 5, 2, 3; Timer4
// on 6, 7, 8.
const ServoTimer sAtmega2560Timers[] = {
    {"Timer5", PinSet(Pins({44, 45, 46}))},
    {"Timer1", PinSet(Pins({11, 12}))},
    {"Timer3", PinSet(Pins({2, 3, 5}))},
    {"Timer4", PinSet(Pins({6, 7, 8}))},
};

// The shapes as StandardFirmata's capability answers give them (2.3 and 2.4
// list the same pins). A clone or an older chip of the same family (the
// ATmega168 has the same Timer1) answers alike.
// clang-format off
const ServoTimerBoard sServoTimerBoards[] = {
    // mChip         pins  PWM pins
    {"ATmega328P",   20,   PinSet(Pins({3, 5, 6, 9, 10, 11})),
     sAtmega328pTimers, sizeof sAtmega328pTimers / sizeof sAtmega328pTimers[0]},  // Uno
    {"ATmega328P",   22,   PinSet(Pins({3, 5, 6, 9, 10, 11})),
     sAtmega328pTimers, sizeof sAtmega328pTimers / sizeof sAtmega328pTimers[0]},  // Nano
    {"ATmega2560",   70,   PinSet(Pins({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 44, 45, 46})),
     sAtmega2560Timers, sizeof sAtmega2560Timers / sizeof sAtmega2560Timers[0]},  // Mega 2560
};
// clang-format on

}  // namespace

const ServoTimerBoard* FindServoTimerBoard(int32_t pinCount, const PinSet& pwmPins) {
  for (const ServoTimerBoard& board : sServoTimerBoards) {
    if (board.mPinCount == pinCount && board.mPwmPins == pwmPins) return &board;
  }
  return nullptr;
}

int32_t SlotTimerOfPin(const ServoTimerBoard& board, int32_t pin) {
  if (pin < kFirstServoSlotPin) return -1;
  const int32_t timer = (pin - kFirstServoSlotPin) / kServosPerTimer;
  return timer < board.mTimerCount ? timer : -1;
}

uint32_t TimersTakenByServos(const ServoTimerBoard& board, const std::vector<int32_t>& servoPins) {
  uint32_t timers = 0;
  for (size_t k = 0; k < servoPins.size(); ++k) {
    // A servo beyond the library's last timer is refused by the firmware and
    // takes nothing.
    const size_t byPlace = k / kServosPerTimer;
    if (byPlace < static_cast<size_t>(board.mTimerCount)) timers |= 1u << byPlace;
    const int32_t bySlot = SlotTimerOfPin(board, servoPins[k]);
    if (bySlot >= 0) timers |= 1u << bySlot;
  }
  return timers;
}

PinSet PwmPinsOfTimers(const ServoTimerBoard& board, uint32_t timers) {
  PinSet pins;
  for (int32_t t = 0; t < board.mTimerCount; ++t) {
    if ((timers >> t) & 1u) pins |= board.mTimers[t].mPwmPins;
  }
  return pins;
}
