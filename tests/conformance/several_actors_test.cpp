// Two actors on one host serial port, on the Uno image. The firmware sets a
// digital output only through the port message, which sets all eight pins
// of the port, so each actor's writes must carry the other's outputs.
#include <gtest/gtest.h>

#include <string>

#include "avr_fixture.h"

using orvsim::Actor;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;
using pwavr::SimTime;

namespace {

class SeveralActors : public AvrPluginTest {
 protected:
  void SetUp() override {
    AvrPluginTest::SetUp();
    ASSERT_NE(AttachBoard(AvrBoardModel::kUno), nullptr);
  }

  Actor* ConnectWithText(const char* text) {
    Actor* actor = NewActor();
    if (actor == nullptr) return nullptr;
    actor->Activate(true);
    actor->SetPrivateData(text);
    return Connect(actor) ? actor : nullptr;
  }

  // Lets what was sent reach the board and act.
  void Settle() {
    EXPECT_TRUE(mBoard->RunUntil([&] { return mBoard->QueuedInput() == 0; }, kSimSecond));
    mBoard->RunFor(10 * kSimMillisecond);
  }

  // Whether `pin` went low at any moment since `from`.
  bool WentLow(int pin, SimTime from) const {
    for (const pwavr::PinEdge& edge : mBoard->PinEdges(pin))
      if (edge.mTime >= from && edge.mLevel == 0) return true;
    return false;
  }
};

TEST_F(SeveralActors, EachActorsWritesKeepTheOthersOutputs) {
  Actor* lampActor = ConnectWithText("PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 1\n");
  ASSERT_NE(lampActor, nullptr);
  Settle();
  ASSERT_EQ(mBoard->DigitalLevel(13), 1);

  // The second actor's connection writes port 1 for its fan (at 0): the lamp
  // stays lit throughout.
  SimTime from = mBoard->Now();
  Actor* fanActor = ConnectWithText("PIN 12 \"fan\" DIGITAL OUTPUT 0 1 0\n");
  ASSERT_NE(fanActor, nullptr);
  Settle();
  EXPECT_FALSE(WentLow(13, from)) << "the fan's connection put the lamp out";
  EXPECT_EQ(mBoard->DigitalLevel(12), 0);

  from = mBoard->Now();
  fanActor->SetInput(9, 1);
  Settle();
  EXPECT_EQ(mBoard->DigitalLevel(12), 1);
  EXPECT_FALSE(WentLow(13, from)) << "the fan at 1 put the lamp out";

  from = mBoard->Now();
  lampActor->SetInput(9, 0);
  Settle();
  EXPECT_EQ(mBoard->DigitalLevel(13), 0);
  lampActor->SetInput(9, 1);
  Settle();
  EXPECT_EQ(mBoard->DigitalLevel(13), 1);
  EXPECT_FALSE(WentLow(12, from)) << "the lamp's writes stopped the fan";

  // The lamp's actor goes: nobody keeps the lamp's level any more, and the
  // fan's next write no longer repeats it.
  lampActor->Activate(false);
  fanActor->SetInput(9, 0);
  Settle();
  EXPECT_EQ(mBoard->DigitalLevel(12), 0);
  EXPECT_EQ(mBoard->DigitalLevel(13), 0);
}

}  // namespace
