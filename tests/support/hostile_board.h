// Boards that misbehave, as one table of attacks that both boards of the
// tests run: the real image under the emulated board carries every attack it
// can (its own restart and silence, and whatever bytes a broken board could
// send, put on its line beside what the firmware itself says); the scripted
// board carries only what no image can produce. Whatever the board does, the
// plug-in must not crash the host or leave memory behind, and the user ends
// whatever was left hanging by triggering gen spec again or setting the port.
#ifndef PINWRIGHT_TESTS_SUPPORT_HOSTILE_BOARD_H
#define PINWRIGHT_TESTS_SUPPORT_HOSTILE_BOARD_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

// What the hostile board does.
enum class HostileMove {
  // Restarts (and announces itself) while it answers the capability query.
  kRestartInTheCapabilityResponse,
  // Restarts while it answers the pin state queries that follow.
  kRestartInThePinStateAnswers,
  // Falls silent in the middle of its capability response, then speaks again.
  kFallSilentInTheCapabilityResponse,
  // Sends the row's bytes, beside whatever its firmware says.
  kSendBytes,
  // Lists 128 pins, each with every mode.
  kListEveryPinWithEveryMode,
};

// What the plug-in must do about it, besides never crashing the host.
enum class HostileMust {
  // Leave no memory or string value behind; gen spec again ends what was
  // left hanging ("ready"), and so does setting the port away and back
  // ("connected").
  kLetTheUserEndIt,
  // Generate from the whole list: every pin asked for gets a line, and the
  // capability comment names all 128.
  kGenerateEveryPin,
};

struct HostileBoardAttack {
  const char* mName;  // the test's name
  const char* mWhat;  // what the board does, in words
  HostileMove mMove;
  // For kSendBytes: what it sends, in the pieces the line delivers.
  std::vector<std::vector<uint8_t>> (*mBytes)();
  // For kSendBytes: sent right after gen spec is triggered, into the
  // exchange, rather than to a quiet connection.
  bool mDuringGenSpec;
  // Whether the real image can be made to do it; the scripted board plays
  // only the attacks it cannot.
  bool mImageCarries;
  HostileMust mMust;
};

// The attacks the real image carries (carried = true) or those left to the
// scripted board (false).
std::vector<HostileBoardAttack> HostileBoardAttacks(bool carriedByImage);
std::string HostileBoardAttackName(const ::testing::TestParamInfo<HostileBoardAttack>& info);
void PrintTo(const HostileBoardAttack& attack, std::ostream* os);

#endif  // PINWRIGHT_TESTS_SUPPORT_HOSTILE_BOARD_H
