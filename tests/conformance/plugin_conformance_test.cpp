// The plug-in, loaded as the OS loads it, against the real Uno image:
// connecting, driving outputs, reading inputs, and the actor's life cycle.
#include <gtest/gtest.h>

#include <string>

#include "avr_fixture.h"
#include "firmata/protocol.h"

using orvsim::Actor;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;
using pwavr::PinWaveform;
using pwavr::SimTime;

namespace {

class UnoConformance : public AvrPluginTest {
 protected:
  void SetUp() override {
    AvrPluginTest::SetUp();
    ASSERT_NE(AttachBoard(AvrBoardModel::kUno), nullptr);
  }

  // Applies a specification the way a restored document does.
  void ApplySpec(Actor* actor, const std::string& text) { actor->SetPrivateData(text); }

  // Number of `output` changes in the log that carry `value`.
  static int Pulses(const Actor* actor, int32_t output) {
    int n = 0;
    for (const auto& change : actor->OutputLog())
      n += change.mOutput == output && change.mInteger == 1 ? 1 : 0;
    return n;
  }
};

TEST_F(UnoConformance, ConnectShowsTheFirmwareTheImageReports) {
  Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->Activate(true);
  EXPECT_EQ(actor->OutputText(1), "???");
  ASSERT_TRUE(Connect(actor));
  EXPECT_EQ(actor->OutputText(1), "v2.4");
  EXPECT_EQ(actor->OutputText(2), "connected");
  const std::string help = actor->Help(0, 0);
  EXPECT_NE(help.find("StandardFirmata.ino"), std::string::npos) << help;
  EXPECT_NE(help.find("v2.4"), std::string::npos) << help;
}

// Modes of a text applied before the connection go out once the board has
// listed its pins (its capability answer to the board query burst), each
// output's value after them; a change then sends its own message only.
TEST_F(UnoConformance, DigitalOutputRaisesThePinAfterTheOwedModes) {
  Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->Activate(true);
  ApplySpec(actor, "PIN 13 \"led\" DIGITAL OUTPUT 0 1 0 \"the board's LED\"\n");
  ASSERT_EQ(actor->Inputs().size(), 9u);
  ASSERT_TRUE(Connect(actor));
  size_t at = 0;
  // The owed mode and value wait for the board to list its pins.
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0xF0, 0x79, 0xF7}, &at));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0xF0, 0x69, 0xF7, 0xF0, 0x6B, 0xF7}, &at));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0xF4, 13, 0x01}, &at));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0x91, 0x00, 0x00}, &at));

  const size_t mark = mBoard->ToBoard().size();
  actor->SetInput(9, 1);
  ASSERT_TRUE(
      mBoard->RunUntil([&] { return mBoard->DigitalLevel(13) == 1; }, 100 * kSimMillisecond));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), mark, {0x91, 0x20, 0x00}));
  EXPECT_FALSE(WireContains(mBoard->ToBoard(), mark, {0xF4, 13, 0x01})) << "modes sent twice";

  actor->SetInput(9, 0);
  EXPECT_TRUE(
      mBoard->RunUntil([&] { return mBoard->DigitalLevel(13) == 0; }, 100 * kSimMillisecond));
}

TEST_F(UnoConformance, PwmOutputAt128GivesHalfDuty) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  ApplySpec(actor, "PIN 9 \"dimmer\" PWM OUTPUT 0 255 0 \"a lamp\"\n");
  actor->SetInput(9, 128);
  mBoard->RunFor(30 * kSimMillisecond);
  const SimTime from = mBoard->Now();
  mBoard->RunFor(20 * kSimMillisecond);
  const PinWaveform wave = mBoard->MeasurePin(9, from, mBoard->Now());
  EXPECT_NEAR(wave.mDutyCycle, 0.5, 0.01);
  EXPECT_NEAR(wave.mPeriodUs, 2040.0, 20.0);  // the Arduino core's 490 Hz on timer 1

  actor->SetInput(9, 32);
  mBoard->RunFor(30 * kSimMillisecond);
  EXPECT_NEAR(mBoard->MeasurePin(9, mBoard->Now(), mBoard->Now()).mDutyCycle, 32.0 / 255.0, 0.01);
}

TEST_F(UnoConformance, ServoOutputAt90GivesAPulseNearOneAndAHalfMilliseconds) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  ApplySpec(actor, "PIN 10 \"arm\" SERVO OUTPUT 0 180 90 \"the arm\"\n");
  actor->SetInput(9, 90);
  mBoard->RunFor(60 * kSimMillisecond);
  SimTime from = mBoard->Now();
  mBoard->RunFor(100 * kSimMillisecond);
  PinWaveform wave = mBoard->MeasurePin(10, from, mBoard->Now());
  EXPECT_FALSE(wave.mFromTimer);
  EXPECT_GE(wave.mRisingEdges, 4);
  EXPECT_NEAR(wave.mHighPulseUs, 1500.0, 50.0);
  EXPECT_NEAR(wave.mPeriodUs, 20000.0, 200.0);

  // The end stops of the servo library: 0 and 180 degrees.
  actor->SetInput(9, 180);
  mBoard->RunFor(60 * kSimMillisecond);
  from = mBoard->Now();
  mBoard->RunFor(60 * kSimMillisecond);
  wave = mBoard->MeasurePin(10, from, mBoard->Now());
  EXPECT_NEAR(wave.mHighPulseUs, 2400.0, 50.0);
}

TEST_F(UnoConformance, InputsAppearOnTheirOutputsWithADataPulse) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  ApplySpec(actor,
            "PIN 14 \"knob\" ANALOG INPUT 0 1023 0 \"a potentiometer\"\n"
            "PIN 2 \"button\" DIGITAL INPUT 0 1 0 \"a push button\"\n");
  ASSERT_EQ(actor->Outputs().size(), 5u);
  mBoard->RunFor(50 * kSimMillisecond);

  actor->ClearOutputLog();
  mBoard->SetAnalogInput(0, 2500);
  ASSERT_TRUE(
      mBoard->RunUntil([&] { return actor->OutputInteger(4) > 400; }, 200 * kSimMillisecond))
      << "output 4 is " << actor->OutputInteger(4);
  EXPECT_NEAR(static_cast<double>(actor->OutputInteger(4)), 512.0, 2.0);
  EXPECT_GE(Pulses(actor, 3), 1) << "no data pulse";

  actor->ClearOutputLog();
  DriveInput(2, true);
  ASSERT_TRUE(
      mBoard->RunUntil([&] { return actor->OutputInteger(5) == 1; }, 100 * kSimMillisecond));
  EXPECT_GE(Pulses(actor, 3), 1) << "no data pulse";
  DriveInput(2, false);
  ASSERT_TRUE(
      mBoard->RunUntil([&] { return actor->OutputInteger(5) == 0; }, 100 * kSimMillisecond));
}

TEST_F(UnoConformance, DeactivationDropsTheConnectionUntilThePortIsSetAgain) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  actor->Activate(false);
  actor->Activate(true);
  EXPECT_EQ(actor->OutputText(1), "???");
  EXPECT_EQ(actor->OutputText(2), "");
  // No connection: the board's chatter reaches no parser and nothing is sent.
  const size_t mark = mBoard->ToBoard().size();
  mBoard->RunFor(100 * kSimMillisecond);
  EXPECT_EQ(mBoard->ToBoard().size(), mark);
  EXPECT_EQ(actor->OutputText(2), "");

  // The same port value makes a new connection, with a new firmware query.
  ASSERT_TRUE(Connect(actor));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), mark, {0xF0, 0x79, 0xF7}));
  EXPECT_EQ(actor->OutputText(1), "v2.4");
}

// The host sets the port before it activates the actor: the board answers
// the connection's firmware query while nobody listens. Activation asks
// again, and the connection comes up as any other: texts, the board query
// burst, the inputs.
TEST_F(UnoConformance, PortSetWhileInactiveConnectsOnActivation) {
  Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  ApplySpec(actor, "PIN 2 \"button\" DIGITAL INPUT 0 1 0\n");
  actor->SetInput(1, 1);
  ASSERT_TRUE(mBoard->RunUntil(
      [&] { return !SysexMessages(mBoard->FromBoard(), 0, firmata::kReportFirmware).empty(); },
      kSimSecond))
      << "the board answers the first query";
  mBoard->RunFor(50 * kSimMillisecond);
  EXPECT_EQ(actor->OutputText(1), "");

  const size_t mark = mBoard->ToBoard().size();
  actor->Activate(true);
  EXPECT_TRUE(RunUntilStatus(actor, "connected", kSimSecond)) << actor->OutputText(2);
  EXPECT_EQ(actor->OutputText(1), "v2.4");
  EXPECT_TRUE(mBoard->RunUntil(
      [&] {
        return WireContains(mBoard->ToBoard(), mark,
                            {firmata::kStartSysex, firmata::kCapabilityQuery, firmata::kEndSysex});
      },
      kSimSecond))
      << "no board query burst";
  DriveInput(2, true);
  EXPECT_TRUE(
      mBoard->RunUntil([&] { return actor->OutputInteger(4) == 1; }, 300 * kSimMillisecond));
  DriveInput(2, false);
}

class UnoOnPortTwo : public AvrPluginTest {
 protected:
  void SetUp() override {
    AvrPluginTest::SetUp();
    ASSERT_NE(AttachBoard(AvrBoardModel::kUno, 2), nullptr);
  }
};

TEST_F(UnoOnPortTwo, ChangingThePortReachesTheBoard) {
  Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->Activate(true);
  actor->SetInput(1, 1);  // nothing on port 1
  mBoard->RunFor(300 * kSimMillisecond);
  EXPECT_EQ(actor->OutputText(1), "???");
  EXPECT_EQ(mBoard->ToBoard().size(), 0u);
  ASSERT_TRUE(Connect(actor, 2));
  EXPECT_EQ(actor->OutputText(1), "v2.4");
  EXPECT_EQ(actor->OutputText(2), "connected");

  // Back to the empty port: the board's texts must not stay to make it
  // look right.
  actor->SetInput(1, 1);
  mBoard->RunFor(300 * kSimMillisecond);
  EXPECT_EQ(actor->OutputText(1), "???");
  EXPECT_EQ(actor->OutputText(2), "");
}

// An edit that removes pins while connected: the remaining pins move up,
// their modes go to the board, and the first dynamic input now drives the
// pin that stayed.
TEST_F(UnoConformance, EditThatRemovesPinsWhileConnected) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  ApplySpec(actor,
            "PIN 13 \"led\" DIGITAL OUTPUT 0 1 0 \"a pin\"\n"
            "PIN 2 \"button\" DIGITAL INPUT 0 1 0 \"a pin\"\n"
            "PIN 12 \"buzzer\" DIGITAL OUTPUT 0 1 0 \"a pin\"\n");
  ASSERT_EQ(actor->Inputs().size(), 10u);
  ASSERT_EQ(actor->Outputs().size(), 4u);
  mBoard->RunFor(30 * kSimMillisecond);

  uint8_t changed = 0;
  const size_t mark = mBoard->ToBoard().size();
  actor->DoubleClick(
      [](orvsim::EditorSession& editor) {
        editor.SetText("PIN 12 \"buzzer\" DIGITAL OUTPUT 0 1 0 \"a pin\"\n");
        return true;
      },
      &changed);
  EXPECT_EQ(actor->Inputs().size(), 9u);
  EXPECT_EQ(actor->Outputs().size(), 3u);
  EXPECT_EQ(actor->Inputs()[8].mName, "buzzer");
  mBoard->RunFor(30 * kSimMillisecond);
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), mark, {0xF4, 12, 0x01}));

  actor->SetInput(9, 1);
  ASSERT_TRUE(
      mBoard->RunUntil([&] { return mBoard->DigitalLevel(12) == 1; }, 100 * kSimMillisecond));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), mark, {0x91, 0x10, 0x00}));  // pin 12 alone
}

}  // namespace
