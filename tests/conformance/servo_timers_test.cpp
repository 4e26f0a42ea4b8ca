// A servo takes a timer from PWM: on the real images, the PWM pins the servo
// timer table names stop following their value once servos are attached, and
// every other PWM pin keeps working; gen spec puts PWM outputs beside a servo
// on pins that keep their timer.
#include "pinspec/servo_timers.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "avr_fixture.h"
#include "firmata/protocol.h"
#include "pinspec/pin_info.h"
#include "support/gen_spec_counts.h"

using orvsim::Actor;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;

namespace {

// How near a working PWM pin's measured duty comes to value / 255, and how
// far at least a stopped one stands from it.
constexpr double kFollows = 0.01;
constexpr double kStopped = 0.05;

class ServoTimers : public AvrPluginTest {
 protected:
  // The capability answer of the connection just made, decoded.
  PinCapabilities Capabilities(size_t from) {
    const std::vector<Bytes> caps =
        SysexMessages(mBoard->FromBoard(), from, firmata::kCapabilityResponse);
    EXPECT_FALSE(caps.empty());
    return caps.empty() ? PinCapabilities() : DecodeCapabilities(caps.back());
  }

  // Writes `value` to the inputs from 9 on, one per pin of `pins`, and runs
  // until every write has reached the board (writes may be held while the
  // board answers a query).
  void WriteAll(Actor* actor, const std::vector<int>& pins, int value) {
    const size_t from = mBoard->ToBoard().size();
    for (size_t i = 0; i < pins.size(); ++i) actor->SetInput(9 + static_cast<uint16_t>(i), value);
    const auto written = [&] {
      for (int pin : pins) {
        if (!WireContains(mBoard->ToBoard(), from, AnalogMessage(pin, value))) return false;
      }
      return mBoard->QueuedInput() == 0;
    };
    EXPECT_TRUE(mBoard->RunUntil(written, kSimSecond)) << "the writes of " << value;
  }
};

// The table's board for the answer, and the PWM pins it offers that are not
// among `servoPins`.
const ServoTimerBoard* TimersOf(const PinCapabilities& caps, const std::vector<int>& servoPins,
                                std::vector<int>* pwmPins) {
  int32_t pinCount = 0;
  PinSet pwm;
  for (int pin = 0; pin < static_cast<int>(caps.mPins.size()); ++pin) {
    if (!caps.Present(pin)) continue;
    pinCount = pin + 1;
    if (caps.Resolution(pin, kFirmataModePwm) < 0) continue;
    pwm.set(static_cast<size_t>(pin));
    if (std::find(servoPins.begin(), servoPins.end(), pin) == servoPins.end())
      pwmPins->push_back(pin);
  }
  return FindServoTimerBoard(pinCount, pwm);
}

std::string PwmLines(const std::vector<int>& pins) {
  std::string text;
  for (int pin : pins) text += "PIN " + std::to_string(pin) + " PWM OUTPUT 0 255 0\n";
  return text;
}

struct ServoCase {
  const char* mLabel;
  AvrBoardModel mModel;
  std::vector<int> mServoPins;  // attached in this order
};

void PrintTo(const ServoCase& c, std::ostream* os) {
  *os << c.mLabel;
}

class ServoTimerTable : public ServoTimers, public ::testing::WithParamInterface<ServoCase> {};

// Every PWM pin (but the servos' own) follows its value; once the servos are
// attached, exactly the pins of the timers the table gives them stop, the
// others go on following.
TEST_P(ServoTimerTable, NamesThePwmPinsTheServosStop) {
  const ServoCase& c = GetParam();
  ASSERT_NE(AttachBoard(c.mModel), nullptr);
  const size_t from = mBoard->FromBoard().size();
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  std::vector<int> pwmPins;
  const ServoTimerBoard* board = TimersOf(Capabilities(from), c.mServoPins, &pwmPins);
  ASSERT_NE(board, nullptr) << "the table does not know the answer of the image";

  actor->SetPrivateData(PwmLines(pwmPins));
  WriteAll(actor, pwmPins, 64);
  std::vector<double> duties = MeasureDuties(pwmPins);
  for (size_t i = 0; i < pwmPins.size(); ++i) {
    EXPECT_NEAR(duties[i], 64.0 / 255.0, kFollows) << "pin " << pwmPins[i] << " without a servo";
  }

  std::string text = PwmLines(pwmPins);
  std::vector<int32_t> servos;
  for (int pin : c.mServoPins) {
    text += "PIN " + std::to_string(pin) + " SERVO OUTPUT 0 180 90\n";
    servos.push_back(pin);
  }
  actor->SetPrivateData(text);
  // New values, written whatever the modes' resending did to the old ones.
  WriteAll(actor, pwmPins, 128);
  const PinSet stopped = PwmPinsOfTimers(*board, TimersTakenByServos(*board, servos));
  duties = MeasureDuties(pwmPins);
  for (size_t i = 0; i < pwmPins.size(); ++i) {
    const double off = fabs(duties[i] - 128.0 / 255.0);
    if (stopped.test(static_cast<size_t>(pwmPins[i]))) {
      EXPECT_GT(off, kStopped) << "pin " << pwmPins[i] << " still follows its value: " << duties[i];
    } else {
      EXPECT_LT(off, kFollows) << "pin " << pwmPins[i] << " stopped: " << duties[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, ServoTimerTable,
    ::testing::Values(
        ServoCase{"uno", AvrBoardModel::kUno, {2}}, ServoCase{"nano", AvrBoardModel::kNano, {2}},
        ServoCase{"mega_first_servo", AvrBoardModel::kMega, {2}},
        // 2.3 gives pin p the servo slot p - 2: twelve slots a timer.
        ServoCase{"mega_a_servo_in_each_timers_slots", AvrBoardModel::kMega, {2, 14, 26, 38}}),
    [](const ::testing::TestParamInfo<ServoCase>& c) { return std::string(c.param.mLabel); });

// The Uno with four PWM outputs and a servo requested: the PWM outputs go on
// 3, 5, 6 and 11, not on 9 beside the servo's Timer1, and every one follows.
TEST_F(ServoTimers, GenSpecKeepsPwmOutputsOffTheServosTimer) {
  ASSERT_NE(AttachBoard(AvrBoardModel::kUno), nullptr);
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  // digital_in, analog_in, encoder_in, digital_out, pwm_out, servo_out
  SetGenSpecCounts(actor, {0, 0, 0, 0, 4, 1});
  mBoard->RunFor(20 * kSimMillisecond);
  ASSERT_TRUE(RunGenSpec(actor));
  EXPECT_EQ(actor->OutputText(2), "ready");

  PinInfoList list;
  std::string error;
  const std::string text = actor->SavePrivateData();
  ASSERT_TRUE(ParseFirmataSetupSpec(text, list, error)) << error;
  std::vector<int> pwm;
  int servo = -1;
  for (const PinInfo& info : list) {
    if (info.mType == kPinTypePwmOutput) pwm.push_back(static_cast<int>(info.mPin));
    if (info.mType == kPinTypeServoOutput) servo = static_cast<int>(info.mPin);
  }
  EXPECT_EQ(pwm, (std::vector<int>{3, 5, 6, 11})) << text;
  EXPECT_EQ(servo, 2) << text;
  ASSERT_EQ(actor->Inputs().size(), 8u + 5u);

  actor->SetInput(13, 90);
  WriteAll(actor, pwm, 64);
  const std::vector<double> duties = MeasureDuties(pwm);
  for (size_t i = 0; i < pwm.size(); ++i) {
    EXPECT_NEAR(duties[i], 64.0 / 255.0, kFollows) << "pin " << pwm[i];
  }
}

}  // namespace
