// The scripted board stands in for the real firmware in the fast suites; its
// profiles must answer byte for byte what the real images answer.
#include <gtest/gtest.h>
#include <stdio.h>

#include <ostream>
#include <string>

#include "avr_fixture.h"
#include "boards/scripted/scripted_board.h"
#include "firmata/protocol.h"

using orvsim::BoardProfile;
using orvsim::ScriptedBoard;
using pwavr::AvrBoard;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::WireByte;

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
  ASSERT_TRUE(real->RunUntil(
      [&] { return !SysexMessages(real->FromBoard(), 0, firmata::kAnalogMappingResponse).empty(); },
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

// What a write does to an input's pull-up flag, what a state answer carries
// for each kind of pin, and when a port is reported: the actor's agreement
// with the board rests on these, so the scripted board must do as the image.
TEST(ScriptedUno, PinStatesWritesAndPortReportsAsTheRealImage) {
  AvrBoard* real = SharedBoard(AvrBoardModel::kUno);
  ASSERT_NE(real, nullptr);
  ScriptedBoard scripted(orvsim::UnoProfile());
  const std::vector<Bytes> steps = {
      {0xF4, 0x02, 0x00, 0xF0, 0x6D, 0x02, 0xF7},  // INPUT: state 0
      {0x90, 0x04, 0x00, 0xF0, 0x6D, 0x02, 0xF7},  // a 1 for it: pull-up on, state 1
      {0x90, 0x00, 0x00, 0xF0, 0x6D, 0x02, 0xF7},  // a 0 for it
      {0xF4, 0x02, 0x00, 0xF0, 0x6D, 0x02, 0xF7},  // INPUT again: state 0
      {0xF4, 0x0D, 0x01, 0x91, 0x20, 0x00, 0xF0, 0x6D, 0x0D, 0xF7},  // OUTPUT driven 1
      {0xF4, 0x03, 0x03, 0xE3, 0x40, 0x00, 0xF0, 0x6D, 0x03, 0xF7},  // PWM at 64
      {0xF0, 0x6D, 0x0E, 0xF7, 0xF0, 0x6D, 0x00, 0xF7},  // ANALOG after reset; serial pin
      {0xD0, 0x01},                                      // port 0 reported at once
      {0xF4, 0x02, 0x00},                                // a mode set reports nothing
      {0xD0, 0x00, 0xF4, 0x0E, 0x01},                    // quiet again: A0 to OUTPUT
  };
  std::vector<Bytes> realAnswers, scriptedAnswers;
  for (const Bytes& step : steps) {
    const size_t mark = real->FromBoard().size();
    real->Send(step);
    real->RunFor(30 * kSimMillisecond);
    scripted.OnBytesFromHost(step.data(), step.size());
    const std::vector<WireByte> out = AsWire(scripted.TakeOutput());
    for (const Bytes& m : SysexMessages(real->FromBoard(), mark, firmata::kPinStateResponse))
      realAnswers.push_back(m);
    for (const Bytes& m : SysexMessages(out, 0, firmata::kPinStateResponse))
      scriptedAnswers.push_back(m);
    // Digital messages; the image's analog reports come with time, not steps.
    const auto& wire = real->FromBoard();
    for (size_t i = mark; i + 2 < wire.size(); ++i)
      if ((wire[i].mByte & firmata::kCommandTypeMask) == firmata::kDigitalMessage)
        realAnswers.push_back({wire[i].mByte, wire[i + 1].mByte, wire[i + 2].mByte});
    for (size_t i = 0; i + 2 < out.size(); ++i)
      if ((out[i].mByte & firmata::kCommandTypeMask) == firmata::kDigitalMessage)
        scriptedAnswers.push_back({out[i].mByte, out[i + 1].mByte, out[i + 2].mByte});
  }
  EXPECT_EQ(Hex(scriptedAnswers), Hex(realAnswers));
}

}  // namespace
