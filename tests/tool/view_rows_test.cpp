// The rows of a run's view, made from the properties the plug-in made for a
// text, the tool's one reading of that text, and a board's description as
// the wire watch decoded it from the board's own answers.
#include "tools/pinwright/view_rows.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "firmata/protocol.h"
#include "pinmap/pin_map.h"
#include "pinspec/pin_info.h"
#include "tool/tool_actor.h"
#include "tools/pinwright/commands.h"
#include "tools/pinwright/wire_watch.h"

namespace {

using pwtool::ViewPin;

constexpr int kBoardPins = 20;  // an Uno's: D0 to D13, then A0 to A5 from pin 14
constexpr int kFirstAnalogPin = 14;
constexpr uint8_t kAnalogBits = 12;  // not the Uno's 10: the rows must take the board's

// A board's answers to the capability and analog mapping queries: every pin
// digital in and out, 3, 5, 6, 9, 10 and 11 PWM and servo, the analog pins
// analog inputs of kAnalogBits.
std::vector<uint8_t> BoardAnswers() {
  std::vector<uint8_t> b = {firmata::kStartSysex, firmata::kCapabilityResponse};
  for (int pin = 0; pin < kBoardPins; ++pin) {
    b.insert(b.end(), {kFirmataModeInput, 1, kFirmataModeOutput, 1});
    if (pin == 3 || pin == 5 || pin == 6 || pin == 9 || pin == 10 || pin == 11) {
      b.insert(b.end(), {kFirmataModePwm, 8, kFirmataModeServo, 14});
    }
    if (pin >= kFirstAnalogPin) b.insert(b.end(), {kFirmataModeAnalog, kAnalogBits});
    b.push_back(firmata::kCapabilityPinEnd);
  }
  b.push_back(firmata::kEndSysex);
  b.insert(b.end(), {firmata::kStartSysex, firmata::kAnalogMappingResponse});
  for (int pin = 0; pin < kBoardPins; ++pin) {
    b.push_back(pin >= kFirstAnalogPin ? static_cast<uint8_t>(pin - kFirstAnalogPin)
                                       : firmata::kAnalogNotMapped);
  }
  b.push_back(firmata::kEndSysex);
  return b;
}

const char kText[] =
    "PIN 14 \"knob\" ANALOG INPUT \"A0, no range: the board's resolution\"\n"
    "PIN 3 \"lamp\" DIGITAL OUTPUT 0 1 \"a LED\"\n"
    "PIN 2 \"button\" DIGITAL INPUT \"no range\"\n"
    "PIN 5 \"dimmer\" PWM OUTPUT \"no range: a duty of 8 bits\"\n"
    "PIN 9 SERVO OUTPUT \"no name, no range: an angle\"\n"
    "PIN 15 \"level\" ANALOG INPUT 0 100 \"A1 with a range\"\n";

class ViewRowsTest : public ToolActorTest {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> answers = BoardAnswers();
    mBoard.FromBoard(answers.data(), answers.size());
  }
  pwtool::WireWatch mBoard;
};

TEST_F(ViewRowsTest, OneRowPerPinPropertyJoinedToItsPinAndTheBoard) {
  Apply(kText);
  const std::vector<ViewPin> rows = pwtool::MakeViewRows(actor().Inputs(), actor().Outputs(),
                                                         pwtool::ReadTextPins(kText), mBoard);
  const int32_t firstOutput = static_cast<int32_t>(pwtool::Session::kFixedOutputs + 1);
  const int32_t firstInput = static_cast<int32_t>(pwtool::Session::kFixedInputs + 1);
  struct Row {
    const char* label;
    int32_t property;
    bool toBoard;
    const char* name;
    const char* key;
    int64_t pin;
    const char* boardName;
    int32_t type;
    int64_t min, max;
  };
  const Row expected[] = {
      {"analog input without a range", firstOutput, false, "knob", "", 14, "A0",
       kPinTypeAnalogInput, 0, (1 << kAnalogBits) - 1},
      {"digital input without a range", firstOutput + 1, false, "button", "", 2, "D2",
       kPinTypeDigitalInput, 0, 1},
      {"analog input with a range", firstOutput + 2, false, "level", "", 15, "A1",
       kPinTypeAnalogInput, 0, 100},
      {"digital output", firstInput, true, "lamp", "1", 3, "D3", kPinTypeDigitalOutput, 0, 1},
      {"PWM without a range", firstInput + 1, true, "dimmer", "2", 5, "D5", kPinTypePwmOutput, 0,
       255},
      {"servo named by the actor", firstInput + 2, true, "value 3", "3", 9, "D9",
       kPinTypeServoOutput, 0, 180},
  };
  ASSERT_EQ(rows.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& e = expected[i];
    const ViewPin& r = rows[i];
    EXPECT_EQ(r.mProperty, e.property) << e.label;
    EXPECT_EQ(r.mToBoard, e.toBoard) << e.label;
    EXPECT_EQ(r.mName, e.name) << e.label;
    EXPECT_EQ(r.mKey, e.key) << e.label;
    EXPECT_EQ(r.mPin, e.pin) << e.label;
    EXPECT_EQ(r.mBoardName, e.boardName) << e.label;
    EXPECT_EQ(r.mType, e.type) << e.label;
    EXPECT_EQ(r.mMin, e.min) << e.label;
    EXPECT_EQ(r.mMax, e.max) << e.label;
    // Readings start from what the actor's output shows.
    EXPECT_EQ(r.mHaveValue, !e.toBoard) << e.label;
  }
}

TEST_F(ViewRowsTest, APropertyNoRecordNamesShowsNoPin) {
  Apply(kText);
  struct Case {
    const char* label;
    std::string text;  // what the tool read, not what the actor applied
  };
  const Case cases[] = {
      {"no records at all", ""},
      {"records of other names", "PIN 14 \"dial\" ANALOG INPUT\nPIN 3 \"led\" DIGITAL OUTPUT\n"},
  };
  for (const Case& c : cases) {
    const std::vector<ViewPin> rows = pwtool::MakeViewRows(actor().Inputs(), actor().Outputs(),
                                                           pwtool::ReadTextPins(c.text), mBoard);
    ASSERT_EQ(rows.size(), 6u) << c.label;
    // Still every property, named and limited by the actor; no pin, so no
    // board name, and a whole range drawn as 0 to 1.
    EXPECT_EQ(rows[0].mName, "knob") << c.label;
    EXPECT_EQ(rows[2].mMax, 100) << c.label;
    EXPECT_EQ(rows[3].mKey, "1") << c.label;
    for (const ViewPin& r : rows) {
      EXPECT_EQ(r.mPin, -1) << c.label << ": " << r.mName;
      EXPECT_EQ(r.mBoardName, "") << c.label << ": " << r.mName;
      EXPECT_EQ(r.mType, kPinTypeUnknown) << c.label << ": " << r.mName;
    }
  }
}

TEST_F(ViewRowsTest, RowsOfLinesTheBoardCannotServeAreMarked) {
#ifndef PINWRIGHT_HAS_PIN_MAP
  GTEST_SKIP() << "this build has no pin map, so no board notes to mark rows by";
#endif
  // Pin 4 has no PWM on this board, pin 7 no servo: their board notes mark
  // their rows, and only theirs.
  const std::string text =
      "PIN 2 \"button\" DIGITAL INPUT\n"
      "PIN 4 \"fan\" PWM OUTPUT\n"
      "PIN 3 \"lamp\" DIGITAL OUTPUT\n"
      "PIN 7 \"arm\" SERVO OUTPUT\n";
  Apply(text);
  const PinInfoList records = pwtool::ReadTextPins(text);
  const std::vector<PinNote> notes = pwtool::FindBoardNotes(mBoard, records);
  const std::vector<ViewPin> rows =
      pwtool::MakeViewRows(actor().Inputs(), actor().Outputs(), records, mBoard, notes);
  struct Row {
    const char* label;
    const char* name;
    bool unserved;
  };
  const Row expected[] = {
      {"a digital input the board has", "button", false},
      {"PWM on a pin without it", "fan", true},
      {"a digital output the board has", "lamp", false},
      {"a servo on a pin without it", "arm", true},
  };
  ASSERT_EQ(rows.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].mName, expected[i].name) << expected[i].label;
    EXPECT_EQ(rows[i].mUnserved, expected[i].unserved) << expected[i].label;
  }
  // Without notes no row is marked.
  for (const ViewPin& r :
       pwtool::MakeViewRows(actor().Inputs(), actor().Outputs(), records, mBoard)) {
    EXPECT_FALSE(r.mUnserved) << r.mName;
  }
}

TEST(ReadTextPins, ReadsAsTheEditorsCheckDoes) {
  // CR and CR LF end lines as LF does; a text the parser refuses gives none.
  EXPECT_EQ(pwtool::ReadTextPins("PIN 3 DIGITAL OUTPUT\rPIN 4 DIGITAL INPUT\r\n").size(), 2u);
  EXPECT_TRUE(pwtool::ReadTextPins("PIN 3 DIGITAL OUTPUT\nPIN 4 BOGUS INPUT\n").empty());
}

TEST_F(ViewRowsTest, ReportsAreCountedByChannelAndPort) {
  Apply(kText);
  const std::vector<ViewPin> rows = pwtool::MakeViewRows(actor().Inputs(), actor().Outputs(),
                                                         pwtool::ReadTextPins(kText), mBoard);
  // Two readings of A0 (channel 0), one of port 0 (pins 0 to 7).
  const uint8_t readings[] = {firmata::kAnalogMessage,  1, 0, firmata::kAnalogMessage, 2, 0,
                              firmata::kDigitalMessage, 4, 0};
  mBoard.FromBoard(readings, sizeof readings);
  struct Case {
    const char* label;
    size_t row;
    int64_t reports;
  };
  const Case cases[] = {
      {"analog input: its channel's messages", 0, 2},
      {"digital input: its port's messages", 1, 1},
      {"an analog channel without messages", 2, 0},
      {"a written pin: the wire does not tell", 3, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pwtool::ReportsOf(rows[c.row], mBoard), c.reports) << c.label;
  }
  ViewPin unjoined = rows[0];
  unjoined.mPin = -1;
  EXPECT_EQ(pwtool::ReportsOf(unjoined, mBoard), -1) << "a row without a pin";
}

}  // namespace
