// A connection talking to the scripted board through the simulated host:
// the whole start-up exchange, then readings and writes, and the same
// exchange under the board's faults.
#include <functional>

#include "boards/scripted/scripted_board.h"
#include "firmata/constants.h"
#include "firmata_fixture.h"

namespace {

using orvsim::BoardProfile;
using orvsim::ScriptedBoard;

class ConversationTest : public FirmataTest {
 protected:
  // Board on kPort first, so the firmware query of the new connection
  // reaches it; then the host pumps until both sides are quiet.
  s_firmata* Converse(ScriptedBoard& board) {
    host().AttachEndpoint(kPort, &board);
    s_firmata* f = Connect();
    EXPECT_NE(f, nullptr);
    Listen(f);
    host().Pump();
    return f;
  }
  void TearDown() override {
    host().DetachEndpoint(kPort);
    FirmataTest::TearDown();
  }
};

const std::vector<Notification> kExchangeDone = {{kFirmataNotifyFirmware, 0},
                                                 {kFirmataNotifyPinStates, 0}};

struct ProfileCase {
  const char* mLabel;
  const BoardProfile& (*mProfile)();
  const char* mName;
  const char* mVersion;
  int mHighestPin;
  std::vector<int> mAnalogPins;  // channel 0, 1, ... in order
};

class ProfileConversation : public ConversationTest,
                            public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileConversation, StartUpExchangeFillsEveryPinRecord) {
  const ProfileCase& c = GetParam();
  ScriptedBoard board(c.mProfile());
  s_firmata* f = Converse(board);
  EXPECT_EQ(log().mEntries, kExchangeDone);
  EXPECT_STREQ(f->mFirmwareName, c.mName);
  EXPECT_STREQ(f->mFirmwareVersion, c.mVersion);
  EXPECT_EQ(f->mExchange.mFirmwareReceived + f->mExchange.mCapabilitiesReceived +
                f->mExchange.mAnalogMappingReceived + f->mExchange.mPinStatesReceived +
                f->mExchange.mReportingEnabled,
            5);
  EXPECT_EQ(f->mExchange.mAwaitedStatePin, -1);

  // What went out: the query, the burst, then one state query per present pin.
  const std::vector<Bytes> sent = Sent();
  ASSERT_EQ(sent.size(), static_cast<size_t>(2 + c.mHighestPin - 1));
  EXPECT_EQ(Hex(sent[0]), "F0 79 F7");
  EXPECT_EQ(sent[1].size(), 70u);
  for (int pin = 2; pin <= c.mHighestPin; ++pin) {
    EXPECT_EQ(sent[static_cast<size_t>(pin)], (Bytes{0xF0, 0x6D, static_cast<uint8_t>(pin), 0xF7}));
  }

  const BoardProfile& profile = board.Profile();
  for (int pin = 0; pin < kFirmataPinCount; ++pin) {
    const FirmataPin& p = f->mPins[pin];
    const bool onBoard = pin < static_cast<int>(profile.mPins.size());
    EXPECT_EQ(p.mPresent, (onBoard && pin >= 2) ? 1 : 0) << "pin " << pin;
    if (!onBoard) continue;
    for (const orvsim::PinCapability& cap : profile.mPins[static_cast<size_t>(pin)]) {
      EXPECT_EQ(p.mSupportedModes[cap.mMode], 1) << "pin " << pin << " mode " << int(cap.mMode);
      EXPECT_EQ(p.mResolutions[cap.mMode], cap.mResolution) << "pin " << pin;
    }
    if (pin >= 2) {
      EXPECT_EQ(p.mMode, board.PinMode(pin)) << "pin " << pin;
    }
  }
  for (size_t channel = 0; channel < c.mAnalogPins.size(); ++channel) {
    const FirmataPin& p = f->mPins[c.mAnalogPins[channel]];
    EXPECT_EQ(p.mAnalogChannel, channel);
    EXPECT_EQ(p.mMode, kFirmataModeAnalog);
  }
  EXPECT_EQ(f->mPins[2].mMode, kFirmataModeOutput);
  EXPECT_TRUE(board.AnalogReporting(0));
  EXPECT_TRUE(board.DigitalReporting(0));
}

std::string ProfileName(const ::testing::TestParamInfo<ProfileCase>& info) {
  return info.param.mLabel;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, ProfileConversation,
    ::testing::Values(
        ProfileCase{
            "Uno", orvsim::UnoProfile, "StandardFirmata.ino", "v2.4", 19, {14, 15, 16, 17, 18, 19}},
        ProfileCase{"Nano",
                    orvsim::NanoProfile,
                    "StandardFirmata.ino",
                    "v2.3",
                    21,
                    {14, 15, 16, 17, 18, 19, 20, 21}},
        ProfileCase{"Mega",
                    orvsim::MegaProfile,
                    "StandardFirmata.ino",
                    "v2.3",
                    69,
                    {54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69}}),
    ProfileName);

TEST_F(ConversationTest, ReadingsAndWritesAfterTheExchange) {
  ScriptedBoard board(orvsim::UnoProfile());
  s_firmata* f = Converse(board);
  ASSERT_EQ(log().mEntries, kExchangeDone);
  log().mEntries.clear();

  // Inputs: pin 2 as a digital input, A0 (pin 14) as it came up.
  EXPECT_EQ(SetPinMode(f, 2, kFirmataModeInput), kFirmataOK);
  host().Pump();
  EXPECT_EQ(board.PinMode(2), kFirmataModeInput);
  board.SetDigitalInput(2, true);
  board.SetDigitalInput(9, true);  // an output: the board sends no bit for it
  host().Pump();
  board.SetAnalogInput(0, 512);
  board.SetAnalogInput(5, 1023);
  board.SampleAnalogInputs();
  host().Pump();
  board.SampleAnalogInputs();  // the same readings again: nothing new
  board.SetDigitalInput(2, false);
  host().Pump();
  // The first reading of every mapped channel counts, 0 included.
  EXPECT_EQ(log().mEntries,
            (std::vector<Notification>{
                {2, 1}, {14, 512}, {15, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 1023}, {2, 0}}));

  // Outputs: a digital pin, a PWM pin, a servo beyond the analog message.
  EXPECT_EQ(DigitalWrite(f, 13, 1), kFirmataOK);
  EXPECT_EQ(SetPinMode(f, 3, kFirmataModePwm), kFirmataOK);
  EXPECT_EQ(AnalogWrite(f, 3, 128), kFirmataOK);
  EXPECT_EQ(SetPinMode(f, 17, kFirmataModeServo), kFirmataOK);
  EXPECT_EQ(AnalogWrite(f, 17, 90), kFirmataOK);
  host().Pump();
  EXPECT_EQ(board.PinValue(13), 1);
  EXPECT_EQ(board.PinValue(3), 128);
  EXPECT_EQ(board.PinMode(17), kFirmataModeServo);
  EXPECT_EQ(board.PinValue(17), 90);
  EXPECT_FALSE(board.AnalogReporting(3)) << "A3 left ANALOG mode";

  // The pin state the board reports back is what was written.
  ClearSent();
  EXPECT_EQ(SendPinStateQuery(f, 3), kFirmataOK);
  f->mPins[3].mValue = 0;
  UpdatePinReading(f, 3);
  host().Pump();
  EXPECT_EQ(f->mPins[3].mValue, 128);
  EXPECT_EQ(f->mPins[3].mMode, kFirmataModePwm);
}

// A board that restarts mid-session is given back what this connection set
// up: modes and reporting; pins it never set stay at the board's defaults.
// (The values are the owner's to write again, from inside the restart's
// firmware notification: the plug-in's tests show them.) A second restart
// while that is under way does the same.
TEST_F(ConversationTest, RestartedBoardIsSetUpAgain) {
  ScriptedBoard board(orvsim::UnoProfile());
  s_firmata* f = Converse(board);
  ASSERT_EQ(log().mEntries, kExchangeDone);
  SetPinMode(f, 2, kFirmataModeInput);
  SetPinMode(f, 13, kFirmataModeOutput);
  DigitalWrite(f, 13, 1);
  SetPinMode(f, 3, kFirmataModePwm);
  AnalogWrite(f, 3, 77);
  SetPinMode(f, 9, kFirmataModeServo);  // set, never written
  board.SetDigitalInput(2, true);
  host().Pump();
  log().mEntries.clear();

  for (int restart = 1; restart <= 2; ++restart) {
    SCOPED_TRACE(restart);
    board.Reset(true);
    ASSERT_FALSE(board.DigitalReporting(0));
    ClearSent();
    host().Pump();
    EXPECT_EQ(f->mExchange.mBoardRestarts, static_cast<uint32_t>(restart));
    EXPECT_EQ(board.PinMode(2), kFirmataModeInput);
    EXPECT_EQ(board.PinMode(13), kFirmataModeOutput);
    EXPECT_EQ(board.PinMode(3), kFirmataModePwm);
    EXPECT_EQ(board.PinMode(9), kFirmataModeServo);
    EXPECT_EQ(board.PinMode(12), kFirmataModeOutput) << "a pin never set keeps its default";
    EXPECT_TRUE(board.DigitalReporting(0));
    EXPECT_TRUE(board.AnalogReporting(0));
    // Pin 2's reading after the restart is news, although it did not change.
    EXPECT_EQ(log().mEntries, (std::vector<Notification>{{kFirmataNotifyFirmware, 0}, {2, 1}}));
    log().mEntries.clear();
    for (const Bytes& m : Sent()) EXPECT_NE(m, (Bytes{0xF0, 0x6B, 0xF7})) << "no new exchange";
  }
}

// The same start-up under each of the board's faults.
struct FaultCase {
  const char* mLabel;
  std::function<void(ScriptedBoard&)> mFault;
  std::vector<Notification> mNotifications;
  int mAwaitedStatePin;
};

TEST_F(ConversationTest, StartUpUnderBoardFaults) {
  const FaultCase cases[] = {
      {"output one byte at a time", [](ScriptedBoard& b) { b.SetChunkSizes({1}); }, kExchangeDone,
       -1},
      {"output in uneven chunks",
       [](ScriptedBoard& b) {
         b.SetChunkSizes({3, 7, 1, 64});
       },
       kExchangeDone, -1},
      {"garbage before the first reply",
       [](ScriptedBoard& b) {
         b.InsertGarbage({0x05, 0x42, 0xF7, 0xE3, 0x01, 0x6E, 0x02});
       },
       kExchangeDone, -1},
      {"replies delayed", [](ScriptedBoard& b) { b.DelayReplies(5); }, kExchangeDone, -1},
      {"board announces itself as it restarts",
       [](ScriptedBoard& b) { b.Reset(true); },
       {{kFirmataNotifyFirmware, 0}, {kFirmataNotifyFirmware, 0}, {kFirmataNotifyPinStates, 0}},
       -1},
      {"state query of the highest pin cut short",
       // Writes: firmware query, burst, then state queries for pins 2..19.
       // The cut query is owed and goes out again after the next answer.
       [](ScriptedBoard& b) { b.ShortWrite(20, 0); }, kExchangeDone, -1},
      {"state reply of a lower pin dropped", [](ScriptedBoard& b) { b.DropReplies(0x6D); },
       kExchangeDone, -1},
      // Only a window of state queries waits for its answers at once: when
      // all of those answers are lost, nothing lets the next query go.
      {"state replies of the whole first window dropped",
       [](ScriptedBoard& b) { b.DropReplies(0x6D, firmata::kPinStateQueryWindow); },
       {{kFirmataNotifyFirmware, 0}},
       19},
      {"firmware reply dropped", [](ScriptedBoard& b) { b.DropReplies(0x79); }, {}, -1},
      {"capability reply dropped",
       [](ScriptedBoard& b) { b.DropReplies(0x6B); },
       {{kFirmataNotifyFirmware, 0}},
       -1},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.mLabel);
    ScriptedBoard board(orvsim::UnoProfile());
    c.mFault(board);
    log().mEntries.clear();
    s_firmata* f = Converse(board);
    EXPECT_EQ(log().mEntries, c.mNotifications);
    EXPECT_EQ(f->mExchange.mAwaitedStatePin, c.mAwaitedStatePin);
    if (c.mNotifications == kExchangeDone) {
      EXPECT_STREQ(f->mFirmwareName, "StandardFirmata.ino");
      EXPECT_EQ(f->mPins[19].mAnalogChannel, 5);
      EXPECT_EQ(f->mPins[19].mMode, kFirmataModeAnalog);
    }
    // Asking again with the board query armed always completes the exchange.
    board.SetChunkSizes({});
    log().mEntries.clear();
    EXPECT_EQ(SendFirmwareReportRequest(f, true), kFirmataOK);
    host().Pump();
    EXPECT_EQ(log().mEntries, kExchangeDone);
    Release(f);
    host().DetachEndpoint(kPort);
  }
}

// --- The board alone -----------------------------------------------------------

Bytes Ask(ScriptedBoard& board, const char* hex) {
  const Bytes query = FromHex(hex);
  board.OnBytesFromHost(query.data(), query.size());
  return board.TakeOutput();
}

TEST(ScriptedBoardAlone, UnoAnswersAsTheRealImage) {
  ScriptedBoard board(orvsim::UnoProfile());
  board.Reset(true);
  EXPECT_EQ(Hex(board.TakeOutput()),
            "F9 02 04 F0 79 02 04 53 00 74 00 61 00 6E 00 64 00 61 00 72 00 64 00 46 00 69 00 72 "
            "00 6D 00 61 00 74 00 61 00 2E 00 69 00 6E 00 6F 00 F7");
  EXPECT_EQ(Hex(Ask(board, "F0 69 F7")),
            "F0 6A 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 00 01 02 03 04 05 F7");
  const std::string caps = Hex(Ask(board, "F0 6B F7"));
  const std::string digital = "00 01 01 01 ";
  const std::string expected =
      "F0 6C 7F 7F " + digital + "04 0E 7F " + digital + "03 08 04 0E 7F " + digital + "04 0E 7F " +
      digital + "03 08 04 0E 7F " + digital + "03 08 04 0E 7F " + digital + "04 0E 7F " + digital +
      "04 0E 7F " + digital + "03 08 04 0E 7F " + digital + "03 08 04 0E 7F " + digital +
      "03 08 04 0E 7F " + digital + "04 0E 7F " + digital + "04 0E 7F " + digital +
      "02 0A 04 0E 7F " + digital + "02 0A 04 0E 7F " + digital + "02 0A 04 0E 7F " + digital +
      "02 0A 04 0E 7F " + digital + "02 0A 04 0E 06 01 7F " + digital + "02 0A 04 0E 06 01 7F F7";
  EXPECT_EQ(caps, expected);
}

TEST(ScriptedBoardAlone, PinStateAnswers) {
  struct Row {
    const char* mLabel;
    const char* mBefore;  // sent first, its answers dropped
    const char* mQuery;
    const char* mAnswer;
  };
  const Row rows[] = {
      {"pin the board does not have", "", "F0 6D 32 F7", "F0 6E 32 F7"},
      {"analog pin after reset", "", "F0 6D 0E F7", "F0 6E 0E 02 00 F7"},
      {"PWM value in two bytes", "F4 03 03 E3 7F 01", "F0 6D 03 F7", "F0 6E 03 03 7F 01 F7"},
      {"servo value in three bytes", "F4 05 04 F0 6F 05 00 00 01 F7", "F0 6D 05 F7",
       "F0 6E 05 04 00 00 01 F7"},
      {"unsupported mode leaves the pin", "F4 04 03", "F0 6D 04 F7", "F0 6E 04 01 00 F7"},
      {"after a system reset", "F4 0E 01 FF", "F0 6D 0E F7", "F0 6E 0E 02 00 F7"},
  };
  for (const Row& r : rows) {
    ScriptedBoard board(orvsim::UnoProfile());
    Ask(board, r.mBefore);
    EXPECT_EQ(Hex(Ask(board, r.mQuery)), r.mAnswer) << r.mLabel;
  }
}

TEST(ScriptedBoardAlone, ReportsOnlyWhatIsSwitchedOn) {
  ScriptedBoard board(orvsim::UnoProfile());
  board.SetAnalogInput(1, 300);
  board.SampleAnalogInputs();
  EXPECT_EQ(Hex(board.TakeOutput()), "") << "reporting is off after reset";
  // Reporting digital port 0 on answers with the port at once.
  EXPECT_EQ(Hex(Ask(board, "F4 02 00 D0 01 C1 01")), "90 00 00");
  board.SampleAnalogInputs();
  board.SetDigitalInput(2, true);
  board.SetDigitalInput(8, true);  // port 1 is not reported
  EXPECT_EQ(Hex(board.TakeOutput()), "E1 2C 02 90 04 00");
  EXPECT_EQ(Hex(Ask(board, "C1 00 D0 00")), "");
  board.SampleAnalogInputs();
  board.SetDigitalInput(2, false);
  EXPECT_EQ(Hex(board.TakeOutput()), "");
  EXPECT_EQ(Hex(Ask(board, "F4 02 0B")).substr(0, 5), "F0 71") << "2.4 has no PULLUP";
}

TEST(ScriptedBoardAlone, ShortWriteAcceptsOnlyPartOfAWrite) {
  ScriptedBoard board(orvsim::UnoProfile());
  board.ShortWrite(1, 2);
  const Bytes query = FromHex("F0 79 F7");
  EXPECT_EQ(board.OnBytesFromHost(query.data(), query.size()), 2u);
  EXPECT_EQ(Hex(board.TakeOutput()), "");
  EXPECT_EQ(board.OnBytesFromHost(query.data(), query.size()), 3u);
  EXPECT_EQ(Hex(board.Received()), "F0 79 F0 79 F7");
  // Like the firmware, the board keeps every byte up to END_SYSEX in the
  // sysex, so the cut query and the whole one make one firmware query.
  EXPECT_EQ(Hex(board.TakeOutput()).substr(0, 11), "F0 79 02 04");
  EXPECT_EQ(board.ReceivedMessages().size(), 1u);
}

}  // namespace

// Writes behind a stand-alone analog mapping query beyond what the board's
// receive ring holds wait for its answer; when the board never gives one,
// the answer to the state query sent behind them proves that, and they go
// out all the same, each pin's last value once.
TEST_F(ConversationTest, WritesHeldBehindAMappingQueryLandWhetherOrNotItIsAnswered) {
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "answer lost" : "answer given");
    ScriptedBoard board(orvsim::UnoProfile());
    s_firmata* f = Converse(board);
    const int pins[] = {3, 5, 6, 9, 10, 11};
    for (int pin : pins) ASSERT_EQ(SetPinMode(f, pin, kFirmataModePwm), kFirmataOK);
    host().Pump();
    if (lost) board.DropReplies(firmata::kAnalogMappingQuery);
    board.ClearReceived();
    ASSERT_EQ(SendAnalogMappingRequest(f), kFirmataOK);
    // Four rounds of six analog messages: 72 bytes behind the query.
    for (int value = 1; value <= 4; ++value) {
      for (int pin : pins) EXPECT_EQ(AnalogWrite(f, pin, value), kFirmataOK);
    }
    host().Pump();
    for (int pin : pins) EXPECT_EQ(board.PinValue(pin), 4) << "pin " << pin;
    // Nothing stays held: a later write goes out at once.
    board.ClearReceived();
    EXPECT_EQ(AnalogWrite(f, 3, 7), kFirmataOK);
    ASSERT_FALSE(board.Received().empty());
    EXPECT_EQ(board.Received().front(), firmata::kAnalogMessage | 3);
    Release(f);
    host().DetachEndpoint(kPort);
  }
}

// When the board loses both the mapping answer and the probe's, nothing it
// sends by itself proves that it has read past them; the next firmware
// query the owner asks (gen spec) goes out behind the probe, and its report
// does. The held writes land, the exchange runs, and nothing stays held.
TEST_F(ConversationTest, WritesHeldWhenTheMappingAndProbeAnswersAreBothLost) {
  ScriptedBoard board(orvsim::UnoProfile());
  s_firmata* f = Converse(board);
  const int pins[] = {3, 5, 6, 9, 10, 11};
  for (int pin : pins) ASSERT_EQ(SetPinMode(f, pin, kFirmataModePwm), kFirmataOK);
  host().Pump();
  board.DropReplies(firmata::kAnalogMappingQuery);
  board.DropReplies(firmata::kPinStateQuery);
  ASSERT_EQ(SendAnalogMappingRequest(f), kFirmataOK);
  for (int value = 1; value <= 4; ++value) {
    for (int pin : pins) EXPECT_EQ(AnalogWrite(f, pin, value), kFirmataOK);
  }
  host().Pump();
  EXPECT_NE(board.PinValue(11), 4) << "held: nothing has proved the mapping answer lost";
  log().mEntries.clear();
  ASSERT_EQ(SendFirmwareReportRequest(f, true), kFirmataOK);
  host().Pump();
  for (int pin : pins) EXPECT_EQ(board.PinValue(pin), 4) << "pin " << pin;
  EXPECT_EQ(log().mEntries, kExchangeDone);
  board.ClearReceived();
  EXPECT_EQ(AnalogWrite(f, 3, 7), kFirmataOK);
  ASSERT_FALSE(board.Received().empty());
  EXPECT_EQ(board.Received().front(), firmata::kAnalogMessage | 3);
  Release(f);
}
