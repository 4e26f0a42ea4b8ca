// StandardFirmata before 2.4 (the Nano and Mega images) sends a port only when
// its input pins' levels differ from what it last sent, 0 after a reset: a
// pin that becomes an input while low is never reported. The actor asks the
// pin's state twice and takes the silence for 0. The Uno image (2.4) reports
// a port once its reporting is switched on and is asked nothing more.
#include <gtest/gtest.h>

#include "avr_fixture.h"
#include "boards/scripted/scripted_board.h"

using orvsim::Actor;
using pwavr::AvrBoard;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;

namespace {

// Pin 9 (port 1) stays low; pin 4 (port 0) is held high. Both start at the
// other value, so that only a reading can change what they show.
const char kInputs[] =
    "PIN 9 \"low\" DIGITAL INPUT 0 1 1\n"
    "PIN 4 \"high\" DIGITAL INPUT 0 1 0\n";

class QuietPorts : public AvrPluginTest, public ::testing::WithParamInterface<AvrBoardModel> {};

TEST_P(QuietPorts, InputsAtRestShowTheirLevels) {
  ASSERT_NE(AttachBoard(GetParam()), nullptr);
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  const size_t mark = mBoard->ToBoard().size();
  actor->SetPrivateData(kInputs);
  mBoard->RunFor(30 * kSimMillisecond);  // the modes reach the board
  DriveInput(4, true);
  DriveInput(9, false);
  EXPECT_TRUE(mBoard->RunUntil([&] { return actor->OutputInteger(5) == 1; }, 300 * kSimMillisecond))
      << "the high input";
  EXPECT_TRUE(mBoard->RunUntil([&] { return actor->OutputInteger(4) == 0; }, 300 * kSimMillisecond))
      << "the low input kept its starting value";
  mBoard->RunFor(50 * kSimMillisecond);
  const bool asked = WireContains(mBoard->ToBoard(), mark, {0xF0, 0x6D});
  EXPECT_EQ(asked, GetParam() != AvrBoardModel::kUno)
      << "a 2.4 board gets no state queries beyond the modes";
  // Readings go on as before.
  DriveInput(9, true);
  EXPECT_TRUE(
      mBoard->RunUntil([&] { return actor->OutputInteger(4) == 1; }, 300 * kSimMillisecond));
  DriveInput(9, false);
  DriveInput(4, false);
}

INSTANTIATE_TEST_SUITE_P(Boards, QuietPorts,
                         ::testing::Values(AvrBoardModel::kUno, AvrBoardModel::kNano,
                                           AvrBoardModel::kMega),
                         [](const ::testing::TestParamInfo<AvrBoardModel>& c) {
                           return std::string(pwavr::AvrBoardModelName(c.param));
                         });

// The 2.3 images: the cases where a port's silence is no news unless the
// check runs again.
class QuietPortsAgain : public AvrPluginTest,
                        public ::testing::WithParamInterface<AvrBoardModel> {};

// A pin that leaves INPUT and comes back (an edit and its undo, a line that
// turns analog and digital again) is low and silent: it must read 0, not
// the line's starting value or the last analog reading.
TEST_P(QuietPortsAgain, InputBackFromAnotherModeShowsItsLevel) {
  struct Row {
    const char* mLabel;
    const char* mInput;  // the line as an input, starting at 1
    const char* mOther;  // the same pin in another mode
    int mChannel;        // analog channel to feed, -1 for none
  };
  // A0: pin 14 on the Nano, 54 on the Mega.
  const bool mega = GetParam() == AvrBoardModel::kMega;
  const Row rows[] = {
      {"input, output, input", "PIN 9 \"x\" DIGITAL INPUT 0 1 1\n",
       "PIN 9 \"x\" DIGITAL OUTPUT 0 1 0\n", -1},
      {"digital, analog, digital",
       mega ? "PIN 54 \"x\" DIGITAL INPUT 0 1 1\n" : "PIN 14 \"x\" DIGITAL INPUT 0 1 1\n",
       mega ? "PIN 54 \"x\" ANALOG INPUT 0 1023 0\n" : "PIN 14 \"x\" ANALOG INPUT 0 1023 0\n", 0},
  };
  ASSERT_NE(AttachBoard(GetParam()), nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mLabel);
    Actor* actor = ConnectActor();
    ASSERT_NE(actor, nullptr);
    actor->SetPrivateData(row.mInput);
    ASSERT_EQ(actor->Outputs().size(), 4u) << "the line is applied";
    ASSERT_TRUE(
        mBoard->RunUntil([&] { return actor->OutputInteger(4) == 0; }, 300 * kSimMillisecond))
        << "the first time";
    if (row.mChannel >= 0) {
      // About 12 of 1023, and a digital 0.
      mBoard->SetAnalogInput(row.mChannel, 60);
      actor->SetPrivateData(row.mOther);
      ASSERT_TRUE(
          mBoard->RunUntil([&] { return actor->OutputInteger(4) > 0; }, 300 * kSimMillisecond))
          << "an analog reading";
    } else {
      actor->SetPrivateData(row.mOther);
      // An output's line has no output property: the input's comes back new.
      mBoard->RunFor(30 * kSimMillisecond);
    }
    actor->SetPrivateData(row.mInput);
    EXPECT_TRUE(
        mBoard->RunUntil([&] { return actor->OutputInteger(4) == 0; }, 300 * kSimMillisecond))
        << "still shows " << actor->OutputInteger(4);

    actor->Activate(false);
    mBoard->SetAnalogInput(0, 0);
  }
}

// A connection to a board another connection set up: the input changed while
// nobody listened (the actor inactive, or on another port), and the board,
// which already sent that change, stays silent. The new connection learns the
// level within its first exchange, and no input is ever driven.
TEST_P(QuietPortsAgain, NewConnectionLearnsInputsChangedWhileNobodyListened) {
  struct Row {
    const char* mLabel;
    bool mViaOtherPort;  // else deactivated and activated again
    bool mBefore;        // level while the first connection listened
  };
  const Row rows[] = {
      {"released while inactive", false, true},
      {"pressed while inactive", false, false},
      {"released while on another port", true, true},
      {"pressed while on another port", true, false},
  };
  const char kSwitch[] =
      "PIN 4 \"switch\" DIGITAL INPUT 0 1 0\n"
      "PIN 12 \"other\" DIGITAL INPUT 0 1 0\n";
  ASSERT_NE(AttachBoard(GetParam()), nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mLabel);
    DriveInput(4, row.mBefore);
    DriveInput(12, true);
    Actor* actor = NewActor();
    ASSERT_NE(actor, nullptr);
    actor->Activate(true);
    actor->SetPrivateData(kSwitch);
    ASSERT_TRUE(Connect(actor));
    ASSERT_TRUE(mBoard->RunUntil(
        [&] {
          return actor->OutputInteger(4) == (row.mBefore ? 1 : 0) && actor->OutputInteger(5) == 1;
        },
        300 * kSimMillisecond));
    mBoard->ClearPinEdges();

    if (row.mViaOtherPort) {
      actor->SetInput(1, 2);
    } else {
      actor->Activate(false);
    }
    DriveInput(4, !row.mBefore);
    mBoard->RunFor(50 * kSimMillisecond);  // the board sends the change to nobody
    ASSERT_EQ(actor->OutputInteger(4), row.mBefore ? 1 : 0);
    if (!row.mViaOtherPort) actor->Activate(true);
    const size_t mark = mBoard->ToBoard().size();
    ASSERT_TRUE(Connect(actor));
    EXPECT_TRUE(mBoard->RunUntil([&] { return actor->OutputInteger(4) == (row.mBefore ? 0 : 1); },
                                 300 * kSimMillisecond))
        << "still shows " << actor->OutputInteger(4);
    mBoard->RunFor(50 * kSimMillisecond);
    EXPECT_EQ(actor->OutputInteger(4), row.mBefore ? 0 : 1) << "no blip after";
    EXPECT_EQ(actor->OutputInteger(5), 1) << "the input that did not change";
    for (int pin : {4, 12}) {
      EXPECT_FALSE(mBoard->FirmwareDroveDrivenPin(pin)) << "pin " << pin << " was driven";
      // The test's own edge on pin 4, none on pin 12.
      EXPECT_EQ(mBoard->PinEdges(pin).size(), pin == 4 ? 1u : 0u) << "pin " << pin << " moved";
    }
    EXPECT_FALSE(WireContains(mBoard->ToBoard(), mark, {0xFF})) << "no reset";
    actor->Activate(false);
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, QuietPortsAgain,
                         ::testing::Values(AvrBoardModel::kNano, AvrBoardModel::kMega),
                         [](const ::testing::TestParamInfo<AvrBoardModel>& c) {
                           return std::string(pwavr::AvrBoardModelName(c.param));
                         });

// The scripted board's profiles answer a reporting switch as the images do:
// the port at once from 2.4 on, nothing before.
class SwitchAnswer : public AvrPluginTest, public ::testing::WithParamInterface<AvrBoardModel> {};

TEST_P(SwitchAnswer, ScriptedBoardAgreesWithTheImage) {
  AvrBoard* board = SharedBoard(GetParam());
  ASSERT_NE(board, nullptr);
  const Bytes ask = {0xF4, 0x02, 0x00, 0xD0, 0x01};  // pin 2 input, port 0 reported
  board->Send(ask);
  board->RunFor(50 * kSimMillisecond);
  Bytes image;
  for (const pwavr::WireByte& b : board->FromBoard()) image.push_back(b.mByte);
  board->Send({0xD0, 0x00});
  board->RunFor(10 * kSimMillisecond);

  const orvsim::BoardProfile& profile = GetParam() == AvrBoardModel::kUno ? orvsim::UnoProfile()
                                        : GetParam() == AvrBoardModel::kNano
                                            ? orvsim::NanoProfile()
                                            : orvsim::MegaProfile();
  orvsim::ScriptedBoard scripted(profile);
  scripted.OnBytesFromHost(ask.data(), ask.size());
  EXPECT_EQ(scripted.TakeOutput(), image);
  EXPECT_EQ(image.empty(), GetParam() != AvrBoardModel::kUno);
}

// The quiet-ports detour, as the actor relies on it: an unknown mode takes a
// high input out of its port's inputs (the port goes out with 0 for it) and
// leaves it an input; INPUT again has the port sent with the level.
TEST_P(SwitchAnswer, ScriptedBoardTakesAnUnknownModeAsTheImage) {
  AvrBoard* board = SharedBoard(GetParam());
  ASSERT_NE(board, nullptr);
  const orvsim::BoardProfile& profile = GetParam() == AvrBoardModel::kUno ? orvsim::UnoProfile()
                                        : GetParam() == AvrBoardModel::kNano
                                            ? orvsim::NanoProfile()
                                            : orvsim::MegaProfile();
  orvsim::ScriptedBoard scripted(profile);
  board->DriveDigitalInput(2, true);
  scripted.SetDigitalInput(2, true);
  const std::vector<Bytes> steps = {
      {0xF4, 0x02, 0x00, 0xD0, 0x01},  // input, reported
      {0xF4, 0x02, 0x0B},              // "Unknown pin mode", and the port without it
      {0xF0, 0x6D, 0x02, 0xF7},        // still an input
      {0xF4, 0x02, 0x00},              // the port with its level
  };
  for (const Bytes& step : steps) {
    const size_t mark = board->FromBoard().size();
    board->Send(step);
    board->RunFor(30 * kSimMillisecond);
    Bytes image;
    for (size_t i = mark; i < board->FromBoard().size(); ++i)
      image.push_back(board->FromBoard()[i].mByte);
    scripted.OnBytesFromHost(step.data(), step.size());
    EXPECT_EQ(scripted.TakeOutput(), image) << "after " << step.size() << "-byte step";
    EXPECT_FALSE(board->FirmwareDroveDrivenPin(2));
  }
  board->Send({0xD0, 0x00});
  board->RunFor(10 * kSimMillisecond);
  board->DriveDigitalInput(2, false);
}

INSTANTIATE_TEST_SUITE_P(Boards, SwitchAnswer,
                         ::testing::Values(AvrBoardModel::kUno, AvrBoardModel::kNano,
                                           AvrBoardModel::kMega),
                         [](const ::testing::TestParamInfo<AvrBoardModel>& c) {
                           return std::string(pwavr::AvrBoardModelName(c.param));
                         });

}  // namespace
