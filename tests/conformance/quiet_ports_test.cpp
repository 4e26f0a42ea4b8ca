// StandardFirmata before 2.4 (the Nano and Mega images) sends a port only when
// its input pins' levels differ from what it last sent, 0 after a reset: a
// pin that becomes an input while low is never reported. The actor asks the
// pin's state twice and takes the silence for 0. The Uno image (2.4) reports
// a port once its reporting is switched on and is asked nothing more.
#include <gtest/gtest.h>

#include "avr_fixture.h"
#include "boards/scripted/scripted_board.h"

using orvsim::Actor;
using orvsim::AvrBoard;
using orvsim::AvrBoardModel;
using orvsim::kSimMillisecond;
using orvsim::kSimSecond;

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
                           return std::string(orvsim::AvrBoardModelName(c.param));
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
  for (const orvsim::WireByte& b : board->FromBoard()) image.push_back(b.mByte);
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

INSTANTIATE_TEST_SUITE_P(Boards, SwitchAnswer,
                         ::testing::Values(AvrBoardModel::kUno, AvrBoardModel::kNano,
                                           AvrBoardModel::kMega),
                         [](const ::testing::TestParamInfo<AvrBoardModel>& c) {
                           return std::string(orvsim::AvrBoardModelName(c.param));
                         });

}  // namespace
