// What waits for the board's capability answer, through the plug-in: writes
// held while the board answers, nothing for pins it does not list, and
// PULLUP as the board offers it. (The images themselves: the conformance
// suite's listed_pins_test.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_test.h"
#include "firmata/protocol.h"

namespace {

class ListedPinsTest : public ActorTest {
 protected:
  // Whether the board received a message starting with `prefix`.
  static bool Received(const orvsim::ScriptedBoard& board, const std::vector<uint8_t>& prefix) {
    for (const std::vector<uint8_t>& m : board.ReceivedMessages()) {
      if (m.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), m.begin()))
        return true;
    }
    return false;
  }
};

// Between the board query burst and the capability answer the board reads
// nothing: a lamp switched on then, and the modes of the text, go out once
// the answer is in, modes first.
TEST_F(ListedPinsTest, WritesWaitForTheCapabilityAnswer) {
  orvsim::Actor* actor = ActiveActor("PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 0\n");
  actor->SetInput(kInputPort, 1);
  EXPECT_EQ(SentTo(1), "F0 79 F7");
  ClearSent();
  Deliver(1, FirmwareReport(2, 4, "StandardFirmata.ino"));
  const std::string burst = SentTo(1);
  EXPECT_EQ(burst.substr(0, 17), "F0 69 F7 F0 6B F7") << "the burst, and nothing before it";
  ClearSent();
  actor->SetInput(kFixedInputPropertyCount + 1, 1);
  Deliver(1, Bytes("F0 6A 7F 7F F7"));  // the mapping answer: the board is still busy
  EXPECT_EQ(SentTo(1), "") << "written while the board reads nothing";

  // Pins 0 and 1 absent, 2 to 13 digital.
  std::string capability = "F0 6C 7F 7F";
  for (int pin = 2; pin <= 13; ++pin) capability += " 00 01 01 01 7F";
  Deliver(1, Bytes(capability + " F7"));
  const std::string sent = SentTo(1);
  EXPECT_EQ(sent.substr(0, 17), "F4 0D 01 91 20 00") << sent;
  EXPECT_NE(sent.find("F0 6D 02 F7"), std::string::npos) << "then the state queries";
}

// Lines for pins the board lacks keep their properties; no mode and no value
// reaches the board for them, not at connection, not on a live apply, not
// after a restart. The pins the board has work as ever.
TEST_F(ListedPinsTest, PinsTheBoardLacksAreNeverWritten) {
  host().AttachEndpoint(1, &mBoard1);  // an Uno: pins 0 to 19
  const char kText[] =
      "PIN 20 \"a6\" DIGITAL OUTPUT 0 1 1\n"
      "PIN 62 \"dimmer\" PWM OUTPUT 0 255 100\n"
      "PIN 110 \"typo\" ANALOG INPUT 0 1023 0\n"
      "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 1\n";
  orvsim::Actor* actor = ActiveActor(kText);
  Connect(actor, 1);
  EXPECT_EQ(actor->Inputs().size(), kFixedInputPropertyCount + 3u);
  EXPECT_EQ(actor->Outputs().size(), kFixedOutputPropertyCount + 1u);
  EXPECT_EQ(mBoard1.PinMode(13), kFirmataModeOutput);
  EXPECT_EQ(mBoard1.PinValue(13), 1);

  actor->SetPrivateData(std::string(kText) + "// again\n");
  actor->SetInput(kFixedInputPropertyCount + 1, 0);  // pin 20
  actor->SetInput(kFixedInputPropertyCount + 2, 7);  // pin 62
  mBoard1.Reset(true);
  host().Pump();
  EXPECT_EQ(mBoard1.AbsentPinModes(), 0);
  EXPECT_FALSE(Received(mBoard1, {0x92})) << "a port message for pin 20";
  EXPECT_FALSE(Received(mBoard1, {firmata::kStartSysex, firmata::kExtendedAnalog, 62}));
  EXPECT_EQ(mBoard1.PinMode(13), kFirmataModeOutput) << "set up again after the restart";
  EXPECT_EQ(mBoard1.PinValue(13), 1);
}

// PULLUP where the board lists it is mode 11, as ever; where it does not
// (the images), INPUT and a 1 in the port message, and the pin reads.
TEST_F(ListedPinsTest, PullupAsTheBoardOffersIt) {
  orvsim::BoardProfile withPullup = orvsim::UnoProfile();
  withPullup.mPins[2].push_back({kFirmataModePullup, 1});
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "listed" : "not listed");
    orvsim::ScriptedBoard board(listed ? withPullup : orvsim::UnoProfile());
    host().AttachEndpoint(1, &board);
    orvsim::Actor* actor = ActiveActor("PIN 2 \"button\" PULLUP INPUT 0 1 0\n");
    Connect(actor, 1);
    EXPECT_EQ(Received(board, {firmata::kSetPinMode, 2, kFirmataModePullup}), listed);
    EXPECT_EQ(Received(board, {firmata::kSetPinMode, 2, kFirmataModeInput}), !listed);
    EXPECT_EQ(Received(board, {0x90, 0x04, 0x00}), !listed) << "the pull-up's 1";
    EXPECT_EQ(board.PinMode(2), listed ? kFirmataModePullup : kFirmataModeInput);
    EXPECT_EQ(actor->OutputInteger(kFixedOutputPropertyCount + 1), 1) << "the pull-up's level";
    board.SetDigitalInput(2, false);
    host().Pump();
    EXPECT_EQ(actor->OutputInteger(kFixedOutputPropertyCount + 1), 0) << "the button pressed";
    actor->Activate(false);
    host().DetachEndpoint(1);
  }
}

}  // namespace
