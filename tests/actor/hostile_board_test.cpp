// The hostile-board attacks no real image can produce (tests/support/
// hostile_board.h), on the scripted board: a capability response naming 128
// pins with every mode. The rest of the table runs on the real image
// (tests/conformance/hostile_board_test.cpp).
#include "support/hostile_board.h"

#include <gtest/gtest.h>

#include "actor_test.h"

namespace {

using orvsim::BoardProfile;
using orvsim::PinCapability;
using orvsim::ScriptedBoard;

// A board of 128 pins, each offering all twelve modes.
BoardProfile EveryPinEveryMode() {
  BoardProfile p = orvsim::UnoProfile();
  p.mName = "wide";
  p.mPins.assign(kFirmataPinCount, {});
  for (auto& pin : p.mPins)
    for (uint8_t m = 0; m < kFirmataModeCount; ++m) pin.push_back(PinCapability{m, 1});
  p.mAnalogChannels.assign(kFirmataPinCount, 127);
  return p;
}

class HostileScriptedBoard : public ActorTest,
                             public ::testing::WithParamInterface<HostileBoardAttack> {
 protected:
  // The board that plays the row.
  static BoardProfile ProfileOf(const HostileBoardAttack& attack) {
    if (attack.mMove == HostileMove::kListEveryPinWithEveryMode) return EveryPinEveryMode();
    ADD_FAILURE() << "the real image carries that; its suite plays it";
    return orvsim::UnoProfile();
  }
  // A connected actor asking for one digital input and one digital output.
  orvsim::Actor* GenSpecActor(ScriptedBoard& board) {
    host().AttachEndpoint(1, &board);
    orvsim::Actor* actor = NewActor();
    actor->Activate(true);
    actor->SetInput(kInputDigitalIn, 1);
    actor->SetInput(kInputDigitalOut, 1);
    actor->SetInput(kInputPort, 1);
    host().Pump();
    return actor;
  }
  // Triggers gen spec and lets the board answer.
  bool GenSpec(orvsim::Actor* actor) {
    actor->Trigger(kInputGenSpec);
    host().Pump();
    return actor->OutputText(kOutputStatus) == "ready";
  }
};

TEST_P(HostileScriptedBoard, ThePlugInHoldsWhatTheBoardClaims) {
  const HostileBoardAttack& attack = GetParam();
  ASSERT_EQ(attack.mMust, HostileMust::kGenerateEveryPin);
  ScriptedBoard board(ProfileOf(attack));
  orvsim::Actor* actor = GenSpecActor(board);
  for (uint16_t input = kInputDigitalIn; input <= kInputServoOut; ++input)
    actor->SetInput(input, 16);
  ASSERT_TRUE(GenSpec(actor)) << actor->OutputText(kOutputStatus);
  EXPECT_TRUE(host().Faults().empty());
  PinInfoList list;
  std::string error;
  ASSERT_TRUE(ParseFirmataSetupSpec(actor->SavePrivateData(), list, error)) << error;
  EXPECT_EQ(list.size(), 6u * 16u);
  // The capability comment lists every one of the 128 pins.
  EXPECT_NE(actor->SavePrivateData().find("// PIN 127: "), std::string::npos);
  actor->Activate(false);
  DisposeActor(actor);
  host().DetachEndpoint(1);
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileScriptedBoard,
                         ::testing::ValuesIn(HostileBoardAttacks(false)), HostileBoardAttackName);

}  // namespace
