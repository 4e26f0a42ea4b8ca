// A text applied on a live connection sets its modes, asks for the analog
// mapping and writes every output's value; the board writes its mapping
// answer meanwhile, reading nothing, behind a transmit ring its analog
// reports keep full (on the Mega, 73 bytes for about 14 ms). Writes made at
// any moment around that must all land, and the answer must come.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avr_fixture.h"
#include "firmata/protocol.h"
#include "pinspec/pin_info.h"

using orvsim::Actor;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;

namespace {

constexpr int kLampPin = 13;
constexpr int kFirstValue = 100;
constexpr int kSecondValue = 200;

enum class Moment { kWithTheText, kAsTheQueryArrives, kOnceAnswered };

struct PaceCase {
  const char* mLabel;
  AvrBoardModel mModel;
  Moment mMoment;
};

void PrintTo(const PaceCase& c, std::ostream* os) {
  *os << c.mLabel;
}

class LiveApplyPace : public AvrPluginTest, public ::testing::WithParamInterface<PaceCase> {};

// The image's PWM pins but the lamp's, from its capability answer.
std::vector<int> PwmPins(const std::vector<pwavr::WireByte>& fromBoard, size_t from) {
  const std::vector<Bytes> caps = SysexMessages(fromBoard, from, firmata::kCapabilityResponse);
  std::vector<int> pins;
  if (caps.empty()) return pins;
  const PinCapabilities c = DecodeCapabilities(caps.back());
  for (int pin = 0; pin < static_cast<int>(c.mPins.size()); ++pin) {
    if (pin != kLampPin && c.Resolution(pin, kFirmataModePwm) >= 0) pins.push_back(pin);
  }
  return pins;
}

// A lamp on 13 at 1 and a dimmer on every other PWM pin at 100, applied on
// the live connection; each dimmer set to 200 at the case's moment.
TEST_P(LiveApplyPace, ValuesAndWritesAroundALiveApplyLand) {
  const PaceCase& c = GetParam();
  ASSERT_NE(AttachBoard(c.mModel), nullptr);
  const size_t caps = mBoard->FromBoard().size();
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  const std::vector<int> pwm = PwmPins(mBoard->FromBoard(), caps);
  ASSERT_FALSE(pwm.empty());
  std::string text = "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 1\n";
  for (int pin : pwm) {
    text +=
        "PIN " + std::to_string(pin) + " PWM OUTPUT 0 255 " + std::to_string(kFirstValue) + "\n";
  }

  const size_t to = mBoard->ToBoard().size();
  const size_t from = mBoard->FromBoard().size();
  const auto answered = [&] {
    return !SysexMessages(mBoard->FromBoard(), from, firmata::kAnalogMappingResponse).empty();
  };
  actor->SetPrivateData(text);
  if (c.mMoment == Moment::kAsTheQueryArrives) {
    const Bytes query = {firmata::kStartSysex, firmata::kAnalogMappingQuery, firmata::kEndSysex};
    ASSERT_TRUE(
        mBoard->RunUntil([&] { return WireContains(mBoard->ToBoard(), to, query); }, kSimSecond));
  } else if (c.mMoment == Moment::kOnceAnswered) {
    ASSERT_TRUE(mBoard->RunUntil(answered, kSimSecond));
  }
  const size_t writes = mBoard->ToBoard().size();
  for (size_t i = 0; i < pwm.size(); ++i) {
    actor->SetInput(static_cast<uint16_t>(10 + i), kSecondValue);
  }

  const auto landed = [&] {
    for (int pin : pwm) {
      if (!WireContains(mBoard->ToBoard(), writes, AnalogMessage(pin, kSecondValue))) return false;
    }
    return answered() && mBoard->QueuedInput() == 0;
  };
  EXPECT_TRUE(mBoard->RunUntil(landed, kSimSecond)) << "the mapping answer or the writes";
  mBoard->RunFor(10 * kSimMillisecond);
  EXPECT_EQ(mBoard->DigitalLevel(kLampPin), 1) << "the lamp";
  const std::vector<double> duties = MeasureDuties(pwm, 0);
  for (size_t i = 0; i < pwm.size(); ++i) {
    EXPECT_NEAR(duties[i], kSecondValue / 255.0, 0.01) << "pin " << pwm[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, LiveApplyPace,
    ::testing::Values(
        PaceCase{"mega_with_the_text", AvrBoardModel::kMega, Moment::kWithTheText},
        PaceCase{"mega_as_the_query_arrives", AvrBoardModel::kMega, Moment::kAsTheQueryArrives},
        PaceCase{"mega_once_answered", AvrBoardModel::kMega, Moment::kOnceAnswered},
        PaceCase{"uno_with_the_text", AvrBoardModel::kUno, Moment::kWithTheText},
        PaceCase{"nano_with_the_text", AvrBoardModel::kNano, Moment::kWithTheText},
        PaceCase{"nano_as_the_query_arrives", AvrBoardModel::kNano, Moment::kAsTheQueryArrives}),
    [](const ::testing::TestParamInfo<PaceCase>& c) { return std::string(c.param.mLabel); });

}  // namespace
