// A text applied while the board is connected sets every pin mode again, and
// setting a mode resets the pin on the real firmware (an output goes low, a
// PWM pin to 0): every output must then get its property's value back. The
// ordinary ways a show applies a text on a live connection, on the Uno image.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "avr_fixture.h"
#include "pinspec/pin_info.h"

using orvsim::Actor;
using orvsim::EditorSession;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;

namespace {

const char kShow[] =
    "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 1 \"on from the start\"\n"
    "PIN 3 \"dimmer\" PWM OUTPUT 0 255 0 \"set to 100 below\"\n"
    "PIN 2 \"button\" DIGITAL INPUT\n";
const char kRenamed[] =
    "PIN 13 \"light\" DIGITAL OUTPUT 0 1 1 \"on from the start\"\n"
    "PIN 3 \"dimmer\" PWM OUTPUT 0 255 0 \"set to 100 below\"\n"
    "PIN 2 \"button\" DIGITAL INPUT\n";
const char kFanLine[] = "PIN 12 \"fan\" DIGITAL OUTPUT 0 1 1 \"a new line, on at once\"\n";

constexpr int kDimmerValue = 100;

class LiveTexts : public AvrPluginTest {
 protected:
  void SetUp() override {
    AvrPluginTest::SetUp();
    ASSERT_NE(AttachBoard(AvrBoardModel::kUno), nullptr);
  }

  // Lets the writes reach the board, then checks that every digital pin in
  // `high` is high and that PWM pin `pwm` runs at `value` of 255.
  void ExpectOutputsWhereThePropertiesSay(const std::vector<int>& high, int pwm, int value) {
    EXPECT_TRUE(mBoard->RunUntil([&] { return mBoard->QueuedInput() == 0; }, kSimSecond));
    mBoard->RunFor(20 * kSimMillisecond);
    for (int pin : high) EXPECT_EQ(mBoard->DigitalLevel(pin), 1) << "pin " << pin;
    EXPECT_NEAR(MeasureDuty(pwm, 0), value / 255.0, 0.01) << "pin " << pwm;
  }
};

// The lamp's property says 1 from its initial value, the dimmer's 100 from a
// change; neither is set again (a host need not pass on an unchanged value).
TEST_F(LiveTexts, OutputsKeepTheirValuesThroughEveryLiveApply) {
  Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->Activate(true);
  actor->SetPrivateData(kShow);
  ASSERT_TRUE(Connect(actor));
  actor->SetInput(10, kDimmerValue);
  ExpectOutputsWhereThePropertiesSay({13}, 3, kDimmerValue);

  struct Case {
    const char* mLabel;
    std::function<void()> mApply;
    std::vector<int> mHigh;
  };
  const Case cases[] = {
      {"a rename", [&] { actor->SetPrivateData(kRenamed); }, {13}},
      {"the editor's check, then cancel",
       [&] {
         uint8_t changed = 0;
         actor->DoubleClick(
             [](EditorSession& session) {
               session.SetText(kShow);
               std::string message;
               EXPECT_TRUE(session.Validate(message)) << message;
               return false;
             },
             &changed);
         EXPECT_EQ(changed, 0);
       },
       {13}},
      {"an edit, its undo and its redo",
       [&] {
         uint8_t changed = 0;
         actor->DoubleClick(
             [](EditorSession& session) {
               session.SetText(kShow);
               return true;
             },
             &changed);
         ASSERT_EQ(changed, 1);
         ASSERT_TRUE(host().Undo());
         ASSERT_TRUE(host().Redo());
         EXPECT_EQ(actor->SavePrivateData(), kShow);
       },
       {13}},
      {"an added line", [&] { actor->SetPrivateData(std::string(kShow) + kFanLine); }, {13, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mLabel);
    c.mApply();
    ExpectOutputsWhereThePropertiesSay(c.mHigh, 3, kDimmerValue);
  }
}

// A second gen spec with the same counts stores the same text again; the
// outputs the user set stay where they were set.
TEST_F(LiveTexts, OutputsKeepTheirValuesThroughASecondGenSpec) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  const int64_t counts[] = {0, 0, 0, 1, 1, 0};  // digital_in .. servo_out
  for (int k = 0; k < 6; ++k) actor->SetInput(static_cast<uint16_t>(2 + k), counts[k]);
  auto generate = [&] {
    actor->Trigger(8);
    EXPECT_TRUE(RunUntilStatus(actor, "ready", 5 * kSimSecond))
        << "status \"" << actor->OutputText(2) << "\"";
  };
  generate();
  PinInfoList parsed;
  std::string error;
  ASSERT_TRUE(ParseFirmataSetupSpec(actor->SavePrivateData(), parsed, error)) << error;
  int digital = -1;
  int pwm = -1;
  for (const PinInfo& info : parsed) {
    if (info.mType == kPinTypeDigitalOutput) digital = static_cast<int>(info.mPin);
    if (info.mType == kPinTypePwmOutput) pwm = static_cast<int>(info.mPin);
  }
  ASSERT_GE(digital, 0) << actor->SavePrivateData();
  ASSERT_GE(pwm, 0) << actor->SavePrivateData();
  // Inputs 9 and 10 in text order: the generator writes digital outputs first.
  ASSERT_EQ(parsed[0].mType, kPinTypeDigitalOutput) << actor->SavePrivateData();
  actor->SetInput(9, 1);
  actor->SetInput(10, kDimmerValue);
  ExpectOutputsWhereThePropertiesSay({digital}, pwm, kDimmerValue);

  generate();
  ExpectOutputsWhereThePropertiesSay({digital}, pwm, kDimmerValue);
}

}  // namespace
