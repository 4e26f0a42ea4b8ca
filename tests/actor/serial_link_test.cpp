// Activation, the receiver and the port input: which connection an actor has
// and which of the host's bytes reach it.
#include <gtest/gtest.h>

#include "actor_test.h"

namespace {

// Its reading appears on the first output after the fixed ones.
const char kOneInputPin[] = "PIN 2 \"button\" DIGITAL INPUT\n";

class SerialLinkTest : public ActorTest {};

TEST_F(SerialLinkTest, ActivationKeepsConnectionMadeWhileInactive) {
  orvsim::Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->SetInput(kInputPort, 1);
  EXPECT_EQ(SentTo(1), "F0 79 F7") << "the port input alone makes the connection";
  ClearSent();

  // The board's answer to that query came while nobody listened: the
  // connection asks again, and that is all activation sends.
  actor->Activate(true);
  EXPECT_EQ(actor->OutputText(kOutputFirmware), "???");
  EXPECT_EQ(actor->OutputText(kOutputStatus), "");
  EXPECT_EQ(Writes(), std::vector<std::string>{"1: F0 79 F7"});
  EXPECT_EQ(host().Balance().mReceivers, 1u);

  // The connection made before activation now hears its board.
  Deliver(1, FirmwareReport(2, 5, "AB"));
  EXPECT_EQ(actor->OutputText(kOutputFirmware), "v2.5");
  EXPECT_EQ(actor->OutputText(kOutputStatus), "connected");
}

TEST_F(SerialLinkTest, ActivationAsksAgainOnlyWhenNoReportWasHeard) {
  orvsim::Actor* actor = ActiveActor(kOneInputPin);
  actor->SetInput(kInputPort, 1);
  Deliver(1, FirmwareReport(2, 5, ""));
  ClearSent();
  // Activated again while active and connected: the report was heard.
  actor->Activate(true);
  EXPECT_TRUE(host().SerialLog().empty());
}

// ActiveActor has already activated the actor, so the call below is the second in a row.
TEST_F(SerialLinkTest, ActivatingTwiceKeepsOneReceiver) {
  orvsim::Actor* actor = ActiveActor(kOneInputPin);
  actor->SetInput(kInputPort, 1);
  actor->Activate(true);
  EXPECT_EQ(host().Balance().mReceivers, 1u);

  // With two receivers every byte would reach the parser twice.
  actor->ClearOutputLog();
  Deliver(1, FirmwareReport(2, 5, ""));
  EXPECT_EQ(actor->OutputLog().size(), 2u) << "firmware and status, once each";
}

// Deactivation removes both receiver and connection, but activation brings back only the receiver.
// A new connection needs another port value, even though the old one is remembered.
TEST_F(SerialLinkTest, DeactivationDropsConnectionUntilThePortComesAgain) {
  orvsim::Actor* actor = ActiveActor(kOneInputPin);
  actor->SetInput(kInputPort, 3);
  Deliver(3, FirmwareReport(2, 5, ""));
  ASSERT_EQ(actor->OutputText(kOutputFirmware), "v2.5");

  actor->Activate(false);
  EXPECT_EQ(host().Balance().mReceivers, 0u);
  EXPECT_EQ(DataOf(actor)->mFirmata, nullptr);
  // The modes still owed belong to the dropped connection and go with it.
  EXPECT_EQ(DataOf(actor)->mPinConfigPending, 0);
  EXPECT_EQ(DataOf(actor)->mPort, 3) << "the port is remembered";
  EXPECT_EQ(actor->OutputText(kOutputFirmware), "v2.5") << "deactivation leaves the outputs";

  actor->Activate(true);
  // Cleared so that the empty log checked below covers both the activation's aftermath and the
  // delivered bytes.
  ClearSent();
  Deliver(3, FirmwareReport(2, 6, ""));
  EXPECT_EQ(actor->OutputText(kOutputFirmware), "???") << "no connection: bytes dropped";
  EXPECT_TRUE(host().SerialLog().empty());

  // With a live connection the same value would change nothing; here there is none, so it connects
  // and queries again.
  actor->SetInput(kInputPort, 3);
  EXPECT_EQ(SentTo(3), "F0 79 F7") << "the same port value makes a new connection";
  Deliver(3, FirmwareReport(2, 6, ""));
  EXPECT_EQ(actor->OutputText(kOutputFirmware), "v2.6");
}

// Setting the port it already has must not reconnect, since a new connection would lose the pin
// table and query the board again.
TEST_F(SerialLinkTest, SamePortKeepsConnectionAndWhatItLearnt) {
  host().AttachEndpoint(1, &mBoard1);
  orvsim::Actor* actor = ActiveActor(kOneInputPin);
  Connect(actor, 1);
  // Sends the owed pin modes now; otherwise the pump below would write them and the log would not
  // be empty.
  FlushPendingModes(actor);
  s_firmata* before = DataOf(actor)->mFirmata;

  actor->SetInput(kInputPort, 1);
  host().Pump();
  EXPECT_TRUE(host().SerialLog().empty()) << "no new firmware query, no modes owed";
  EXPECT_EQ(DataOf(actor)->mFirmata, before);

  // The pin table survived: pin 2 is still an input the engine reports.
  mBoard1.SetDigitalInput(2, true);
  host().Pump();
  EXPECT_EQ(actor->OutputInteger(kFixedOutputPropertyCount + 1), 1);
}

TEST_F(SerialLinkTest, PortChangeMovesTheConnection) {
  orvsim::Actor* actor = ActiveActor(kOneInputPin);
  actor->SetInput(kInputPort, 1);
  FlushPendingModes(actor);

  actor->SetInput(kInputPort, 2);
  EXPECT_EQ(Writes(), std::vector<std::string>{"2: F0 79 F7"});
  EXPECT_EQ(DataOf(actor)->mFirmata->mSerialPort, 2);

  Deliver(1, FirmwareReport(2, 5, ""));
  EXPECT_EQ(actor->OutputText(kOutputFirmware), "???") << "port 1 is no longer heard";
  Deliver(2, FirmwareReport(2, 5, ""));
  EXPECT_EQ(actor->OutputText(kOutputFirmware), "v2.5");

  // Replaced again, the connection starts from activation's texts, whatever
  // the old one showed.
  actor->SetInput(kInputPort, 3);
  EXPECT_EQ(actor->OutputText(kOutputFirmware), "???");
  EXPECT_EQ(actor->OutputText(kOutputStatus), "");
}

// 258 is 0x0102 and 513 is 0x0201, so their low bytes are 2 and 1, and only the first matches port
// 2.
TEST_F(SerialLinkTest, OnlyTheLowByteOfThePortIsCompared) {
  struct Row {
    const char* mLabel;
    uint16_t mArrivalPort;
    bool mHeard;
  };
  const Row rows[] = {
      {"its own port", 2, true},
      {"258 has low byte 2", 258, true},
      {"0xFF02 has low byte 2", 0xFF02, true},
      {"another port", 3, false},
      {"513 has low byte 1", 513, false},
      {"port 0", 0, false},
  };
  orvsim::Actor* actor = ActiveActor(kOneInputPin);
  actor->SetInput(kInputPort, 2);
  // The same report arrives in each row, so the test relies on the outputs being set again even
  // when their text does not change. Clearing the log keeps an earlier row's entries from
  // counting.
  for (const Row& row : rows) {
    actor->ClearOutputLog();
    Deliver(row.mArrivalPort, FirmwareReport(2, 5, ""));
    EXPECT_EQ(!actor->OutputLog().empty(), row.mHeard) << row.mLabel;
  }
}

// Port 0 would match the initial mPort, so only the lack of a connection keeps those bytes out.
TEST_F(SerialLinkTest, BytesBeforeTheFirstPortValueAreDropped) {
  orvsim::Actor* actor = ActiveActor(kOneInputPin);
  actor->ClearOutputLog();
  // mPort is 0 until the first value, so port 0 is tried as well.
  Deliver(0, FirmwareReport(2, 5, ""));
  Deliver(1, FirmwareReport(2, 5, ""));
  EXPECT_TRUE(actor->OutputLog().empty());
  EXPECT_TRUE(host().SerialLog().empty()) << "nothing parsed, so no query burst";

  actor->SetInput(kInputPort, 1);
  Deliver(1, FirmwareReport(2, 5, ""));
  EXPECT_EQ(actor->OutputText(kOutputFirmware), "v2.5");
}

// Both receivers sit on one host, so the port comparison alone keeps the boards apart.
TEST_F(SerialLinkTest, TwoActorsOnOneBusEachHearOnlyTheirOwnBoard) {
  host().AttachEndpoint(1, &mBoard1);
  host().AttachEndpoint(2, &mBoard2);
  orvsim::Actor* first = ActiveActor(kOneInputPin);
  orvsim::Actor* second = ActiveActor(kOneInputPin);
  first->SetInput(kInputPort, 1);
  second->SetInput(kInputPort, 2);
  host().Pump();

  EXPECT_EQ(first->OutputText(kOutputFirmware), "v2.4");
  EXPECT_EQ(second->OutputText(kOutputFirmware), "v2.3");
  EXPECT_EQ(first->OutputText(kOutputStatus), "connected");
  EXPECT_EQ(second->OutputText(kOutputStatus), "connected");

  // Each board was asked once for its firmware, by its own actor only.
  auto firmwareQueries = [](const orvsim::ScriptedBoard& board) {
    int n = 0;
    for (const std::vector<uint8_t>& m : board.ReceivedMessages()) {
      if (Hex(m) == "F0 79 F7") ++n;
    }
    return n;
  };
  EXPECT_EQ(firmwareQueries(mBoard1), 1);
  EXPECT_EQ(firmwareQueries(mBoard2), 1);

  // The boards must have their pin modes before a changed pin 2 is reported as a reading.
  FlushPendingModes(first);
  FlushPendingModes(second);
  // Outputs are numbered from 1, so with 3 fixed ones the button is output 4.
  const int32_t buttonOutput = kFixedOutputPropertyCount + 1;
  mBoard1.SetDigitalInput(2, true);
  host().Pump();
  EXPECT_EQ(first->OutputInteger(buttonOutput), 1);
  EXPECT_EQ(second->OutputInteger(buttonOutput), 0) << "board 1's reading reached actor 2";

  // The two boards now change in opposite directions within one pump, so crossed readings would
  // show up as swapped values.
  mBoard2.SetDigitalInput(2, true);
  mBoard1.SetDigitalInput(2, false);
  host().Pump();
  EXPECT_EQ(first->OutputInteger(buttonOutput), 0);
  EXPECT_EQ(second->OutputInteger(buttonOutput), 1);
}

}  // namespace
