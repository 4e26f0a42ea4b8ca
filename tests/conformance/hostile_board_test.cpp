// The hostile-board attacks the real Uno image carries (tests/support/
// hostile_board.h): restarted or silenced in the middle of gen spec's
// exchange, and the bytes a broken board could send, put on its line beside
// the firmware's own. The plug-in must not crash or leave memory behind, and
// the user ends whatever was left hanging by triggering gen spec again or by
// setting the port away and back.
#include "support/hostile_board.h"

#include <gtest/gtest.h>

#include "avr_fixture.h"
#include "firmata/protocol.h"

namespace {

using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;

// The actor's properties the attacks use.
constexpr uint16_t kPortInput = 1;
constexpr uint16_t kDigitalInInput = 2;
constexpr uint16_t kDigitalOutInput = 5;
constexpr uint16_t kGenSpecInput = 8;
constexpr uint16_t kStatusOutput = 2;

class HostileImage : public AvrPluginTest,
                     public ::testing::WithParamInterface<HostileBoardAttack> {
 protected:
  void SetUp() override {
    AvrPluginTest::SetUp();
    ASSERT_NE(AttachBoard(AvrBoardModel::kUno), nullptr);
  }

  // Runs the board until, after wire index `from`, it has sent `depth` bytes
  // of a sysex answer with command `command` (and so is in the middle of it).
  bool RunIntoAnswer(size_t from, uint8_t command, size_t depth) {
    return mBoard->RunUntil(
        [&] {
          const auto& wire = mBoard->FromBoard();
          for (size_t i = from; i + 1 < wire.size(); ++i)
            if (wire[i].mByte == firmata::kStartSysex && wire[i + 1].mByte == command)
              return wire.size() > i + depth;
          return false;
        },
        kSimSecond);
  }

  // Makes the board do what the row says.
  void Attack(const HostileBoardAttack& attack, orvsim::Actor* actor) {
    const size_t from = mBoard->FromBoard().size();
    switch (attack.mMove) {
      case HostileMove::kRestartInTheCapabilityResponse:
      case HostileMove::kRestartInThePinStateAnswers: {
        const bool inCapabilities = attack.mMove == HostileMove::kRestartInTheCapabilityResponse;
        actor->Trigger(kGenSpecInput);
        ASSERT_TRUE(inCapabilities ? RunIntoAnswer(from, firmata::kCapabilityResponse, 40)
                                   : RunIntoAnswer(from, firmata::kPinStateResponse, 2));
        mBoard->Reset();
        mBoard->RunFor(2 * kSimSecond);
        return;
      }
      case HostileMove::kFallSilentInTheCapabilityResponse:
        actor->Trigger(kGenSpecInput);
        ASSERT_TRUE(RunIntoAnswer(from, firmata::kCapabilityResponse, 40));
        // What the board says from here on is lost on the line.
        host().DetachEndpoint(mBoardPort);
        mBoard->AttachToHost(nullptr, 0);
        mBoard->RunFor(200 * kSimMillisecond);
        host().AttachEndpoint(mBoardPort, mBoard);
        mBoard->AttachToHost(&host(), mBoardPort);
        return;
      case HostileMove::kSendBytes:
        if (attack.mDuringGenSpec) actor->Trigger(kGenSpecInput);
        for (const std::vector<uint8_t>& piece : attack.mBytes()) {
          host().DeliverSerial(mBoardPort, piece.data(), piece.size());
          mBoard->RunFor(kSimMillisecond);
        }
        return;
      case HostileMove::kListEveryPinWithEveryMode:
        break;
    }
    FAIL() << "the image cannot do that; the scripted board plays it";
  }
};

TEST_P(HostileImage, TheUserEndsWhatTheBoardStarted) {
  const HostileBoardAttack& attack = GetParam();
  ASSERT_EQ(attack.mMust, HostileMust::kLetTheUserEndIt);
  orvsim::Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  actor->SetInput(kDigitalInInput, 1);
  actor->SetInput(kDigitalOutInput, 1);
  const size_t blocks = host().Balance().mMemoryBlocks;
  Attack(attack, actor);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(host().Faults().empty());
  actor->Trigger(kGenSpecInput);
  EXPECT_TRUE(RunUntilStatus(actor, "ready")) << actor->OutputText(kStatusOutput);
  EXPECT_EQ(host().Balance().mMemoryBlocks, blocks) << "memory flat: the text block replaced";
  EXPECT_EQ(host().Balance().mStringValues, 0u);
  // Setting the port (away and back) starts afresh just as well.
  actor->SetInput(kPortInput, 2);
  EXPECT_TRUE(Connect(actor, mBoardPort));
  actor->Activate(false);
  DisposeActor(actor);
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileImage, ::testing::ValuesIn(HostileBoardAttacks(true)),
                         HostileBoardAttackName);

}  // namespace
