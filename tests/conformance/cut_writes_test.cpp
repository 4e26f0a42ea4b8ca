// Writes the host cuts short, against the real Uno image: a sysex left open
// on the board is closed before anything else goes out, a close that
// completes the cut message is that message's one sending, what follows a
// cut in the same call is not swallowed, every cut write of the connection
// is owed, and a gen spec whose board query burst was cut says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avr_fixture.h"
#include "firmata/protocol.h"

using orvsim::Actor;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;

namespace {

class CutWrites : public AvrPluginTest {
 protected:
  void SetUp() override {
    AvrPluginTest::SetUp();
    ASSERT_NE(AttachBoard(AvrBoardModel::kUno), nullptr);
  }

  // The bytes of the n-th SendSerialBytes call after `mark` calls (1 = the
  // first), empty when there was none.
  Bytes WriteAfter(size_t mark, size_t n) {
    const auto& log = host().SerialLog();
    return mark + n - 1 < log.size() ? log[mark + n - 1].mBytes : Bytes{};
  }

  // The board's full state answers (F0 6E pin mode state.. F7) for `pin`
  // from wire index `from` on.
  size_t StateAnswers(size_t from, uint8_t pin) {
    size_t count = 0;
    for (const Bytes& a : SysexMessages(mBoard->FromBoard(), from, firmata::kPinStateResponse))
      if (a.size() >= 6 && a[2] == pin) ++count;
    return count;
  }

  bool RunUntilOutput(Actor* actor, int32_t output, int64_t value,
                      pwavr::SimTime timeout = 200 * kSimMillisecond) {
    return mBoard->RunUntil([&] { return actor->OutputInteger(output) == value; }, timeout);
  }

  // The texts output 2 "status" was set to, in order.
  static std::vector<std::string> StatusTexts(const Actor* actor) {
    std::vector<std::string> texts;
    for (const orvsim::OutputChange& c : actor->OutputLog())
      if (c.mOutput == 2) texts.push_back(c.mText);
    return texts;
  }
};

// gen spec's firmware query cut after F0 79: the END_SYSEX that closes the
// open sysex completes the query on the board, so that close is the query's
// one sending. Sent again as well, it was answered twice, counted once, and
// the second answer was taken for a board restart, which sends the lamp's
// mode again.
TEST_F(CutWrites, FirmwareQueryCompletedByItsCloseIsAnsweredOnce) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData("PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 0\n");
  actor->SetInput(9, 1);
  ASSERT_TRUE(mBoard->RunUntil([&] { return mBoard->DigitalLevel(13) == 1; }, kSimSecond));

  const size_t writes = host().SerialLog().size();
  const size_t to = mBoard->ToBoard().size();
  const size_t from = mBoard->FromBoard().size();
  host().ShortWrite(1, 2);
  actor->Trigger(8);
  ASSERT_EQ(WriteAfter(writes, 1), (Bytes{0xF0, 0x79, 0xF7}));
  ASSERT_TRUE(RunUntilStatus(actor, "ready")) << "status \"" << actor->OutputText(2) << "\"";
  mBoard->RunFor(100 * kSimMillisecond);
  EXPECT_EQ(SysexMessages(mBoard->FromBoard(), from, firmata::kReportFirmware).size(), 1u)
      << "firmware reports";
  EXPECT_FALSE(WireContains(mBoard->ToBoard(), to, {0xF4, 13, 0x01})) << "set up again";
}

// Pin 2's state query cut after F0 6D 02, with the rest of the window's
// queries in the same call. Closed first, the cut query is answered once and
// the next query is read as itself. Behind the open sysex the next query was
// swallowed, and the cut one, sent again, brought a second answer the
// connection did not count.
TEST_F(CutWrites, PinStateQueryCompletedByItsCloseIsAnsweredOnce) {
  Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->Activate(true);
  actor->SetPrivateData(
      "PIN 2 \"button\" DIGITAL INPUT 0 1 0\n"
      "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 0\n");
  // The firmware query; at its report the board query burst; at the
  // capability answer the owed modes (2, then 13), the lamp's value and port
  // 0's reporting switch, after the input mode; then pin 2's state query.
  host().ShortWrite(7, 3);
  actor->SetInput(1, 1);
  ASSERT_TRUE(mBoard->RunUntil([&] { return StateAnswers(0, 2) >= 1; }, 3 * kSimSecond));
  ASSERT_EQ(WriteAfter(0, 7), (Bytes{0xF0, 0x6D, 0x02, 0xF7}));
  EXPECT_TRUE(RunUntilExchangeDone(0)) << "pin 3's query was swallowed";
  mBoard->RunFor(50 * kSimMillisecond);
  EXPECT_EQ(StateAnswers(0, 2), 1u);
  EXPECT_EQ(StateAnswers(0, 3), 1u);

  DriveInput(2, true);
  EXPECT_TRUE(RunUntilOutput(actor, 4, 1)) << "pin 2's reading was ignored";
}

// A text applied on a live connection: the modes, then the analog mapping
// query (cut after F0 69), then the reporting switch of the port that now
// holds a digital input, in one call. The switch must not travel inside the
// open sysex, where the board swallowed it while the host, having taken it
// whole, owed nothing: the button, low, kept showing its starting 1 until
// it moved.
TEST_F(CutWrites, WritesAfterACutInTheSameCallAreNotSwallowed) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData("PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 0\n");
  mBoard->RunFor(30 * kSimMillisecond);
  const size_t writes = host().SerialLog().size();
  const size_t from = mBoard->FromBoard().size();
  host().ShortWrite(3, 2);
  actor->SetPrivateData(
      "PIN 2 \"button\" DIGITAL INPUT 0 1 1\n"
      "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 0\n");
  ASSERT_EQ(WriteAfter(writes, 2), (Bytes{0xF4, 0x02, 0x00}));
  ASSERT_EQ(WriteAfter(writes, 3), (Bytes{0xF0, 0x69, 0xF7}));
  ASSERT_EQ(actor->OutputInteger(4), 1);
  EXPECT_TRUE(RunUntilOutput(actor, 4, 0)) << "the button shows its starting value";
  mBoard->RunFor(100 * kSimMillisecond);
  EXPECT_EQ(SysexMessages(mBoard->FromBoard(), from, firmata::kAnalogMappingResponse).size(), 1u)
      << "mapping answers";
}

// After a reset the reporting switches go out again; the host takes only the
// first (C0 01). The rest are owed and go out at the next chance (channel
// 0's first report), so pin 2 reports; not owed, they never went out and
// the button was dead for good.
TEST_F(CutWrites, ReportingSwitchesCutAfterARestartAreOwed) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData("PIN 2 \"button\" DIGITAL INPUT 0 1 0\n");
  mBoard->RunFor(30 * kSimMillisecond);

  const size_t writes = host().SerialLog().size();
  const size_t from = mBoard->FromBoard().size();
  host().ShortWrite(2, 2);  // pin 2's mode, then the switches
  mBoard->Reset();
  ASSERT_TRUE(mBoard->RunUntil(
      [&] { return !SysexMessages(mBoard->FromBoard(), from, firmata::kReportFirmware).empty(); },
      4 * kSimSecond));
  mBoard->RunFor(10 * kSimMillisecond);
  ASSERT_EQ(WriteAfter(writes, 1), (Bytes{0xF4, 0x02, 0x00}));
  ASSERT_EQ(WriteAfter(writes, 2).size(), 64u) << "the reporting switches";

  DriveInput(2, true);
  EXPECT_TRUE(RunUntilOutput(actor, 4, 1)) << "no digital readings after the reset";
}

// gen spec: the board query burst that the firmware report releases is cut
// before its capability query is whole. The status says so instead of
// staying "connected", and the owed burst, sent at the next chance, still
// ends in a generated text.
TEST_F(CutWrites, GenSpecWhoseBoardQueryBurstIsCutSaysSo) {
  Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  actor->SetInput(5, 1);
  actor->ClearOutputLog();
  const size_t writes = host().SerialLog().size();
  host().ShortWrite(2, 4);  // the firmware query, then the burst: F0 69 F7 F0 taken
  actor->Trigger(8);
  ASSERT_TRUE(RunUntilStatus(actor, "ready")) << "status \"" << actor->OutputText(2) << "\"";
  ASSERT_EQ(WriteAfter(writes, 2).size(), 70u) << "the board query burst";
  EXPECT_EQ(StatusTexts(actor), (std::vector<std::string>{"get board info", "connected",
                                                          "error: board query not sent", "ready"}));
  EXPECT_EQ(actor->Inputs().size(), 9u);
}

}  // namespace

// The board query burst cut at several points. Whatever the board has had
// whole (a query whose END_SYSEX the close supplies included) is not sent
// again: each query is answered once and the exchange still completes, with
// the reporting switches that were cut owed and sent, so A5 reports. Sent
// again whole, the burst brought a second mapping and capability answer,
// and the second capability answer started the pin state queries over.
TEST_F(CutWrites, BoardQueryBurstCutAnywhereIsAnsweredOnce) {
  const struct {
    const char* mLabel;
    int32_t mTaken;
  } cases[] = {
      {"inside the mapping query, which the close completes", 2},
      {"inside the capability query, which the close completes", 5},
      {"among the reporting switches", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mLabel);
    TearDown();
    SetUp();
    Actor* actor = NewActor();
    ASSERT_NE(actor, nullptr);
    actor->Activate(true);
    mBoard->SetAnalogInput(5, 2500);
    host().ShortWrite(2, c.mTaken);  // the firmware query, then the burst
    actor->SetInput(1, 1);
    ASSERT_TRUE(mBoard->RunUntil([&] { return actor->OutputText(2) == "connected"; }, kSimSecond));
    ASSERT_EQ(WriteAfter(0, 2).size(), 70u) << "the board query burst";
    actor->SetInput(2, 0);  // a change sends what the cut left owed
    EXPECT_TRUE(RunUntilExchangeDone(0));
    mBoard->RunFor(100 * kSimMillisecond);
    EXPECT_EQ(SysexMessages(mBoard->FromBoard(), 0, firmata::kAnalogMappingResponse).size(), 1u)
        << "mapping answers";
    EXPECT_EQ(SysexMessages(mBoard->FromBoard(), 0, firmata::kCapabilityResponse).size(), 1u)
        << "capability answers";

    actor->SetPrivateData("PIN 19 \"knob\" ANALOG INPUT 0 1023 0\n");
    EXPECT_TRUE(mBoard->RunUntil([&] { return actor->OutputInteger(4) > 400; }, kSimSecond))
        << "A5 never reported";
  }
}
