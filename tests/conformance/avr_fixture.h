// The plug-in, loaded by the simulated host, talking to real StandardFirmata
// images on emulated boards; plus helpers that read the board's wire record.
#ifndef PINWRIGHT_TESTS_CONFORMANCE_AVR_FIXTURE_H
#define PINWRIGHT_TESTS_CONFORMANCE_AVR_FIXTURE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "boards/avr/avr_board.h"
#include "support/plugin_test.h"

using Bytes = std::vector<uint8_t>;

// The sysex messages (F0 .. F7) with this sysex command in `wire` from index
// `from` on, in order.
// A sysex message seen on the wire, with the time its END_SYSEX crossed.
struct TimedSysex {
  Bytes mBytes;
  pwavr::SimTime mEnd;
};
// The complete sysex messages with sysex command `command` from index `from` on.
std::vector<TimedSysex> TimedSysexMessages(const std::vector<pwavr::WireByte>& wire, size_t from,
                                           uint8_t command);
std::vector<Bytes> SysexMessages(const std::vector<pwavr::WireByte>& wire, size_t from,
                                 uint8_t command);
// Whether `needle` occurs in the bytes of `wire` from index `from` on; the
// index just past its first occurrence in *end when it does.
bool WireContains(const std::vector<pwavr::WireByte>& wire, size_t from, const Bytes& needle,
                  size_t* end = nullptr);

// What an analog write of `value` to `pin` puts on the wire: an analog
// message for the pins it reaches, an extended analog sysex beyond them.
Bytes AnalogMessage(int pin, int value);

// The present pins of the last capability response in `fromBoard` from index
// `from` on that no full pin state answer after that index names, ascending;
// {-1} when there is no capability response yet.
std::vector<int> UnansweredPins(const std::vector<pwavr::WireByte>& fromBoard, size_t from);

// A capability response decoded: per pin, mode -> resolution (modes 0-11
// only; a pin with none is absent).
struct PinCapabilities {
  std::vector<std::vector<std::pair<int, int>>> mPins;
  bool Present(int pin) const;
  int Resolution(int pin, int mode) const;  // -1 when the pin lacks the mode
};
PinCapabilities DecodeCapabilities(const Bytes& response);

// One booted board per model for the whole test program. The first call
// boots it (until its start-up firmware report); later calls hand back the
// same board after SYSTEM_RESET (reporting off, pins to their defaults),
// silent and answering, with its queue, wire record and pin edges cleared
// and its stimuli at rest. A board the last test left in a state the reset
// does not undo (a servo attached, a mode for a pin it lacks) or does not
// reach is power-cycled instead. Null, with a failure recorded, when the
// image is missing or does not boot.
pwavr::AvrBoard* SharedBoard(pwavr::AvrBoardModel model);
// What that board sent between reset and the end of its boot.
const Bytes& StartupBytes(pwavr::AvrBoardModel model);

class AvrPluginTest : public PluginTest {
 protected:
  void TearDown() override;

  // The shared board of this model on host port `port`; fails the test
  // (and returns null) when it cannot boot.
  pwavr::AvrBoard* AttachBoard(pwavr::AvrBoardModel model, uint16_t port = 1);
  // A new, active actor whose port input is `port`, run until the
  // connection's own capability exchange with the board is over (every
  // present pin's state answered). Null, with a failure, on time-out.
  orvsim::Actor* ConnectActor(uint16_t port = 1);
  // The same for an existing actor: sets its port input and waits.
  bool Connect(orvsim::Actor* actor, uint16_t port = 1);
  // Runs the board until the status output holds `status`.
  bool RunUntilStatus(orvsim::Actor* actor, const std::string& status,
                      pwavr::SimTime timeout = 3 * pwavr::kSimSecond);
  // Runs until the board has answered every pin state query of the capability
  // exchange that starts at wire index `from`.
  bool RunUntilExchangeDone(size_t from, pwavr::SimTime timeout = 3 * pwavr::kSimSecond);
  // Presses gen spec and runs until its status is "ready" or "error: not
  // enough pins", then until the modes it sent have reached the board. False,
  // with a failure, when the status is stuck elsewhere.
  [[nodiscard]] bool RunGenSpec(orvsim::Actor* actor);
  // Drives an input and remembers it so the next test finds the pin at rest.
  void DriveInput(int pin, bool high);
  // The duty (high time, 0 to 1) of each PWM pin of `pins` over a window of
  // whole periods at 490 Hz and 980 Hz alike, once `settle` has let the last
  // writes be worked through.
  std::vector<double> MeasureDuties(const std::vector<int>& pins,
                                    pwavr::SimTime settle = 10 * pwavr::kSimMillisecond);
  double MeasureDuty(int pin, pwavr::SimTime settle = 10 * pwavr::kSimMillisecond);

  pwavr::AvrBoard* mBoard = nullptr;
  uint16_t mBoardPort = 0;
};

#endif  // PINWRIGHT_TESTS_CONFORMANCE_AVR_FIXTURE_H
