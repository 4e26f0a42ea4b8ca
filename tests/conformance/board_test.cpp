// The emulator on its own: raw Firmata to the real images, no plug-in. If
// these fail, nothing the plug-in tests say about the firmware can be trusted.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "avr_fixture.h"
#include "firmata/protocol.h"

using pwavr::AvrBoard;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;

namespace {

Bytes FirmwareReport(uint8_t major, uint8_t minor, const std::string& name) {
  Bytes report = {0xF0, 0x79, major, minor};
  for (char c : name) {
    report.push_back(static_cast<uint8_t>(c & 0x7F));
    report.push_back(static_cast<uint8_t>((static_cast<uint8_t>(c) >> 7) & 0x7F));
  }
  report.push_back(0xF7);
  return report;
}

// Digital messages of one port the board sent from `from` on (bits 0-7).
std::vector<int> PortReports(const AvrBoard& board, size_t from, int port) {
  std::vector<int> values;
  const auto& wire = board.FromBoard();
  for (size_t i = from; i + 2 < wire.size(); ++i) {
    if (wire[i].mByte == firmata::kDigitalMessage + port)
      values.push_back(wire[i + 1].mByte | ((wire[i + 2].mByte & 1) << 7));
  }
  return values;
}

// Analog readings of one channel the board sent from `from` on.
std::vector<int> AnalogReports(const AvrBoard& board, size_t from, int channel) {
  std::vector<int> values;
  const auto& wire = board.FromBoard();
  for (size_t i = from; i + 2 < wire.size(); ++i) {
    if (wire[i].mByte == firmata::kAnalogMessage + channel)
      values.push_back(wire[i + 1].mByte | (wire[i + 2].mByte << 7));
  }
  return values;
}

}  // namespace

TEST(AvrBoardRaw, UnoImageAnnouncesItselfAndAnswersTheQueries) {
  AvrBoard* board = SharedBoard(AvrBoardModel::kUno);
  ASSERT_NE(board, nullptr);
  const Bytes report = FirmwareReport(2, 4, "StandardFirmata.ino");

  // At start-up: the protocol version, then the firmware report, unasked.
  Bytes expectedStartup = {0xF9, 0x02, 0x04};
  expectedStartup.insert(expectedStartup.end(), report.begin(), report.end());
  EXPECT_EQ(StartupBytes(AvrBoardModel::kUno), expectedStartup);

  board->Send({0xF0, 0x79, 0xF7});
  ASSERT_TRUE(board->RunUntil([&] { return WireContains(board->FromBoard(), 0, report); },
                              200 * kSimMillisecond));

  board->Send({0xF0, 0x6B, 0xF7, 0xF0, 0x69, 0xF7});
  ASSERT_TRUE(board->RunUntil(
      [&] {
        return !SysexMessages(board->FromBoard(), 0, firmata::kAnalogMappingResponse).empty();
      },
      300 * kSimMillisecond));
  const auto caps = SysexMessages(board->FromBoard(), 0, firmata::kCapabilityResponse);
  ASSERT_EQ(caps.size(), 1u);
  const PinCapabilities decoded = DecodeCapabilities(caps[0]);
  ASSERT_EQ(decoded.mPins.size(), 20u);
  EXPECT_FALSE(decoded.Present(0));
  EXPECT_FALSE(decoded.Present(1));
  for (int pin = 2; pin < 20; ++pin) {
    SCOPED_TRACE("pin " + std::to_string(pin));
    const bool pwm = pin == 3 || pin == 5 || pin == 6 || pin == 9 || pin == 10 || pin == 11;
    EXPECT_EQ(decoded.Resolution(pin, 0), 1);
    EXPECT_EQ(decoded.Resolution(pin, 1), 1);
    EXPECT_EQ(decoded.Resolution(pin, 4), 14);
    EXPECT_EQ(decoded.Resolution(pin, 3), pwm ? 8 : -1);
    EXPECT_EQ(decoded.Resolution(pin, 2), pin >= 14 ? 10 : -1);
    EXPECT_EQ(decoded.Resolution(pin, 6), pin == 18 || pin == 19 ? 1 : -1);
  }
  Bytes mapping = {0xF0, 0x6A};
  mapping.insert(mapping.end(), 14, 0x7F);
  for (uint8_t channel = 0; channel < 6; ++channel) mapping.push_back(channel);
  mapping.push_back(0xF7);
  EXPECT_EQ(SysexMessages(board->FromBoard(), 0, firmata::kAnalogMappingResponse),
            std::vector<Bytes>{mapping});
}

// The UART takes 64 bytes at most; the board holds the rest back until the
// UART says XON again. A burst far beyond that must arrive whole and in order.
TEST(AvrBoardRaw, LongBurstToTheUartLosesNothing) {
  AvrBoard* board = SharedBoard(AvrBoardModel::kUno);
  ASSERT_NE(board, nullptr);
  Bytes burst;
  for (int round = 0; round < 3; ++round) {
    for (uint8_t pin = 2; pin < 20; ++pin) burst.insert(burst.end(), {0xF0, 0x6D, pin, 0xF7});
  }
  ASSERT_GT(burst.size(), 64u * 3);
  board->Send(burst);
  ASSERT_TRUE(board->RunUntil(
      [&] { return SysexMessages(board->FromBoard(), 0, firmata::kPinStateResponse).size() >= 54; },
      500 * kSimMillisecond));
  const auto replies = SysexMessages(board->FromBoard(), 0, firmata::kPinStateResponse);
  ASSERT_EQ(replies.size(), 54u);
  for (size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i][2], 2 + i % 18) << "reply " << i;
  EXPECT_EQ(board->ToBoard().size(), burst.size());
  EXPECT_EQ(board->QueuedInput(), 0u);
}

struct PinRow {
  const char* mLabel;
  AvrBoardModel mModel;
  int mOutputPin;  // driven by a digital message
  int mInputPin;   // sensed, reported by its port
  int mAnalogPin;  // Arduino number of analog channel 0
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const PinRow& row, std::ostream* os) {
  *os << row.mLabel;
}

class AvrBoardPins : public ::testing::TestWithParam<PinRow> {};

// The emulator's pin map must agree with the firmware's: an output the
// firmware sets appears on the Arduino pin of that number, a level put on an
// Arduino pin is what the firmware reports for it, and millivolts on channel
// 0 come back as the ADC's count.
TEST_P(AvrBoardPins, StimuliAndObservationMatchTheFirmware) {
  const PinRow& row = GetParam();
  AvrBoard* board = SharedBoard(row.mModel);
  ASSERT_NE(board, nullptr);
  const uint8_t outPin = static_cast<uint8_t>(row.mOutputPin);
  const uint8_t outPort = static_cast<uint8_t>(row.mOutputPin / 8);
  const uint8_t outBit = static_cast<uint8_t>(1u << (row.mOutputPin % 8));

  board->Send({0xF4, outPin, 0x01, static_cast<uint8_t>(firmata::kDigitalMessage + outPort),
               static_cast<uint8_t>(outBit & 0x7F), static_cast<uint8_t>(outBit >> 7)});
  board->RunFor(20 * kSimMillisecond);
  EXPECT_EQ(board->DigitalLevel(row.mOutputPin), 1);
  board->Send({static_cast<uint8_t>(firmata::kDigitalMessage + outPort), 0x00, 0x00});
  board->RunFor(20 * kSimMillisecond);
  EXPECT_EQ(board->DigitalLevel(row.mOutputPin), 0);

  const uint8_t inPin = static_cast<uint8_t>(row.mInputPin);
  const int inPort = row.mInputPin / 8;
  const int inBit = 1 << (row.mInputPin % 8);
  board->DriveDigitalInput(row.mInputPin, false);
  board->Send({0xF4, inPin, 0x00, static_cast<uint8_t>(firmata::kReportDigital + inPort), 0x01});
  board->RunFor(30 * kSimMillisecond);
  size_t mark = board->FromBoard().size();
  board->DriveDigitalInput(row.mInputPin, true);
  ASSERT_TRUE(board->RunUntil([&] { return !PortReports(*board, mark, inPort).empty(); },
                              100 * kSimMillisecond));
  EXPECT_EQ(PortReports(*board, mark, inPort).back() & inBit, inBit);
  board->DriveDigitalInput(row.mInputPin, false);

  board->SetAnalogInput(0, 2500);
  mark = board->FromBoard().size();
  board->Send({0xF4, static_cast<uint8_t>(row.mAnalogPin), 0x02, 0xC0, 0x01});
  ASSERT_TRUE(board->RunUntil([&] { return AnalogReports(*board, mark, 0).size() >= 2; },
                              200 * kSimMillisecond));
  EXPECT_NEAR(AnalogReports(*board, mark, 0).back(), 512, 2);
  board->Send({0xC0, 0x00});
  board->SetAnalogInput(0, 0);
  board->RunFor(20 * kSimMillisecond);
}

INSTANTIATE_TEST_SUITE_P(
    Models, AvrBoardPins,
    ::testing::Values(PinRow{"uno", AvrBoardModel::kUno, 13, 2, 14},
                      PinRow{"uno_ports_b_c", AvrBoardModel::kUno, 8, 17, 14},
                      PinRow{"mega", AvrBoardModel::kMega, 13, 2, 54},
                      PinRow{"mega_ports_l_c", AvrBoardModel::kMega, 49, 30, 54}),
    [](const ::testing::TestParamInfo<PinRow>& row) { return std::string(row.param.mLabel); });

// A hardware reset restarts the image: it announces itself again as it does
// on power-up, its pins are back at their defaults (reporting off), bytes
// queued for it are gone, time runs on and the wire record is kept.
TEST(AvrBoardRaw, ResetRestartsTheImageAndKeepsTime) {
  AvrBoard* board = SharedBoard(AvrBoardModel::kUno);
  ASSERT_NE(board, nullptr);
  // Pin 2 an input with its port reporting, held high, so a report proves the
  // firmware still has the old set-up.
  board->DriveDigitalInput(2, true);
  board->Send({0xF4, 0x02, 0x00, 0xD0, 0x01});
  board->RunFor(30 * kSimMillisecond);
  ASSERT_FALSE(PortReports(*board, 0, 0).empty());

  const size_t kept = board->FromBoard().size();
  const pwavr::SimTime before = board->Now();
  board->Send({0xF0, 0x79, 0xF7});  // still queued when the reset comes
  board->Reset();
  EXPECT_EQ(board->QueuedInput(), 0u);
  EXPECT_GE(board->Now(), before);
  EXPECT_EQ(board->FromBoard().size(), kept);

  const Bytes& startup = StartupBytes(AvrBoardModel::kUno);
  ASSERT_TRUE(board->RunUntil([&] { return WireContains(board->FromBoard(), kept, startup); },
                              4 * kSimSecond));
  ASSERT_FALSE(board->FromBoard().empty());
  EXPECT_GT(board->FromBoard()[kept].mTime, before);

  // Reporting is off after the restart although pin 2 is still held high;
  // the queued query was never answered, so only the start-up report is there.
  const size_t mark = board->FromBoard().size();
  board->DriveDigitalInput(2, false);
  board->RunFor(20 * kSimMillisecond);
  board->DriveDigitalInput(2, true);
  board->RunFor(20 * kSimMillisecond);
  EXPECT_TRUE(PortReports(*board, mark, 0).empty());
  EXPECT_EQ(SysexMessages(board->FromBoard(), kept, firmata::kReportFirmware).size(), 1u);

  // And it answers as before.
  board->Send({0xF0, 0x6D, 0x02, 0xF7});
  EXPECT_TRUE(board->RunUntil(
      [&] { return !SysexMessages(board->FromBoard(), mark, firmata::kPinStateResponse).empty(); },
      100 * kSimMillisecond));
  board->DriveDigitalInput(2, false);
}
