// What the board sends, as the actor shows it on its outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_test.h"

namespace {

std::string Describe(const orvsim::OutputChange& change) {
  const char* type = change.mType == kValueTypeBoolean   ? "bool"
                     : change.mType == kValueTypeInteger ? "int"
                                                         : "string";
  return std::to_string(change.mOutput) + " " + type + " " +
         (change.mType == kValueTypeString ? change.mText : std::to_string(change.mInteger));
}

std::vector<std::string> Describe(const std::vector<orvsim::OutputChange>& log) {
  std::vector<std::string> lines;
  for (const orvsim::OutputChange& change : log) lines.push_back(Describe(change));
  return lines;
}

// Pins 0..13 not analog, 14..19 channels 0..5, as an Uno answers.
std::vector<uint8_t> UnoAnalogMapping() {
  std::vector<uint8_t> bytes{0xF0, 0x6A};
  for (int pin = 0; pin < 14; ++pin) bytes.push_back(0x7F);
  for (uint8_t channel = 0; channel < 6; ++channel) bytes.push_back(channel);
  bytes.push_back(0xF7);
  return bytes;
}

class BoardDataTest : public ActorTest {};

TEST_F(BoardDataTest, FirmwareReportShowsVersionAndConnected) {
  orvsim::Actor* actor = ActiveActor("");
  actor->SetInput(kInputPort, 1);
  actor->ClearOutputLog();
  ClearSent();

  Deliver(1, FirmwareReport(2, 5, "AB"));
  EXPECT_EQ(Describe(actor->OutputLog()),
            (std::vector<std::string>{"1 string v2.5", "2 string connected"}));
  EXPECT_EQ(SentTo(1).size(), 70u * 3 - 1) << "the query burst follows the report";
}

// Versions of 10 and above exist in the Firmata family; they are written in
// decimal, on the firmware output and in the actor's help alike.
TEST_F(BoardDataTest, FirmwareVersionsAreWrittenInDecimal) {
  struct Row {
    uint8_t mMajor, mMinor;
    const char* mText;
  };
  const Row rows[] = {
      {2, 5, "v2.5"}, {0, 0, "v0.0"}, {2, 10, "v2.10"}, {10, 3, "v10.3"}, {127, 127, "v127.127"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mText);
    orvsim::Actor* actor = ActiveActor("");
    actor->SetInput(kInputPort, 1);
    Deliver(1, FirmwareReport(row.mMajor, row.mMinor, "StandardFirmata.ino"));
    EXPECT_EQ(actor->OutputText(1), row.mText);
    const std::string help = actor->Help(0, 0);
    EXPECT_NE(help.find(std::string("StandardFirmata.ino ") + row.mText), std::string::npos)
        << help;
  }
}

TEST_F(BoardDataTest, ReadingsReachEveryRecordOfThePinThenOnePulse) {
  // Pin 2 at positions 1 and 3: outputs 4 and 6.
  orvsim::Actor* actor = ActiveActor(
      "PIN 2 DIGITAL INPUT\n"
      "PIN 14 ANALOG INPUT\n"
      "PIN 2 \"again\" DIGITAL INPUT\n"
      "PIN 13 DIGITAL OUTPUT\n");
  actor->SetInput(kInputPort, 1);
  FlushPendingModes(actor);
  Deliver(1, UnoAnalogMapping());
  actor->ClearOutputLog();

  Deliver(1, Bytes("90 04 00"));
  EXPECT_EQ(Describe(actor->OutputLog()),
            (std::vector<std::string>{"4 int 1", "6 int 1", "3 bool 1"}));

  actor->ClearOutputLog();
  Deliver(1, Bytes("E0 00 04"));  // channel 0 is pin 14
  EXPECT_EQ(Describe(actor->OutputLog()), (std::vector<std::string>{"5 int 512", "3 bool 1"}));
}

TEST_F(BoardDataTest, ReadingForAPinInNoRecordChangesNothing) {
  orvsim::Actor* actor = ActiveActor("PIN 14 ANALOG INPUT\nPIN 2 DIGITAL INPUT\n");
  actor->SetInput(kInputPort, 1);
  FlushPendingModes(actor);
  Deliver(1, UnoAnalogMapping());
  actor->ClearOutputLog();

  Deliver(1, Bytes("E1 7F 07"));  // channel 1 is pin 15, which no line names
  EXPECT_TRUE(actor->OutputLog().empty());
}

TEST_F(BoardDataTest, ExchangeThatNoGenSpecAskedForGeneratesNothing) {
  host().AttachEndpoint(1, &mBoard1);
  const std::string spec = "PIN 2 DIGITAL INPUT\n";
  orvsim::Actor* actor = ActiveActor(spec);
  Connect(actor, 1);
  // The board answered every pin state query, so the exchange is complete.
  ASSERT_EQ(DataOf(actor)->mFirmata->mExchange.mPinStatesReceived, 1);
  EXPECT_EQ(actor->SavePrivateData(), spec);
  EXPECT_TRUE(host().UndoNames().empty());
  EXPECT_EQ(actor->OutputText(kOutputStatus), "connected");
}

}  // namespace
