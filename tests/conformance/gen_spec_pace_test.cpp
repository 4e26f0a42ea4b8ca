// gen spec at the wire's pace on the real images: from the trigger to "ready"
// against the wire time of the exchange's own replies (firmware report,
// analog mapping, capabilities, the pin state answers), every present pin
// answered, also while the owner writes and the board sends readings of its
// own in the middle of the exchange. Where the time goes beyond the replies'
// own wire time, the board's side of the wire record says where: bytes of
// other messages, or the wire standing idle, and between which messages.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "avr_fixture.h"
#include "firmata/protocol.h"

using pwavr::AvrBoard;
using pwavr::AvrBoardModel;
using pwavr::kAvrBoardByteTime;
using pwavr::kSimMicrosecond;
using pwavr::kSimMillisecond;
using pwavr::SimTime;
using pwavr::WireByte;

namespace {

double Ms(SimTime t) {
  return static_cast<double>(t) / static_cast<double>(kSimMillisecond);
}

// The exchange's own replies: these sysex commands from the board.
bool IsExchangeReply(uint8_t command) {
  return command == firmata::kReportFirmware || command == firmata::kAnalogMappingResponse ||
         command == firmata::kCapabilityResponse || command == firmata::kPinStateResponse;
}

// One message the board sent, with where it lies in the wire record.
struct BoardMessage {
  size_t mFirst;
  size_t mLast;      // inclusive
  uint8_t mCommand;  // command byte; for sysex the sysex command
  bool mSysex;
};

// Frames the board's side of the wire from index `from` (a message cut by
// `from` is skipped), as the parser frames it: a command byte starts a message.
std::vector<BoardMessage> FrameBoardMessages(const std::vector<WireByte>& wire, size_t from,
                                             SimTime until) {
  std::vector<BoardMessage> messages;
  for (size_t i = from; i < wire.size() && wire[i].mTime <= until; ++i) {
    const uint8_t b = wire[i].mByte;
    if (b == firmata::kEndSysex && !messages.empty() && messages.back().mSysex) {
      messages.back().mLast = i;
    } else if ((b & firmata::kCommandBit) != 0) {
      messages.push_back(BoardMessage{i, i, b, b == firmata::kStartSysex});
    } else if (!messages.empty()) {
      BoardMessage& m = messages.back();
      if (m.mSysex && m.mLast == m.mFirst) m.mCommand = b;
      m.mLast = i;
    }
  }
  return messages;
}

std::string Describe(const BoardMessage& m) {
  char text[32];
  if (m.mSysex) {
    snprintf(text, sizeof text, "F0 %02X (%zu bytes)", m.mCommand, m.mLast - m.mFirst + 1);
  } else {
    snprintf(text, sizeof text, "%02X (%zu bytes)", m.mCommand, m.mLast - m.mFirst + 1);
  }
  return text;
}

struct Pace {
  SimTime mTook = 0;
  size_t mOwnBytes = 0;            // the exchange's replies
  size_t mOtherBytes = 0;          // everything else the board sent meanwhile
  SimTime mIdle = 0;               // the board's side of the wire silent
  std::string mIdleWhere;          // the longest silences and what they lay between
  double mByteUs = 0;              // the board's pace inside its longest message, per byte
  std::string mOtherWhere;         // the other bytes by kind and where in the exchange
  size_t mAnalogAmongAnswers = 0;  // analog reports between the first and last state answer
  double Ratio() const {
    return static_cast<double>(mTook) / static_cast<double>(mOwnBytes * kAvrBoardByteTime);
  }
};

// Reads the board's side of the record between `start` and `end`.
Pace MeasurePace(const AvrBoard* board, size_t from, SimTime start, SimTime end) {
  Pace pace;
  pace.mTook = end - start;
  const std::vector<WireByte>& wire = board->FromBoard();
  const std::vector<BoardMessage> messages = FrameBoardMessages(wire, from, end);
  size_t longest = 0;
  for (const BoardMessage& m : messages) {
    const size_t bytes = m.mLast - m.mFirst + 1;
    if (bytes > longest && bytes > 1) {
      longest = bytes;
      pace.mByteUs = static_cast<double>(wire[m.mLast].mTime - wire[m.mFirst].mTime) /
                     static_cast<double>(bytes - 1) / static_cast<double>(kSimMicrosecond);
    }
    (m.mSysex && IsExchangeReply(m.mCommand) ? pace.mOwnBytes : pace.mOtherBytes) += bytes;
  }
  // The other messages by where they fell: before the firmware report, up to
  // the end of the capabilities, before the first state answer, among them.
  static const char* const kPhases[] = {"before the firmware report", "up to the capabilities",
                                        "between the capabilities and the first state answer",
                                        "among the state answers"};
  size_t analog[4] = {0, 0, 0, 0};
  size_t digital[4] = {0, 0, 0, 0};
  size_t rest[4] = {0, 0, 0, 0};
  int phase = 0;
  for (const BoardMessage& m : messages) {
    const size_t bytes = m.mLast - m.mFirst + 1;
    if (m.mSysex && IsExchangeReply(m.mCommand)) {
      if (m.mCommand == firmata::kReportFirmware && phase == 0) phase = 1;
      if (m.mCommand == firmata::kCapabilityResponse) phase = 2;
      if (m.mCommand == firmata::kPinStateResponse) phase = 3;
      continue;
    }
    const uint8_t type = static_cast<uint8_t>(m.mCommand & firmata::kCommandTypeMask);
    (type == firmata::kAnalogMessage    ? analog
     : type == firmata::kDigitalMessage ? digital
                                        : rest)[phase] += bytes;
  }
  pace.mAnalogAmongAnswers = analog[3];
  for (int k = 0; k < 4; ++k) {
    if (analog[k] + digital[k] + rest[k] == 0) continue;
    char line[200];
    snprintf(line, sizeof line, "\n             %s: %zu analog, %zu digital, %zu other bytes",
             kPhases[k], analog[k], digital[k], rest[k]);
    pace.mOtherWhere += line;
  }
  // A byte holds the wire for one byte time from when the UART takes it.
  struct Gap {
    SimTime mLength;
    size_t mAfter;  // index of the byte before the silence; SIZE_MAX: from the start
  };
  std::vector<Gap> gaps;
  SimTime busyUntil = start;
  size_t last = SIZE_MAX;
  for (size_t i = from; i < wire.size() && wire[i].mTime <= end; ++i) {
    if (wire[i].mTime > busyUntil) gaps.push_back(Gap{wire[i].mTime - busyUntil, last});
    busyUntil = std::max(busyUntil, wire[i].mTime + kAvrBoardByteTime);
    last = i;
  }
  if (end > busyUntil) gaps.push_back(Gap{end - busyUntil, last});
  for (const Gap& g : gaps) pace.mIdle += g.mLength;
  std::sort(gaps.begin(), gaps.end(),
            [](const Gap& a, const Gap& b) { return a.mLength > b.mLength; });
  auto messageOf = [&](size_t index) -> std::string {
    for (const BoardMessage& m : messages)
      if (index >= m.mFirst && index <= m.mLast) return Describe(m);
    return "the trigger";
  };
  for (size_t k = 0; k < gaps.size() && k < 5; ++k) {
    const Gap& g = gaps[k];
    char line[160];
    const std::string before = g.mAfter == SIZE_MAX ? "the trigger" : messageOf(g.mAfter);
    const size_t next = g.mAfter == SIZE_MAX ? from : g.mAfter + 1;
    const std::string after =
        next < wire.size() && wire[next].mTime <= end ? messageOf(next) : "\"ready\"";
    snprintf(line, sizeof line, "\n             idle %.2f ms after %s, before %s",
             static_cast<double>(g.mLength) / static_cast<double>(kSimMillisecond), before.c_str(),
             after.c_str());
    pace.mIdleWhere += line;
  }
  return pace;
}

void Print(const char* label, const Pace& p) {
  // The same replies at the pace the emulated UART actually sends.
  const double atBoardPaceMs = static_cast<double>(p.mOwnBytes) * p.mByteUs / 1000.0;
  printf(
      "[ measure  ] %s: trigger to \"ready\" %.1f ms simulated; the exchange's own %zu reply "
      "bytes need %.1f ms on the wire: %.3fx. Board side: %zu other bytes (%.1f ms), idle "
      "%.1f ms; inside a message the board sends a byte every %.1f us, at which pace the "
      "replies take %.1f ms: %.3fx%s%s\n",
      label, Ms(p.mTook), p.mOwnBytes, Ms(p.mOwnBytes * kAvrBoardByteTime), p.Ratio(),
      p.mOtherBytes, Ms(p.mOtherBytes * kAvrBoardByteTime), Ms(p.mIdle), p.mByteUs, atBoardPaceMs,
      Ms(p.mTook) / atBoardPaceMs, p.mOtherWhere.c_str(), p.mIdleWhere.c_str());
}

struct PaceRow {
  const char* mLabel;
  AvrBoardModel mModel;
  bool mOwnerWrites;  // the owner writes an output every 2 ms during the exchange
  bool mBoardTalks;   // a digital input toggles every 3 ms: the board reports it
};

void PrintTo(const PaceRow& row, std::ostream* os) {
  *os << row.mLabel;
}

class GenSpecPace : public AvrPluginTest, public ::testing::WithParamInterface<PaceRow> {};

TEST_P(GenSpecPace, EveryPinAnsweredAndTheTimeAccountedFor) {
  const PaceRow& row = GetParam();
  AvrBoard* board = AttachBoard(row.mModel);
  ASSERT_NE(board, nullptr);
  orvsim::Actor* actor = ConnectActor();
  ASSERT_NE(actor, nullptr);
  // An output to write and an input the board reports, both on port 1.
  actor->SetPrivateData("PIN 13 \"lamp\" DIGITAL OUTPUT\nPIN 8 \"button\" DIGITAL INPUT 0 1 1\n");
  actor->SetInput(9, 0);
  // Until the button shows its first reading: a 2.4 board reports the port
  // once its reporting is switched on, a 2.3 board is asked twice for the
  // pin's state first, and those answers belong to no exchange.
  ASSERT_TRUE(board->RunUntil([&] { return actor->OutputInteger(4) == 0; }, pwavr::kSimSecond));
  board->RunFor(5 * kSimMillisecond);

  const size_t fromMark = board->FromBoard().size();
  const SimTime start = board->Now();
  actor->Trigger(8);
  ASSERT_EQ(actor->OutputText(2), "get board info");
  const auto done = [&] {
    const std::string s = actor->OutputText(2);
    return s == "ready" || s.compare(0, 6, "error:") == 0;
  };
  // In steps of a millisecond: the owner writes every second one, the input
  // toggles every third.
  int64_t lamp = 0;
  bool button = false;
  for (int tick = 1; tick <= 3000 && !board->RunUntil(done, kSimMillisecond); ++tick) {
    if (row.mOwnerWrites && tick % 2 == 0) {
      lamp ^= 1;
      actor->SetInput(9, lamp);
    }
    if (row.mBoardTalks && tick % 3 == 0) {
      button = !button;
      DriveInput(8, button);
    }
  }
  const SimTime end = board->Now();
  ASSERT_EQ(actor->OutputText(2), "ready");
  EXPECT_EQ(UnansweredPins(board->FromBoard(), fromMark), std::vector<int>{});

  const Pace pace = MeasurePace(board, fromMark, start, end);
  Print(row.mLabel, pace);
  // The replies' own bytes are a floor no pacing can go below.
  EXPECT_GE(pace.Ratio(), 1.0);
  // The firmware samples its analog inputs only when it finds no input
  // waiting; enough queries in flight keep it answering, so no analog report
  // slips in between two state answers.
  EXPECT_EQ(pace.mAnalogAmongAnswers, 0u);
  DriveInput(8, false);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, GenSpecPace,
    ::testing::Values(PaceRow{"uno", AvrBoardModel::kUno, false, false},
                      PaceRow{"mega", AvrBoardModel::kMega, false, false},
                      PaceRow{"uno_owner_writes", AvrBoardModel::kUno, true, false},
                      PaceRow{"mega_owner_writes", AvrBoardModel::kMega, true, false},
                      PaceRow{"uno_board_readings", AvrBoardModel::kUno, false, true},
                      PaceRow{"mega_writes_and_readings", AvrBoardModel::kMega, true, true}),
    [](const ::testing::TestParamInfo<PaceRow>& c) { return std::string(c.param.mLabel); });

}  // namespace
