// Input property changes: pin modes owed to the board, the generator's
// counts, the gen_spec trigger and the writes of the dynamic inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_test.h"

namespace {

// Two output-direction pins (13, 9) between two input-direction pins (2, 14).
const char kMixedPins[] =
    "PIN 2 DIGITAL INPUT\n"
    "PIN 13 DIGITAL OUTPUT\n"
    "PIN 14 ANALOG INPUT\n"
    "PIN 9 PWM OUTPUT 0 255\n";
// F4 pin mode of the outputs in order, then of the inputs, then F0 69 F7.
const char kMixedPinModes[] = "F4 0D 01 F4 09 03 F4 02 00 F4 0E 02 F0 69 F7";
// Owed modes are followed by every output's value in text order: pin 13's
// port, then PWM pin 9, both at their initial 0.
const char kMixedPinValues[] = " 91 00 00 E9 00 00";

class InputChangesTest : public ActorTest {};

TEST_F(InputChangesTest, PendingModesGoOutOnceAtTheFirstChangeAfterConnecting) {
  orvsim::Actor* actor = ActiveActor(kMixedPins);
  EXPECT_TRUE(host().SerialLog().empty());

  actor->SetInput(kInputPort, 1);
  EXPECT_EQ(SentTo(1), "F0 79 F7") << "the modes wait for the next change";
  ClearSent();
  ListEveryPin(actor);

  actor->SetInput(kInputAnalogIn, 6);
  EXPECT_EQ(SentTo(1), std::string(kMixedPinModes) + kMixedPinValues);
  EXPECT_EQ(DataOf(actor)->mAnalogInCount, 6);
  ClearSent();

  actor->SetInput(kInputAnalogIn, 5);
  EXPECT_TRUE(host().SerialLog().empty()) << "the second change owes nothing";
}

TEST_F(InputChangesTest, PendingModesGoOutBeforeTheChangesOwnEffect) {
  orvsim::Actor* actor = ActiveActor(kMixedPins);
  actor->SetInput(kInputPort, 1);
  ListEveryPin(actor);
  ClearSent();
  actor->SetInput(kFixedInputPropertyCount + 2, 100);  // PWM pin 9
  EXPECT_EQ(SentTo(1), std::string(kMixedPinModes) + kMixedPinValues + " E9 64 00");
}

// A mode resets its pin on the board, so the values follow the modes, as the
// properties hold them: a host passes on no unchanged value.
TEST_F(InputChangesTest, TextAppliedWhileConnectedSendsItsModesAndValuesAtOnce) {
  orvsim::Actor* actor = ActiveActor("");
  actor->SetInput(kInputPort, 1);
  ListEveryPin(actor);
  FlushPendingModes(actor);

  actor->SetPrivateData(kMixedPins);
  EXPECT_EQ(SentTo(1), std::string(kMixedPinModes) + kMixedPinValues);
  actor->SetInput(kFixedInputPropertyCount + 1, 1);    // pin 13
  actor->SetInput(kFixedInputPropertyCount + 2, 100);  // PWM pin 9
  ClearSent();
  // The same text again is applied again, modes and values all.
  actor->SetPrivateData(kMixedPins);
  EXPECT_EQ(SentTo(1), std::string(kMixedPinModes) + " 91 20 00 E9 64 00");
  ClearSent();
  actor->SetInput(kInputDigitalOut, 2);
  EXPECT_TRUE(host().SerialLog().empty()) << "nothing was left owed";
}

TEST_F(InputChangesTest, PendingWithoutAnyListSendsNothingAndIsCleared) {
  orvsim::Actor* actor = CreateBareActor();
  ASSERT_NE(actor, nullptr);
  actor->Activate(true);
  actor->SetInput(kInputPort, 1);
  ASSERT_EQ(DataOf(actor)->mPinConfigPending, 1);
  ClearSent();
  actor->SetInput(kInputEncoderIn, 1);
  EXPECT_TRUE(host().SerialLog().empty());
  EXPECT_EQ(DataOf(actor)->mPinConfigPending, 0);
}

TEST_F(InputChangesTest, CountsAreStoredWholeAndSendNothing) {
  const struct {
    const char* mLabel;
    uint16_t mInput;
    int64_t ActorData::*mCount;
    int64_t mValue;
  } rows[] = {
      {"digital_in", kInputDigitalIn, &ActorData::mDigitalInCount, 3},
      {"analog_in", kInputAnalogIn, &ActorData::mAnalogInCount, 6},
      {"encoder_in", kInputEncoderIn, &ActorData::mEncoderInCount, 1},
      {"digital_out", kInputDigitalOut, &ActorData::mDigitalOutCount, 16},
      {"pwm_out", kInputPwmOut, &ActorData::mPwmOutCount, 0},
      {"servo_out beyond the property's range", kInputServoOut, &ActorData::mServoOutCount,
       5000000000},
  };
  orvsim::Actor* actor = ActiveActor(kMixedPins);
  actor->SetInput(kInputPort, 1);
  FlushPendingModes(actor);
  for (const auto& row : rows) {
    actor->SetInput(row.mInput, row.mValue);
    EXPECT_EQ(DataOf(actor)->*row.mCount, row.mValue) << row.mLabel;
  }
  EXPECT_TRUE(host().SerialLog().empty());
}

TEST_F(InputChangesTest, DynamicInputsWriteTheirPinsUnscaled) {
  orvsim::Actor* actor = ActiveActor(
      "PIN 13 DIGITAL OUTPUT\n"
      "PIN 9 PWM OUTPUT 0 255\n"
      "PIN 10 SERVO OUTPUT 0 180 90\n"
      "PIN 12 DIGITAL OUTPUT\n");
  actor->SetInput(kInputPort, 1);
  ListEveryPin(actor);
  FlushPendingModes(actor);

  const uint16_t first = kFixedInputPropertyCount + 1;
  const struct {
    const char* mLabel;
    uint16_t mInput;
    int64_t mValue;
    const char* mSent;
  } rows[] = {
      {"digital 13 at 5 sets bit 5 of port 1", first, 5, "91 20 00"},
      {"digital 12 at 1 keeps bit 5", first + 3, 1, "91 30 00"},
      {"digital 13 at 0 clears bit 5", first, 0, "91 10 00"},
      {"digital 13 at -1 is on", first, -1, "91 30 00"},
      {"PWM 9 at 1000, beyond its range", first + 1, 1000, "E9 68 07"},
      {"servo 10 at 20000 keeps the low 14 bits", first + 2, 20000, "EA 20 1C"},
      {"servo 10 at -1", first + 2, -1, "EA 7F 7F"},
  };
  for (const auto& row : rows) {
    ClearSent();
    actor->SetInput(row.mInput, row.mValue);
    EXPECT_EQ(SentTo(1), row.mSent) << row.mLabel;
  }
}

// Nothing a short write cuts off is silent: it is owed and goes out at the
// next chance, the next change of any input or the next message from the
// board, before anything new; a gen spec whose query was cut says so.
TEST_F(InputChangesTest, WhatAShortWriteCutsOffGoesOutAtTheNextChance) {
  const struct {
    const char* mLabel;
    bool mByReport;  // the next chance is a reading rather than a change
  } rows[] = {{"at the next change", false}, {"at the next report", true}};
  host().AttachEndpoint(1, &mBoard1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    orvsim::Actor* actor = ActiveActor("PIN 13 DIGITAL OUTPUT\nPIN 9 PWM OUTPUT\n");
    actor->SetInput(kInputPort, 1);
    FlushPendingModes(actor);
    host().ShortWrite(1, 1);
    actor->SetInput(kFixedInputPropertyCount + 1, 1);  // the lamp: 91 20 00, cut
    ClearSent();
    if (row.mByReport) {
      Deliver(1, Bytes("E0 00 00"));
    } else {
      actor->SetInput(kInputAnalogIn, 3);
    }
    EXPECT_EQ(Writes(), std::vector<std::string>{"1: 91 20 00"});
    ClearSent();
    actor->SetInput(kInputAnalogIn, 3);
    EXPECT_TRUE(Writes().empty()) << "sent once";
    actor->Activate(false);
    DisposeActor(actor);
  }

  // A cut mode reaches the board at the next chance (here the board's
  // answers to the connection's own queries).
  orvsim::Actor* actor = ActiveActor("PIN 9 PWM OUTPUT\n");
  actor->SetInput(kInputPort, 1);
  host().ShortWrite(1, 2);  // the owed mode, F4 09 03
  FlushPendingModes(actor);
  host().Pump();
  EXPECT_EQ(mBoard1.PinMode(9), kFirmataModePwm);

  // gen spec: the cut query is reported, the sysex it left open on the board
  // is closed, and the query goes out again at the next change.
  ClearSent();
  host().ShortWrite(1, 1);
  actor->Trigger(kInputGenSpec);
  EXPECT_EQ(actor->OutputText(kOutputStatus), "error: board query not sent");
  ClearSent();
  actor->SetInput(kInputAnalogIn, 3);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"1: 7F F7", "1: F0 79 F7"}));
  host().Pump();
  EXPECT_EQ(actor->OutputText(kOutputStatus), "ready");
}

TEST_F(InputChangesTest, ChangesThatNameNoRecordAreIgnored) {
  orvsim::Actor* actor = ActiveActor("PIN 13 DIGITAL OUTPUT\nPIN 9 PWM OUTPUT\n");
  actor->SetInput(kInputPort, 1);
  FlushPendingModes(actor);
  const struct {
    const char* mLabel;
    uint16_t mIndex;
  } rows[] = {
      {"just past the last record", kFixedInputPropertyCount + 3},
      {"the largest index", 0xFFFF},
      {"index 0", 0},
  };
  for (const auto& row : rows) {
    CallChange(actor, row.mIndex, 1);
    EXPECT_TRUE(host().SerialLog().empty()) << row.mLabel;
  }
}

TEST_F(InputChangesTest, DynamicInputWithoutConnectionIsIgnored) {
  orvsim::Actor* actor = ActiveActor("PIN 13 DIGITAL OUTPUT\nPIN 9 PWM OUTPUT\n");
  actor->SetInput(kFixedInputPropertyCount + 1, 1);
  actor->SetInput(kFixedInputPropertyCount + 2, 200);
  EXPECT_TRUE(host().SerialLog().empty());
  EXPECT_EQ(DataOf(actor)->mPinConfigPending, 1) << "the modes are still owed";
}

TEST_F(InputChangesTest, GenSpecWhileConnectedAsksTheBoardAndGenerates) {
  host().AttachEndpoint(1, &mBoard1);
  orvsim::Actor* actor = ActiveActor(kMixedPins);
  Connect(actor, 1);
  FlushPendingModes(actor);
  const std::string before = actor->SavePrivateData();
  actor->ClearOutputLog();

  actor->Trigger(kInputGenSpec);
  EXPECT_EQ(actor->OutputText(kOutputStatus), "get board info");
  EXPECT_EQ(DataOf(actor)->mGenSpecPending, 1);
  EXPECT_EQ(SentTo(1), "F0 79 F7");

  host().Pump();
  std::vector<std::string> statuses;
  for (const orvsim::OutputChange& change : actor->OutputLog()) {
    if (change.mOutput == kOutputStatus) statuses.push_back(change.mText);
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"get board info", "connected", "ready"}));
  EXPECT_EQ(DataOf(actor)->mGenSpecPending, 0);
  EXPECT_NE(actor->SavePrivateData(), before) << "the generated text is stored";
}

TEST_F(InputChangesTest, GenSpecWithoutConnectionWaitsForTheNextOne) {
  host().AttachEndpoint(1, &mBoard1);
  orvsim::Actor* actor = ActiveActor(kMixedPins);
  const std::string before = actor->SavePrivateData();

  actor->Trigger(kInputGenSpec);
  EXPECT_EQ(actor->OutputText(kOutputStatus), "get board info");
  EXPECT_EQ(DataOf(actor)->mGenSpecPending, 1);
  EXPECT_TRUE(host().SerialLog().empty());

  Connect(actor, 1);
  EXPECT_EQ(actor->OutputText(kOutputStatus), "ready");
  EXPECT_EQ(DataOf(actor)->mGenSpecPending, 0);
  EXPECT_NE(actor->SavePrivateData(), before);
}

}  // namespace
