// What waits for the board's capability answer, against the real images:
// no mode or value for a pin the board does not list (StandardFirmata 2.3
// and 2.4 write past their pin tables and break other pins until a power
// cycle), PULLUP sent as INPUT and a 1 where the board lacks the mode, and
// no write lost while the board, busy with its capability answer, reads
// nothing.
//
// The tests that could break a board boot one of their own, so that a
// failure leaves the shared boards whole.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "avr_fixture.h"
#include "firmata/protocol.h"

using orvsim::Actor;
using pwavr::AvrBoard;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;
using pwavr::PinWaveform;
using pwavr::SimTime;

namespace {

class ListedPins : public AvrPluginTest {
 protected:
  // A board of this model, booted for this test alone, on host port 1.
  AvrBoard* OwnBoard(AvrBoardModel model) {
    std::string error;
    mOwnBoard = AvrBoard::Create(model, &error);
    if (!mOwnBoard) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    AvrBoard* board = mOwnBoard.get();
    if (!board->RunUntil(
            [board] {
              return !SysexMessages(board->FromBoard(), 0, firmata::kReportFirmware).empty();
            },
            4 * kSimSecond)) {
      ADD_FAILURE() << "no start-up firmware report";
      return nullptr;
    }
    board->ClearWireRecord();
    mBoard = board;
    host().AttachEndpoint(1, board);
    mBoardPort = 1;
    board->AttachToHost(&host(), 1);
    return board;
  }

  // The mean high pulse of `pin` over the next `window`, after `settle`.
  double PulseUs(int pin, SimTime settle = 60 * kSimMillisecond,
                 SimTime window = 100 * kSimMillisecond) {
    mBoard->RunFor(settle);
    const SimTime from = mBoard->Now();
    mBoard->RunFor(window);
    return mBoard->MeasurePin(pin, from, mBoard->Now()).mHighPulseUs;
  }
  double Duty(int pin) { return MeasureDuty(pin, 30 * kSimMillisecond); }
  bool RunUntilOutput(Actor* actor, int32_t output, int64_t value) {
    return mBoard->RunUntil([&] { return actor->OutputInteger(output) == value; },
                            300 * kSimMillisecond);
  }

  std::unique_ptr<AvrBoard> mOwnBoard;
};

// The servo library's pulse for an angle: 544 us at 0 to 2400 us at 180.
double ServoPulseUs(int degrees) {
  return 544.0 + (2400.0 - 544.0) * degrees / 180.0;
}

struct AbsentPinCase {
  const char* mLabel;
  AvrBoardModel mModel;
  const char* mText;
  uint8_t mAbsentPin;
  // Drives the board's other pins through the actor and checks they work.
  void (*mCheck)(ListedPins& t, Actor* actor);
};

class AbsentPins : public ListedPins, public ::testing::WithParamInterface<AbsentPinCase> {
 public:
  // Public for the cases' checks.
  using ListedPins::DriveInput;
  using ListedPins::Duty;
  using ListedPins::PulseUs;
  using ListedPins::RunUntilOutput;
};

const AbsentPinCase kAbsentPinCases[] = {
    // A Nano's A6 on an Uno; pin 2's reports stopped for good.
    {"uno_a6", AvrBoardModel::kUno,
     "PIN 2 \"button\" DIGITAL INPUT 0 1 0\n"
     "PIN 20 \"a6\" ANALOG INPUT 0 1023 0\n",
     20,
     [](ListedPins& t, Actor* actor) {
       auto& s = static_cast<AbsentPins&>(t);
       s.DriveInput(2, true);
       EXPECT_TRUE(s.RunUntilOutput(actor, 4, 1)) << "the button is not reported";
       s.DriveInput(2, false);
       EXPECT_TRUE(s.RunUntilOutput(actor, 4, 0)) << "the button is not reported";
     }},
    // A Mega's A8 on a Nano; the dimmer on 5 went dark, the servo on 6 stuck.
    {"nano_a8", AvrBoardModel::kNano,
     "PIN 62 \"a8\" ANALOG INPUT 0 1023 0\n"
     "PIN 5 \"dimmer\" PWM OUTPUT 0 255 0\n"
     "PIN 6 \"arm\" SERVO OUTPUT 0 180 90\n",
     62,
     [](ListedPins& t, Actor* actor) {
       auto& s = static_cast<AbsentPins&>(t);
       actor->SetInput(9, 128);
       EXPECT_NEAR(s.Duty(5), 0.5, 0.02) << "the dimmer";
       actor->SetInput(10, 30);
       EXPECT_NEAR(s.PulseUs(6), ServoPulseUs(30), 50.0) << "the servo";
     }},
    // A typo for pin 10 on a Mega; the servo on 6 stuck at its middle.
    {"mega_typo", AvrBoardModel::kMega,
     "PIN 6 \"arm\" SERVO OUTPUT 0 180 90\n"
     "PIN 110 \"lamp\" DIGITAL OUTPUT 0 1 0\n",
     110,
     [](ListedPins& t, Actor* actor) {
       auto& s = static_cast<AbsentPins&>(t);
       actor->SetInput(9, 30);
       EXPECT_NEAR(s.PulseUs(6), ServoPulseUs(30), 50.0) << "the servo";
       actor->SetInput(10, 1);  // the lamp that is not there
       actor->SetInput(9, 150);
       EXPECT_NEAR(s.PulseUs(6), ServoPulseUs(150), 50.0) << "the servo";
     }},
};

// The text applied while connected, and the same text restored with a
// document, whose modes go out at the board's first firmware report, before
// it has listed its pins. Either way the line keeps its property, the
// board never hears of the pin, and its other pins work.
TEST_P(AbsentPins, NeverReachTheBoard) {
  const AbsentPinCase& c = GetParam();
  for (const bool restored : {false, true}) {
    SCOPED_TRACE(restored ? "restored with a document" : "applied while connected");
    ASSERT_NE(OwnBoard(c.mModel), nullptr);
    Actor* actor = NewActor();
    ASSERT_NE(actor, nullptr);
    actor->Activate(true);
    if (restored) actor->SetPrivateData(c.mText);
    ASSERT_TRUE(Connect(actor));
    if (!restored) actor->SetPrivateData(c.mText);
    mBoard->RunFor(50 * kSimMillisecond);
    size_t lines = 0;
    for (const char* at = c.mText; (at = strstr(at, "PIN ")) != nullptr; ++at) ++lines;
    EXPECT_EQ(actor->Inputs().size() + actor->Outputs().size(), 8u + 3u + lines)
        << "a line without its property";
    c.mCheck(*this, actor);
    EXPECT_FALSE(WireContains(mBoard->ToBoard(), 0, {firmata::kSetPinMode, c.mAbsentPin}))
        << "a mode went to pin " << int(c.mAbsentPin);
    EXPECT_EQ(mBoard->Crashed(), false);
    actor->Activate(false);
    host().DetachEndpoint(1);
    mBoard->AttachToHost(nullptr, 0);
    mBoard = nullptr;
    mBoardPort = 0;
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, AbsentPins, ::testing::ValuesIn(kAbsentPinCases),
                         [](const ::testing::TestParamInfo<AbsentPinCase>& c) {
                           return std::string(c.param.mLabel);
                         });

class PullupWithoutTheMode : public AvrPluginTest,
                             public ::testing::WithParamInterface<AvrBoardModel> {};

// None of the images lists PULLUP: the pin becomes an INPUT whose port
// message carries 1, the board's own state answer says INPUT with the
// pull-up on, and a button to ground is read. Sent as mode 11 the pin kept
// driving as an OUTPUT, and the property never followed the button.
TEST_P(PullupWithoutTheMode, IsAnInputWithItsPullupOn) {
  ASSERT_NE(AttachBoard(GetParam()), nullptr);
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  const size_t to = mBoard->ToBoard().size();
  actor->SetPrivateData(
      "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 0\n"
      "PIN 12 \"button\" PULLUP INPUT 0 1 0\n");
  actor->SetInput(9, 1);  // a lamp on the same port keeps the pull-up's 1
  mBoard->RunFor(30 * kSimMillisecond);
  EXPECT_FALSE(WireContains(mBoard->ToBoard(), to, {firmata::kSetPinMode, 12, 0x0B}));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), to, {firmata::kSetPinMode, 12, 0x00}));
  EXPECT_TRUE(WireContains(mBoard->ToBoard(), to, {0x91, 0x30, 0x00})) << "lamp and pull-up";
  EXPECT_EQ(mBoard->DigitalLevel(13), 1);

  // The board's own view of the pin.
  const size_t from = mBoard->FromBoard().size();
  mBoard->Send({firmata::kStartSysex, firmata::kPinStateQuery, 12, firmata::kEndSysex});
  ASSERT_TRUE(mBoard->RunUntil(
      [&] { return !SysexMessages(mBoard->FromBoard(), from, firmata::kPinStateResponse).empty(); },
      100 * kSimMillisecond));
  const Bytes answer = SysexMessages(mBoard->FromBoard(), from, firmata::kPinStateResponse)[0];
  ASSERT_GE(answer.size(), 6u);
  EXPECT_EQ(answer[3], kFirmataModeInput) << "the pin's mode on the board";
  EXPECT_EQ(answer[4], 1) << "its pull-up";

  DriveInput(12, false);  // the button pressed: the pin to ground
  EXPECT_TRUE(mBoard->RunUntil([&] { return actor->OutputInteger(4) == 0; }, 300 * kSimMillisecond))
      << "pressed";
  DriveInput(12, true);
  EXPECT_TRUE(mBoard->RunUntil([&] { return actor->OutputInteger(4) == 1; }, 300 * kSimMillisecond))
      << "released";
  DriveInput(12, false);
  EXPECT_TRUE(mBoard->RunUntil([&] { return actor->OutputInteger(4) == 0; }, 300 * kSimMillisecond))
      << "pressed again";
  EXPECT_EQ(mBoard->DigitalLevel(13), 1) << "the lamp stays lit";
}

INSTANTIATE_TEST_SUITE_P(Boards, PullupWithoutTheMode,
                         ::testing::Values(AvrBoardModel::kUno, AvrBoardModel::kNano,
                                           AvrBoardModel::kMega),
                         [](const ::testing::TestParamInfo<AvrBoardModel>& c) {
                           return std::string(pwavr::AvrBoardModelName(c.param));
                         });

class WritesAroundTheExchange : public AvrPluginTest,
                                public ::testing::WithParamInterface<AvrBoardModel> {};

// A lamp switched on at any moment of a new connection's exchange lands:
// from before the firmware report, through the board query burst, while the
// board writes its capability answer (reading nothing, with the burst's 64
// bytes filling its 63-byte ring), to after the state answers.
TEST_P(WritesAroundTheExchange, ALampWriteAtAnyMomentLands) {
  ASSERT_NE(AttachBoard(GetParam()), nullptr);
  const SimTime step =
      GetParam() == AvrBoardModel::kMega ? 15 * kSimMillisecond : 5 * kSimMillisecond;
  const SimTime span =
      GetParam() == AvrBoardModel::kMega ? 180 * kSimMillisecond : 70 * kSimMillisecond;
  const Bytes burstStart = {0xF0, 0x69, 0xF7, 0xF0, 0x6B, 0xF7};
  // Moment -1: as soon as the port is set, before the firmware report.
  for (int moment = -1; static_cast<SimTime>(moment) * step <= span || moment < 0; ++moment) {
    const SimTime delay = moment < 0 ? 0 : static_cast<SimTime>(moment) * step;
    SCOPED_TRACE(moment < 0 ? std::string("lamp written before the firmware report")
                            : "lamp written " + std::to_string(delay / kSimMillisecond) +
                                  " ms after the burst");
    Actor* actor = NewActor();
    ASSERT_NE(actor, nullptr);
    actor->Activate(true);
    actor->SetPrivateData("PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 0\n");
    const size_t to = mBoard->ToBoard().size();
    actor->SetInput(1, 1);
    if (moment >= 0) {
      ASSERT_TRUE(mBoard->RunUntil([&] { return WireContains(mBoard->ToBoard(), to, burstStart); },
                                   2 * kSimSecond));
      mBoard->RunFor(delay);
    }
    actor->SetInput(9, 1);
    EXPECT_TRUE(
        mBoard->RunUntil([&] { return mBoard->DigitalLevel(13) == 1; }, 500 * kSimMillisecond))
        << "the lamp stays dark";
    actor->SetInput(9, 0);
    EXPECT_TRUE(
        mBoard->RunUntil([&] { return mBoard->DigitalLevel(13) == 0; }, 500 * kSimMillisecond));
    actor->Activate(false);
    mBoard->RunFor(20 * kSimMillisecond);
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, WritesAroundTheExchange,
                         ::testing::Values(AvrBoardModel::kUno, AvrBoardModel::kNano,
                                           AvrBoardModel::kMega),
                         [](const ::testing::TestParamInfo<AvrBoardModel>& c) {
                           return std::string(pwavr::AvrBoardModelName(c.param));
                         });

}  // namespace
