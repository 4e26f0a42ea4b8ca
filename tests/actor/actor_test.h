// Shared equipment of the actor data path tests: the plug-in loaded through
// the simulated host, scripted boards on ports 1 and 2, and readable views of
// what went over the serial ports.
#ifndef PINWRIGHT_TESTS_ACTOR_ACTOR_TEST_H
#define PINWRIGHT_TESTS_ACTOR_ACTOR_TEST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "actor/actor_data.h"
#include "boards/scripted/scripted_board.h"
#include "firmata/firmata.h"
#include "pinspec/pin_info.h"
#include "support/plugin_test.h"

// Bytes as upper-case hex pairs separated by single spaces: "F0 79 F7".
std::string Hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Bytes(const std::string& hex);

// A firmware report the way a board sends it: version, then the name as
// 7-bit pairs.
std::vector<uint8_t> FirmwareReport(uint8_t major, uint8_t minor, const std::string& name);

std::string FourCC(OrvyFourCC id);

// The text every new actor starts with.
extern const char kInitialText[];

class ActorTest : public PluginTest {
 protected:
  // Every byte the plug-in wrote to `port` since the log was last cleared.
  std::string SentTo(int32_t port) const;
  // Every write to any port, one "port: bytes" entry each.
  std::vector<std::string> Writes() const;
  void ClearSent() { host().ClearSerialLog(); }

  // Hands bytes to every receiver as the host does when they arrive on `port`.
  void Deliver(uint16_t port, const std::vector<uint8_t>& bytes);

  // Calls HandlePropertyChangeValue directly, for indices the host would not
  // offer (beyond the last property, or 0).
  void CallChange(orvsim::Actor* actor, uint16_t index, int64_t value);

  // A new, active actor holding `spec`.
  orvsim::Actor* ActiveActor(const std::string& spec);
  // Sets the port and lets the boards answer until everything is quiet.
  void Connect(orvsim::Actor* actor, int64_t port);
  // A change that does nothing itself (digital_in to its current count), to
  // send the pin modes still owed; the serial log is cleared afterwards.
  void FlushPendingModes(orvsim::Actor* actor);
  // For tests without a board: leaves the actor's connection as a capability
  // answer listing every mode on every pin would, without the state queries
  // it sets off, so that modes and values go out at once.
  void ListEveryPin(orvsim::Actor* actor);

  static ActorData* DataOf(orvsim::Actor* actor) { return static_cast<ActorData*>(actor->Data()); }

  orvsim::ScriptedBoard mBoard1{orvsim::UnoProfile()};
  orvsim::ScriptedBoard mBoard2{orvsim::NanoProfile()};
};

#endif  // PINWRIGHT_TESTS_ACTOR_ACTOR_TEST_H
