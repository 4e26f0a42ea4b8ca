// The scripted board stands in for the real firmware in the fast suites; its
// profiles must answer byte for byte what the real images answer.
#include <gtest/gtest.h>
#include <stdio.h>

#include <ostream>
#include <string>

#include "avr_fixture.h"
#include "sim/board/scripted/scripted_board.h"

using orvsim::AvrBoard;
using orvsim::AvrBoardModel;
using orvsim::BoardProfile;
using orvsim::kSimMillisecond;
using orvsim::ScriptedBoard;
using orvsim::WireByte;

namespace {

struct ProfileRow {
  const char* mLabel;
  AvrBoardModel mModel;
  const BoardProfile& (*mProfile)();
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const ProfileRow& row, std::ostream* os) {
  *os << row.mLabel;
}

std::vector<WireByte> AsWire(const Bytes& bytes) {
  std::vector<WireByte> wire;
  for (uint8_t b : bytes) wire.push_back(WireByte{0, b});
  return wire;
}

std::string Hex(const std::vector<Bytes>& messages) {
  std::string text;
  char buffer[4];
  for (const Bytes& m : messages) {
    for (uint8_t b : m) {
      snprintf(buffer, sizeof buffer, "%02X ", b);
      text += buffer;
    }
    text += "| ";
  }
  return text;
}

class ScriptedProfiles : public ::testing::TestWithParam<ProfileRow> {};

TEST_P(ScriptedProfiles, AnswerAsTheRealImageDoes) {
  const ProfileRow& row = GetParam();
  AvrBoard* real = SharedBoard(row.mModel);
  ASSERT_NE(real, nullptr);
  const Bytes queries = {0xF0, 0x79, 0xF7, 0xF0, 0x6B, 0xF7, 0xF0, 0x69, 0xF7};
  real->Send(queries);
  ASSERT_TRUE(real->RunUntil([&] { return !SysexMessages(real->FromBoard(), 0, 0x6A).empty(); },
                             500 * kSimMillisecond));

  ScriptedBoard scripted(row.mProfile());
  scripted.Reset(true);
  const Bytes startup = scripted.TakeOutput();
  scripted.OnBytesFromHost(queries.data(), queries.size());
  const std::vector<WireByte> answers = AsWire(scripted.TakeOutput());

  EXPECT_EQ(Hex({startup}), Hex({StartupBytes(row.mModel)})) << "start-up announcement";
  for (uint8_t command : {uint8_t{0x79}, uint8_t{0x6C}, uint8_t{0x6A}}) {
    EXPECT_EQ(Hex(SysexMessages(answers, 0, command)),
              Hex(SysexMessages(real->FromBoard(), 0, command)))
        << "sysex " << std::hex << int{command};
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, ScriptedProfiles,
    ::testing::Values(ProfileRow{"uno", AvrBoardModel::kUno, orvsim::UnoProfile},
                      ProfileRow{"nano", AvrBoardModel::kNano, orvsim::NanoProfile},
                      ProfileRow{"mega", AvrBoardModel::kMega, orvsim::MegaProfile}),
    [](const ::testing::TestParamInfo<ProfileRow>& r) { return std::string(r.param.mLabel); });

}  // namespace
