// gen spec on the real Uno image where the kinds compete for pins: six
// digital outputs and six PWM outputs fit the Uno's eighteen pins only if the
// digital outputs leave the six PWM pins alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avr_fixture.h"
#include "pinspec/pin_info.h"
#include "support/gen_spec_counts.h"

using orvsim::Actor;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;

namespace {

class GenSpecPlacement : public AvrPluginTest {};

TEST_F(GenSpecPlacement, SixPwmAndSixDigitalOutputsAllFitTheUno) {
  ASSERT_NE(AttachBoard(AvrBoardModel::kUno), nullptr);
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  // digital_in, analog_in, encoder_in, digital_out, pwm_out, servo_out
  SetGenSpecCounts(actor, {0, 0, 0, 6, 6, 0});
  mBoard->RunFor(20 * kSimMillisecond);

  const size_t toMark = mBoard->ToBoard().size();
  ASSERT_TRUE(RunGenSpec(actor));
  EXPECT_EQ(actor->OutputText(2), "ready");

  // The digital outputs take the lowest pins that leave the PWM pins free.
  const std::string text = actor->SavePrivateData();
  EXPECT_EQ(text.find("GEN SPEC ERROR"), std::string::npos) << text;
  PinInfoList list;
  std::string error;
  ASSERT_TRUE(ParseFirmataSetupSpec(text, list, error)) << error;
  const struct {
    int mPin;
    int32_t mType;
  } expected[] = {
      {2, kPinTypeDigitalOutput}, {4, kPinTypeDigitalOutput},  {7, kPinTypeDigitalOutput},
      {8, kPinTypeDigitalOutput}, {12, kPinTypeDigitalOutput}, {13, kPinTypeDigitalOutput},
      {3, kPinTypePwmOutput},     {5, kPinTypePwmOutput},      {6, kPinTypePwmOutput},
      {9, kPinTypePwmOutput},     {10, kPinTypePwmOutput},     {11, kPinTypePwmOutput}};
  ASSERT_EQ(list.size(), sizeof expected / sizeof expected[0]) << text;
  size_t at = toMark;
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].mPin, expected[i].mPin) << "line " << i;
    EXPECT_EQ(list[i].mType, expected[i].mType) << "line " << i;
    const uint8_t mode = expected[i].mType == kPinTypePwmOutput ? 3 : 1;
    EXPECT_TRUE(WireContains(mBoard->ToBoard(), at, {0xF4, uint8_t(expected[i].mPin), mode}, &at))
        << "no SET_PIN_MODE for pin " << expected[i].mPin << " after the previous one";
  }
  ASSERT_EQ(actor->Inputs().size(), 8u + 12u);

  // Every output works on the board: the first digital output (input 9)
  // drives pin 2 high, and the PWM outputs on 3 (input 15) and 11 (input 20)
  // give their duty cycles.
  actor->SetInput(9, 1);
  actor->SetInput(15, 64);
  actor->SetInput(20, 191);
  EXPECT_TRUE(mBoard->RunUntil([&] { return mBoard->DigitalLevel(2) == 1; }, 100 * kSimMillisecond))
      << "pin 2 stayed low";
  const std::vector<double> duties = MeasureDuties({3, 11}, 30 * kSimMillisecond);
  EXPECT_NEAR(duties[0], 64.0 / 255.0, 0.01);
  EXPECT_NEAR(duties[1], 191.0 / 255.0, 0.01);
}

}  // namespace
