// The virtual board's watchdog against the real Uno image: what a wrecking
// sysex does to it (deaf, or crashed) is seen, a sound firmware that drops
// answers in a flood or ignores an unknown sysex is not, and a reset brings
// a wrecked firmware back to answering.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "boards/avr/avr_board.h"
#include "firmata/constants.h"
#include "tools/pinwright/board_watchdog.h"

namespace {

using pwavr::AvrBoard;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;
using pwavr::SimTime;
using pwtool::BoardWatchdog;
using Bytes = std::vector<uint8_t>;

const Bytes kFirmwareQuery = {firmata::kStartSysex, firmata::kReportFirmware, firmata::kEndSysex};

// A string-data sysex of `count` bytes from `fill`; the image stores every
// one of them past its 64-byte buffer.
Bytes LongSysex(size_t count, const std::function<uint8_t()>& fill) {
  Bytes b = {firmata::kStartSysex, firmata::kStringData};
  for (size_t i = 0; i < count; ++i) b.push_back(fill());
  b.push_back(firmata::kEndSysex);
  return b;
}

struct Outcome {
  bool mCrashed = false;
  bool mHung = false;
  SimTime mHungAfter = 0;  // from the query
};

// Runs `board` for up to `span`, feeding the watchdog as `pinwright board`
// does, until it crashes or the watchdog calls it hung.
Outcome Watch(AvrBoard& board, BoardWatchdog& dog, SimTime span, SimTime queryAt) {
  Outcome o;
  for (SimTime t = 0; t < span; t += 2 * kSimMillisecond) {
    const bool running = board.RunFor(2 * kSimMillisecond);
    dog.Took(board.ToBoard());
    dog.Sent(board.FromBoard());
    board.ClearWireRecord();
    if (!running) {
      o.mCrashed = true;
      return o;
    }
    if (dog.Hung(board.Now())) {
      o.mHung = true;
      o.mHungAfter = board.Now() - queryAt;
      return o;
    }
  }
  return o;
}

std::unique_ptr<AvrBoard> BootedUno(bool reporting) {
  std::string error;
  std::unique_ptr<AvrBoard> board = AvrBoard::Create(pwavr::AvrBoardModel::kUno, &error);
  EXPECT_NE(board, nullptr) << error;
  if (!board) return nullptr;
  board->RunFor(1500 * kSimMillisecond);
  if (reporting) {
    board->Send({static_cast<uint8_t>(firmata::kReportAnalog | 0), 1,
                 static_cast<uint8_t>(firmata::kReportDigital | 0), 1});
    board->RunFor(100 * kSimMillisecond);
  }
  board->ClearWireRecord();
  return board;
}

TEST(BoardWatchdog, SeesAWreckedFirmwareAndNotASoundOne) {
  // The tenth 2000-byte payload of this generator leaves the image running
  // but deaf to every query (found by trying payloads on the image).
  std::mt19937 deafening(1);
  deafening.discard(9 * 2000);
  const struct {
    const char* mLabel;
    bool mReporting;
    Bytes mBytes;
    bool mCrashes;
    bool mHangs;
  } rows[] = {
      {"a sysex that leaves it deaf", true,
       LongSysex(2000, [&] { return static_cast<uint8_t>(deafening() & 0x7Fu); }), false, true},
      {"a sysex that crashes it", false, LongSysex(6000, [] { return uint8_t{0x7F}; }), true,
       false},
      {"a flood of version queries, most answers dropped", false,
       Bytes(3000, firmata::kReportVersion), false, false},
      {"an unknown sysex, which has no answer",
       false,
       {firmata::kStartSysex, 0x01, 0x02, firmata::kEndSysex},
       false,
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    std::unique_ptr<AvrBoard> board = BootedUno(row.mReporting);
    ASSERT_NE(board, nullptr);
    BoardWatchdog dog;
    board->Send(row.mBytes);
    // Every client asks again when nothing comes.
    const Outcome first =
        Watch(*board, dog, static_cast<SimTime>(row.mBytes.size()) * 200000u, board->Now());
    Outcome o = first;
    if (!o.mCrashed && !o.mHung) {
      const SimTime queryAt = board->Now();
      board->Send(kFirmwareQuery);
      o = Watch(*board, dog, 2 * pwtool::kHangTime, queryAt);
    }
    EXPECT_EQ(o.mCrashed, row.mCrashes);
    EXPECT_EQ(o.mHung, row.mHangs);
    if (o.mHung) {
      EXPECT_GE(o.mHungAfter, pwtool::kHangTime);
    }
    if (!o.mCrashed && !o.mHung) continue;
    EXPECT_NE(dog.LastIn().find("bytes came in since it started, the last"), std::string::npos)
        << dog.LastIn();
    // The watchdog's reset: the firmware starts again, reports by itself and
    // answers.
    board->Reset();
    dog.Restarted();
    EXPECT_FALSE(board->Crashed());
    board->ClearWireRecord();
    ASSERT_TRUE(board->RunFor(2500 * kSimMillisecond));
    board->Send(kFirmwareQuery);
    ASSERT_TRUE(board->RunFor(200 * kSimMillisecond));
    size_t reports = 0;
    const std::vector<pwavr::WireByte>& out = board->FromBoard();
    for (size_t i = 0; i + 1 < out.size(); ++i) {
      if (out[i].mByte == firmata::kStartSysex && out[i + 1].mByte == firmata::kReportFirmware) {
        ++reports;
      }
    }
    EXPECT_EQ(reports, 2u) << "the start-up report and the answer";
  }
}

// An Uno whose firmware has started and sent its start-up report, so that
// what it sends next answers what the test sends.
std::unique_ptr<AvrBoard> ReportedUno() {
  std::string error;
  std::unique_ptr<AvrBoard> board = AvrBoard::Create(pwavr::AvrBoardModel::kUno, &error);
  EXPECT_NE(board, nullptr) << error;
  if (!board) return nullptr;
  const bool reported = board->RunUntil(
      [&] {
        const std::vector<pwavr::WireByte>& out = board->FromBoard();
        bool inReport = false;
        for (size_t i = 0; i + 1 < out.size(); ++i) {
          inReport = inReport || (out[i].mByte == firmata::kStartSysex &&
                                  out[i + 1].mByte == firmata::kReportFirmware);
          if (inReport && out[i + 1].mByte == firmata::kEndSysex) return true;
        }
        return false;
      },
      5 * kSimSecond);
  EXPECT_TRUE(reported) << "no start-up report";
  board->RunFor(100 * kSimMillisecond);
  board->ClearWireRecord();
  return board;
}

// A real Uno waits for the end of a sysex however late it comes: a query is
// owed from its F7, and a version query inside a sysex is only its data.
// Each row is sent in two parts twice the watchdog's time apart; the
// firmware answers after the second, and nothing before it is a hang.
TEST(BoardWatchdog, AQueryIsOwedFromItsEnd) {
  const struct {
    const char* mLabel;
    Bytes mFirst;
    Bytes mLater;
    uint8_t mAnswer;  // the sysex command of the answer
  } rows[] = {
      {"a firmware query whose F7 comes late",
       {firmata::kStartSysex, firmata::kReportFirmware},
       {firmata::kEndSysex},
       firmata::kReportFirmware},
      {"a capability query whose F7 comes late",
       {firmata::kStartSysex, firmata::kCapabilityQuery},
       {firmata::kEndSysex},
       firmata::kCapabilityResponse},
      {"a version query inside an open sysex",
       {firmata::kStartSysex, firmata::kReportFirmware, firmata::kReportVersion},
       {firmata::kEndSysex},
       firmata::kReportFirmware},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    std::unique_ptr<AvrBoard> board = ReportedUno();
    ASSERT_NE(board, nullptr);
    BoardWatchdog dog;
    board->Send(row.mFirst);
    const Outcome waiting = Watch(*board, dog, 2 * pwtool::kHangTime, board->Now());
    EXPECT_FALSE(waiting.mCrashed);
    EXPECT_FALSE(waiting.mHung) << "after " << waiting.mHungAfter;
    board->Send(row.mLater);
    bool answered = false;
    for (SimTime t = 0; t < 2 * pwtool::kHangTime && !answered; t += 2 * kSimMillisecond) {
      ASSERT_TRUE(board->RunFor(2 * kSimMillisecond));
      dog.Took(board->ToBoard());
      dog.Sent(board->FromBoard());
      const std::vector<pwavr::WireByte>& out = board->FromBoard();
      for (size_t i = 0; i + 1 < out.size(); ++i) {
        answered =
            answered || (out[i].mByte == firmata::kStartSysex && out[i + 1].mByte == row.mAnswer);
      }
      board->ClearWireRecord();
      ASSERT_FALSE(dog.Hung(board->Now()));
    }
    EXPECT_TRUE(answered) << "the firmware answers once the sysex ends";
  }
}

}  // namespace
