// The connection's own start-up exchange against the real images: every
// present pin's state is asked for and answered, in ascending order, and the
// queries are paced so the firmware's small receive buffer never overflows,
// also on the Mega while sixteen analog channels fill its output.
#include <gtest/gtest.h>
#include <stdio.h>

#include <ostream>
#include <string>
#include <vector>

#include "avr_fixture.h"
#include "firmata/constants.h"

using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::SimTime;
using pwavr::WireByte;

namespace {

constexpr size_t kWindow = static_cast<size_t>(firmata::kPinStateQueryWindow);

struct ModelRow {
  const char* mLabel;
  AvrBoardModel mModel;
  size_t mPresentPins;
};

void PrintTo(const ModelRow& row, std::ostream* os) {
  *os << row.mLabel;
}

class ConnectionExchange : public AvrPluginTest, public ::testing::WithParamInterface<ModelRow> {};

TEST_P(ConnectionExchange, EveryPresentPinIsAskedOnceAndAnswered) {
  const ModelRow& row = GetParam();
  pwavr::AvrBoard* board = AttachBoard(row.mModel);
  ASSERT_NE(board, nullptr);
  orvsim::Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->Activate(true);
  const size_t fromMark = board->FromBoard().size();
  const size_t toMark = board->ToBoard().size();
  const SimTime start = board->Now();
  ASSERT_TRUE(Connect(actor));
  const SimTime took = board->Now() - start;

  const auto caps = SysexMessages(board->FromBoard(), fromMark, firmata::kCapabilityResponse);
  ASSERT_EQ(caps.size(), 1u);
  const PinCapabilities decoded = DecodeCapabilities(caps[0]);
  std::vector<int> present;
  for (int pin = 0; pin < static_cast<int>(decoded.mPins.size()); ++pin)
    if (decoded.Present(pin)) present.push_back(pin);
  ASSERT_EQ(present.size(), row.mPresentPins);

  // Settle, so that a query sent late would show.
  board->RunFor(100 * kSimMillisecond);
  const std::vector<TimedSysex> queries =
      TimedSysexMessages(board->ToBoard(), toMark, firmata::kPinStateQuery);
  const std::vector<TimedSysex> answers =
      TimedSysexMessages(board->FromBoard(), fromMark, firmata::kPinStateResponse);
  ASSERT_EQ(queries.size(), present.size());
  ASSERT_EQ(answers.size(), present.size());
  for (size_t i = 0; i < present.size(); ++i) {
    const uint8_t pin = static_cast<uint8_t>(present[i]);
    EXPECT_EQ(queries[i].mBytes, (Bytes{0xF0, 0x6D, pin, 0xF7})) << "query " << i;
    ASSERT_GE(answers[i].mBytes.size(), 6u) << "answer " << i;
    EXPECT_EQ(answers[i].mBytes[2], pin) << "answer " << i;
  }
  // A query beyond the window reaches the board only after the answer that
  // made room for it has left the board.
  for (size_t i = kWindow; i < queries.size(); ++i) {
    EXPECT_GT(queries[i].mEnd, answers[i - kWindow].mEnd) << "query " << i << " came too early";
  }
  EXPECT_EQ(actor->OutputText(2), "connected");
  printf(
      "[ measure  ] %s: the connection's exchange, %zu of %zu pin states answered, took %.1f ms "
      "simulated\n",
      row.mLabel, answers.size(), present.size(),
      static_cast<double>(took) / static_cast<double>(kSimMillisecond));
}

INSTANTIATE_TEST_SUITE_P(Boards, ConnectionExchange,
                         ::testing::Values(ModelRow{"uno", AvrBoardModel::kUno, 18},
                                           ModelRow{"nano", AvrBoardModel::kNano, 20},
                                           ModelRow{"mega", AvrBoardModel::kMega, 68}),
                         [](const ::testing::TestParamInfo<ModelRow>& c) {
                           return std::string(c.param.mLabel);
                         });

}  // namespace
