// The actor and the real Uno image stay in step: state answers in flight, the
// pull-up flag a state answer carries, first readings, texts that move pins,
// board restarts (mid-session, mid gen spec, while a document opens), a
// digital write beside an input pin, another actor on the same port, analog
// reports in flight, restored documents and outputs' initial values.
#include <gtest/gtest.h>

#include <string>

#include "avr_fixture.h"
#include "firmata/protocol.h"

using orvsim::Actor;
using pwavr::AvrBoard;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;

namespace {

// Millivolts that the Uno's 10-bit ADC at 5 V reads as `count`, give or take one.
uint32_t MillivoltsFor(int count) {
  return static_cast<uint32_t>((count * 5000 + 511) / 1023);
}

class BoardAgreement : public AvrPluginTest {
 protected:
  void SetUp() override {
    AvrPluginTest::SetUp();
    ASSERT_NE(AttachBoard(AvrBoardModel::kUno), nullptr);
  }

  // Waits until the board's own answer to "F0 6D pin F7", sent by the test
  // past the plug-in, is on the wire, and returns its state byte (-1 when no
  // answer came).
  int AskPinState(uint8_t pin) {
    const size_t mark = mBoard->FromBoard().size();
    mBoard->Send({0xF0, 0x6D, pin, 0xF7});
    std::vector<Bytes> answers;
    mBoard->RunUntil(
        [&] {
          answers = SysexMessages(mBoard->FromBoard(), mark, firmata::kPinStateResponse);
          for (const Bytes& a : answers)
            if (a.size() >= 6 && a[2] == pin) return true;
          return false;
        },
        200 * kSimMillisecond);
    for (const Bytes& a : answers)
      if (a.size() >= 6 && a[2] == pin) return a[4];
    return -1;
  }

  // Resets the board and runs until it has announced itself again.
  bool ResetAndBoot() {
    const size_t mark = mBoard->FromBoard().size();
    mBoard->Reset();
    return mBoard->RunUntil(
        [&] { return !SysexMessages(mBoard->FromBoard(), mark, firmata::kReportFirmware).empty(); },
        4 * kSimSecond);
  }

  // Lets the modes just sent reach the board. A level driven onto a pin the
  // firmware still holds as an output does not survive its turning input
  // under the emulator, so inputs are driven once they are inputs.
  void SettleModes() { mBoard->RunFor(30 * kSimMillisecond); }

  bool RunUntilOutput(Actor* actor, int32_t output, int64_t value,
                      pwavr::SimTime timeout = 200 * kSimMillisecond) {
    return mBoard->RunUntil([&] { return actor->OutputInteger(output) == value; }, timeout);
  }
};

// Pin 2's state query goes out, then the first property change sends the
// owed modes: the answer on its way still reports pin 2 as the board had it
// (OUTPUT) and must not undo the INPUT just sent, or pin 2 is dead.
TEST_F(BoardAgreement, StateAnswerInFlightDoesNotUndoAModeSentAfterItsQuery) {
  Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->Activate(true);
  actor->SetPrivateData(
      "PIN 2 \"button\" DIGITAL INPUT 0 1 0\n"
      "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 0\n");
  const size_t toMark = mBoard->ToBoard().size();
  actor->SetInput(1, 1);
  ASSERT_TRUE(mBoard->RunUntil(
      [&] {
        return WireContains(mBoard->ToBoard(), toMark, {0xF0, 0x6D, 0x02, 0xF7});
      },
      3 * kSimSecond));
  ASSERT_TRUE(SysexMessages(mBoard->FromBoard(), 0, firmata::kPinStateResponse).empty())
      << "answer came too soon";
  actor->SetInput(9, 1);  // the owed modes go out first
  ASSERT_TRUE(RunUntilExchangeDone(0));
  ASSERT_TRUE(mBoard->RunUntil([&] { return mBoard->DigitalLevel(13) == 1; }, kSimSecond));

  DriveInput(2, true);
  EXPECT_TRUE(RunUntilOutput(actor, 4, 1)) << "pin 2's reading was ignored";
  DriveInput(2, false);
  EXPECT_TRUE(RunUntilOutput(actor, 4, 0));
}

// A gen spec asks every pin's state. For an input the firmware's state is its
// pull-up flag (0 here), not the level: the switch held high must stay 1 in
// the record, so that letting it go shows 0.
TEST_F(BoardAgreement, StateAnswerLeavesAnInputsReading) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData("PIN 2 \"switch\" DIGITAL INPUT 0 1 0\n");
  SettleModes();
  DriveInput(2, true);
  ASSERT_TRUE(RunUntilOutput(actor, 4, 1));

  actor->SetInput(2, 1);  // one digital input: pin 2 again
  actor->Trigger(8);
  ASSERT_TRUE(RunUntilStatus(actor, "ready"));
  ASSERT_EQ(actor->Outputs().size(), 4u);
  EXPECT_EQ(actor->OutputInteger(4), 1);
  mBoard->RunFor(50 * kSimMillisecond);

  DriveInput(2, false);
  EXPECT_TRUE(RunUntilOutput(actor, 4, 0)) << "the switch went low and the output stayed 1";
}

// Readings equal to the record's starting value (0) must still replace the
// properties' initial values.
TEST_F(BoardAgreement, FirstReadingIsShownEvenWhenItEqualsTheStartingValue) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  DriveInput(2, false);
  mBoard->SetAnalogInput(0, 0);
  actor->SetPrivateData(
      "PIN 2 \"button\" DIGITAL INPUT 0 1 1\n"
      "PIN 14 \"knob\" ANALOG INPUT 0 1023 512\n");
  ASSERT_EQ(actor->OutputInteger(4), 1);
  ASSERT_EQ(actor->OutputInteger(5), 512);
  EXPECT_TRUE(RunUntilOutput(actor, 5, 0)) << "knob shows " << actor->OutputInteger(5);
  EXPECT_TRUE(RunUntilOutput(actor, 4, 0)) << "button shows " << actor->OutputInteger(4);
}

// Outputs follow positions: swapping two lines must swap what they show,
// although the board keeps sending the same values.
TEST_F(BoardAgreement, OutputsShowTheirOwnPinsAfterATextMovesThem) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData(
      "PIN 2 \"button\" DIGITAL INPUT 0 1 0\n"
      "PIN 14 \"knob\" ANALOG INPUT 0 1023 0\n");
  SettleModes();
  DriveInput(2, true);
  mBoard->SetAnalogInput(0, MillivoltsFor(700));
  ASSERT_TRUE(RunUntilOutput(actor, 4, 1));
  ASSERT_TRUE(
      mBoard->RunUntil([&] { return actor->OutputInteger(5) > 600; }, 200 * kSimMillisecond));
  const int64_t knob = actor->OutputInteger(5);
  EXPECT_NEAR(static_cast<double>(knob), 700.0, 2.0);

  actor->SetPrivateData(
      "PIN 14 \"knob\" ANALOG INPUT 0 1023 0\n"
      "PIN 2 \"button\" DIGITAL INPUT 0 1 0\n");
  mBoard->RunFor(100 * kSimMillisecond);
  EXPECT_NEAR(static_cast<double>(actor->OutputInteger(4)), 700.0, 2.0) << "knob";
  EXPECT_EQ(actor->OutputInteger(5), 1) << "button";
}

// A reset mid-session: the board comes back with default modes and reporting
// off; the plug-in sets it up again, and outputs and readings work on.
TEST_F(BoardAgreement, BoardResetMidSessionIsSetUpAgain) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData(
      "PIN 2 \"button\" DIGITAL INPUT 0 1 0\n"
      "PIN 14 \"knob\" ANALOG INPUT 0 1023 0\n"
      "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 0\n"
      "PIN 9 \"dimmer\" PWM OUTPUT 0 255 0\n");
  actor->SetInput(9, 1);
  actor->SetInput(10, 64);
  ASSERT_TRUE(mBoard->RunUntil([&] { return mBoard->DigitalLevel(13) == 1; }, kSimSecond));

  ASSERT_TRUE(ResetAndBoot());
  mBoard->RunFor(100 * kSimMillisecond);
  EXPECT_EQ(actor->OutputText(2), "connected");
  EXPECT_EQ(mBoard->DigitalLevel(13), 1) << "the lamp went out with the reset";
  EXPECT_NEAR(mBoard->MeasurePin(9, mBoard->Now(), mBoard->Now()).mDutyCycle, 64.0 / 255.0, 0.01);

  DriveInput(2, true);
  EXPECT_TRUE(RunUntilOutput(actor, 4, 1)) << "no digital readings after the reset";
  mBoard->SetAnalogInput(0, MillivoltsFor(300));
  EXPECT_TRUE(
      mBoard->RunUntil([&] { return actor->OutputInteger(5) > 250; }, 200 * kSimMillisecond))
      << "no analog readings after the reset";
}

// A reset while a gen spec waits for its state answers: the request is run
// again once the board is back, and completes.
TEST_F(BoardAgreement, BoardResetMidGenSpecStillGenerates) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  actor->SetInput(2, 2);
  actor->SetInput(5, 1);
  const size_t mark = mBoard->FromBoard().size();
  actor->Trigger(8);
  ASSERT_TRUE(mBoard->RunUntil(
      [&] {
        return SysexMessages(mBoard->FromBoard(), mark, firmata::kPinStateResponse).size() >= 2;
      },
      kSimSecond));
  ASSERT_EQ(actor->OutputText(2), "connected");  // the firmware report answered
  ASSERT_TRUE(ResetAndBoot());
  ASSERT_TRUE(RunUntilStatus(actor, "ready")) << "status \"" << actor->OutputText(2) << "\"";
  EXPECT_EQ(actor->Outputs().size(), 5u);
  EXPECT_EQ(actor->Inputs().size(), 9u);
}

// A document opened while the board boots (the Uno resets when its port is
// opened): every input arrives at once, the port first, and the modes and
// values sent meanwhile reach a board that is not listening yet.
TEST_F(BoardAgreement, DocumentOpenedWhileTheBoardBootsIsSetUpOnceItIsUp) {
  mBoard->Reset();
  Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData(
      "PIN 2 \"button\" DIGITAL INPUT 0 1 0\n"
      "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 0\n");
  actor->Activate(true);
  actor->SetInput(1, 1);
  for (uint16_t count = 2; count <= 7; ++count) actor->SetInput(count, 0);
  actor->SetInput(9, 1);

  ASSERT_TRUE(RunUntilStatus(actor, "connected", 4 * kSimSecond));
  EXPECT_TRUE(mBoard->RunUntil([&] { return mBoard->DigitalLevel(13) == 1; }, kSimSecond))
      << "the lamp set while the board booted stayed off";
  DriveInput(2, true);
  EXPECT_TRUE(RunUntilOutput(actor, 4, 1)) << "pin 2 never reported";
}

// Writing pin 13 while pin 12, an input, last read 1 must not switch pin
// 12's pull-up on: the board's own state answer says whether it did.
TEST_F(BoardAgreement, DigitalWriteLeavesAnInputsPullUpOff) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData(
      "PIN 12 \"sensor\" DIGITAL INPUT 0 1 0\n"
      "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 0\n");
  SettleModes();
  DriveInput(12, true);
  ASSERT_TRUE(RunUntilOutput(actor, 4, 1));
  actor->SetInput(9, 1);
  ASSERT_TRUE(mBoard->RunUntil([&] { return mBoard->DigitalLevel(13) == 1; }, kSimSecond));
  EXPECT_EQ(AskPinState(12), 0) << "pin 12's pull-up was switched on";
  EXPECT_EQ(AskPinState(13), 1);
}

// A value set before the board is connected reaches it after the owed modes,
// and so does every output the host never changed, at its initial value.
TEST_F(BoardAgreement, ValueSetBeforeConnectingReachesTheBoard) {
  Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->Activate(true);
  actor->SetPrivateData(
      "PIN 9 \"dimmer\" PWM OUTPUT 0 255 0\n"
      "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 0\n");
  actor->SetInput(10, 1);
  ASSERT_TRUE(Connect(actor));
  ASSERT_TRUE(mBoard->RunUntil([&] { return mBoard->DigitalLevel(13) == 1; }, kSimSecond))
      << "the lamp set before connecting stayed off";
  size_t at = 0;
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0xF4, 9, 0x03}, &at));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0xF4, 13, 0x01}, &at));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0xE9, 0x00, 0x00}, &at)) << "the dimmer";
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0x91, 0x20, 0x00}, &at)) << "the lamp";

  // Sent once: the next change does not send it again.
  const size_t second = mBoard->ToBoard().size();
  actor->SetInput(2, 1);
  mBoard->RunFor(20 * kSimMillisecond);
  EXPECT_FALSE(WireContains(mBoard->ToBoard(), second, {0x91, 0x20, 0x00}));
}

// Two actors share the board on one port, both driving pin 13. The second's
// conversation (its connection, its gen spec) brings firmware reports the
// first never asked for: they are no restart, and the first must not write
// its stale 1 over the second's 0.
TEST_F(BoardAgreement, AnotherActorsConversationOnThePortIsNoRestart) {
  const char kLamp[] = "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 0\n";
  Actor* first = NewActor();
  ASSERT_NE(first, nullptr);
  first->Activate(true);
  first->SetPrivateData(kLamp);
  ASSERT_TRUE(Connect(first));
  first->SetInput(9, 1);
  ASSERT_TRUE(mBoard->RunUntil([&] { return mBoard->DigitalLevel(13) == 1; }, kSimSecond));

  Actor* second = NewActor();
  ASSERT_NE(second, nullptr);
  second->Activate(true);
  second->SetPrivateData(kLamp);
  ASSERT_TRUE(Connect(second));
  second->SetInput(9, 0);
  ASSERT_TRUE(mBoard->RunUntil([&] { return mBoard->DigitalLevel(13) == 0; }, kSimSecond));

  first->ClearOutputLog();
  second->Trigger(8);
  ASSERT_TRUE(RunUntilStatus(second, "ready"));
  mBoard->RunFor(50 * kSimMillisecond);
  EXPECT_EQ(mBoard->DigitalLevel(13), 0) << "the first actor wrote its stale 1 again";
  // The report still sets the first actor's texts.
  bool statusSet = false;
  for (const orvsim::OutputChange& c : first->OutputLog()) statusSet = statusSet || c.mOutput == 2;
  EXPECT_TRUE(statusSet);
  EXPECT_EQ(first->OutputText(1), "v2.4");
  EXPECT_EQ(first->OutputText(2), "connected");
}

// An analog report on its way when a text makes its channel's pin a digital
// input is no reading of that input: the switch shows 0 or 1, never 511.
TEST_F(BoardAgreement, AnalogReportInFlightDoesNotShowOnADigitalInput) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  mBoard->SetAnalogInput(0, MillivoltsFor(511));
  mBoard->RunFor(50 * kSimMillisecond);  // the reports carry 511 by now
  // Pin 14 came up ANALOG with its channel reported: catch a report of it
  // between its command byte and its data.
  const size_t mark = mBoard->FromBoard().size();
  ASSERT_TRUE(mBoard->RunUntil(
      [&] {
        const auto& wire = mBoard->FromBoard();
        return wire.size() > mark && wire.back().mByte == firmata::kAnalogMessage;
      },
      100 * kSimMillisecond));
  actor->ClearOutputLog();
  actor->SetPrivateData("PIN 14 \"switch\" DIGITAL INPUT 0 1 0\n");
  mBoard->RunFor(100 * kSimMillisecond);
  for (const orvsim::OutputChange& c : actor->OutputLog()) {
    if (c.mOutput == 4) {
      EXPECT_TRUE(c.mInteger == 0 || c.mInteger == 1) << c.mInteger;
    }
  }
  EXPECT_EQ(actor->OutputInteger(4), 0);
}

// A restored document whose only input is its port: the modes it owes go
// out when the board's firmware report arrives, so the button works.
TEST_F(BoardAgreement, RestoredDocumentWithOnlyItsPortSetGetsItsModes) {
  Actor* actor = host().RestoreActor("PIN 2 \"button\" DIGITAL INPUT 0 1 0\n");
  ASSERT_NE(actor, nullptr);
  actor->Activate(true);
  ASSERT_TRUE(Connect(actor));
  SettleModes();
  DriveInput(2, true);
  EXPECT_TRUE(RunUntilOutput(actor, 4, 1)) << "pin 2 never became an input";
  DriveInput(2, false);
  EXPECT_TRUE(RunUntilOutput(actor, 4, 0));
}

// Outputs show their initial values from the start: the board gets them
// after the owed modes, and again, in text order, after a restart.
TEST_F(BoardAgreement, InitialOutputValuesReachTheBoardAndComeBackAfterARestart) {
  Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->Activate(true);
  actor->SetPrivateData(
      "PIN 3 \"lamp\" DIGITAL OUTPUT 0 1 1\n"
      "PIN 5 \"dim\" PWM OUTPUT 0 255 200\n"
      "PIN 9 \"arm\" SERVO OUTPUT 0 180 0\n");
  ASSERT_TRUE(Connect(actor));
  // The servo library's pulse for 0 degrees is 544 us, for 90 degrees 1500.
  const auto servoPulse = [&] {
    const pwavr::SimTime from = mBoard->Now();
    mBoard->RunFor(60 * kSimMillisecond);
    return mBoard->MeasurePin(9, from, mBoard->Now()).mHighPulseUs;
  };
  EXPECT_EQ(mBoard->DigitalLevel(3), 1) << "the lamp";
  EXPECT_NEAR(mBoard->MeasurePin(5, mBoard->Now(), mBoard->Now()).mDutyCycle, 200.0 / 255.0, 0.01);
  EXPECT_LT(servoPulse(), 700.0) << "the arm stands at 90 degrees";

  actor->SetInput(10, 100);
  const size_t mark = mBoard->ToBoard().size();
  ASSERT_TRUE(ResetAndBoot());
  mBoard->RunFor(100 * kSimMillisecond);
  EXPECT_EQ(mBoard->DigitalLevel(3), 1) << "the lamp after the restart";
  EXPECT_NEAR(mBoard->MeasurePin(5, mBoard->Now(), mBoard->Now()).mDutyCycle, 100.0 / 255.0, 0.01);
  EXPECT_LT(servoPulse(), 700.0) << "the arm after the restart";
  // The modes, then the values in text order, then the reporting switches.
  size_t at = mark;
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0xF4, 9, 0x04}, &at));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0x90, 0x08, 0x00}, &at));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0xE5, 0x64, 0x00}, &at));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0xE9, 0x00, 0x00}, &at));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0xC0, 0x01, 0xD0, 0x01}, &at));
}

}  // namespace
