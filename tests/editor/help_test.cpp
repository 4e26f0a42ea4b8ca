// Help texts through the loaded plug-in: the actor's text with the board's
// firmware, the fixed properties' texts, and each pin's own help.
#include <string>
#include <vector>

#include "boards/scripted/scripted_board.h"
#include "editor_support.h"

namespace {

// The actor's text: a format whose one %s receives the firmware description.
const std::string kActorFormat =
    "Performs input and/or output to an Arduino board that supports the Firmata protocol. "
    "(Current Firmatata firmware: %s)\rUsing this actor requires setup of both Orvello "
    "and your Arduino board. Before continuing, please read the READ ME document included "
    "with the download of this actor.\rTo define the inputs and outputs to and from "
    "your Arduino, enter the number of Arduino inputs you need in the 'digital in', "
    "and 'analog in' actor inputs, and the number of Arduino outputs you need in the "
    "'digital out', 'pwm_out', and 'servo_out' actor inputs. Then, click the '-' sign "
    "to the left of the words 'gen spec'. This will ask the board to report it's capabilities, "
    "generate the requested pin specification, and automatically add the necessary "
    "inputs and outputs to this actor. (If you ask for more inputs or outputs than "
    "available on your Arduino, the 'gen spec' function will give you as many as it "
    "can.)\rYou can customize the function of the Arduino pins at any time by double-clicking "
    "this actor and changing the pin specification shown in the editor dialog. Documentation "
    "on the format of for the pin definitions is available by clicking the \"Help\" "
    "button at the bottom of the dialog.\r";

// The description goes in by position, not through a printf-style call, so a "%" inside it would
// stay as it is. The format must keep its "%s": without one, find gives npos and replace throws
// std::out_of_range.
std::string ActorText(const std::string& description) {
  std::string text = kActorFormat;
  return text.replace(text.find("%s"), 2, description);
}

// Expected in place of a firmware description both before a board has answered and again once the
// actor is deactivated. Its length, 45 characters, also enters the size arithmetic in
// ActorTextWithoutABoard.
const std::string kNotConnected = "Not Connected or Not Running Firmata Firmware";

class HelpTest : public PluginTest {
 protected:
  // Connects the actor to `board` on port 1 and lets the board answer.
  void Connect(orvsim::Actor& actor, orvsim::ScriptedBoard& board) {
    // The host is handed the address of the caller's board, so the board has to outlive the
    // attachment. A test that goes through several boards detaches port 1 before the next one
    // takes it.
    host().AttachEndpoint(1, &board);
    actor.Activate(true);
    // Input 1 is the port number, and its value 1 selects the endpoint attached above.
    actor.SetInput(1, 1);
    // The exchange with the board runs here; without it the firmware output and the help text
    // would be read before the board had answered.
    host().Pump();
  }
};

// One property and the text expected for it. Kind 1 addresses the actor's inputs and kind 2 its
// outputs, and mNumber counts from 1 within that kind.
struct FixedHelp {
  const char* mLabel;
  uint8_t mKind;
  uint16_t mNumber;
  const char* mText;
};

// The texts are the product's own, spelling and all; a host asks with
// whatever room it has, and gets the text cut to that room less one byte.
TEST_F(HelpTest, FixedPropertiesAnswerWithTheirOwnText) {
  // The eight inputs and three outputs listed here exist whatever the pin text says, which is why
  // pin properties begin at input 9 and output 4 in the tests below. The question marks in the
  // firmware text are escaped because two of them followed by a quote form a trigraph in language
  // modes that still have those.
  const std::vector<FixedHelp> texts = {
      {"port", 1, 1,
       "The serial port to which the Arduino is connected, from 1 to 8. Choose \"Serial "
       "Port Setup\" in the \"Communications\" menu to specify a the serial port used "
       "by Arduino. Don't forget to choose \"Enable Serial Ports\" after you've done this, "
       "otherwise no serial communications will occur."},
      {"digital_in", 1, 2,
       "The number of digital inputs required for your Arduino hardware setup when using "
       "the 'gen spec' function."},
      {"analog_in", 1, 3,
       "The number of analog inputs required for your Arduino hardware setup when using "
       "the 'gen spec' function."},
      {"encoder_in", 1, 4,
       "The number of encoder inputs required for your Arduino hardware setup when using "
       "the 'gen spec' function."},
      {"digital_out", 1, 5,
       "The number of digital outputs required for your Arduino hardware setup when using "
       "the 'gen spec' function."},
      {"pwm_out", 1, 6,
       "The number of pulse width modulation (PWM) outputs required for your Arduino hardware "
       "setup when using the 'gen spec' function."},
      {"servo_out", 1, 7,
       "The number of servo outputs required for your Arduino hardware setup when using "
       "the 'gen spec' function."},
      {"gen_spec", 1, 8,
       "Trigger this input to automatically generate a pin specification for all pins "
       "supported by your Arduino. You can double-click the actor to examine and customize "
       "the specification if desired."},
      {"firmware", 2, 1,
       "Outputs the Firmata version running on your Arduino once a connection has been "
       "established. This allows you to be sure that the Arduino an be accessed via the "
       "serial port and that it is running the Firmata firmware. If this input shows '?\?\?' "
       "then the actor has not established communication with the Arduino, or the Arduino "
       "is not the Firmata firmware. (The full firmware name and version be seen in the "
       "Information view when you hover over the center of this actor.)"},
      {"status", 2, 2,
       "When using the 'gen spec' function, reports the current status.\rIt will change "
       "to 'get board info' after triggering the 'gen spec' input. Once the board responds "
       "with its capabilities, the specification will be generated and this output will "
       "change to 'ready' if the specification was successfully generated, or 'error: "
       "not enough pins' if some of the pins you requested could not be generated.\rIf "
       "this output is stuck at 'get board info' then you've either forgotten to set up "
       "serial communications to the board, or the board isn't running the Firmata firmware."},
      {"data", 2, 3, "Sends a trigger whenever new data is received from the Arduino."},
  };
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  for (const FixedHelp& h : texts) {
    SCOPED_TRACE(h.mLabel);
    EXPECT_EQ(actor->Help(h.mKind, h.mNumber), h.mText);
    // Room for 40 bytes leaves 39 characters and the closing NUL. Each text in the table is longer
    // than that, so the cut takes effect in every case.
    EXPECT_EQ(actor->Help(h.mKind, h.mNumber, 40), std::string(h.mText).substr(0, 39));
  }
}

// The whole text reaches a host that has room for it: nothing is lost to an
// inner buffer smaller than the host's.
TEST_F(HelpTest, ActorTextWithoutABoard) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  const std::string full = ActorText(kNotConnected);
  // 1181 is the length of the format without its "%s". With the 45 characters of the description
  // the whole text is 1226, well over the 1024 bytes used for the cut below. A change of wording
  // that alters the length has to be made here too.
  ASSERT_EQ(full.size(), 1181u + kNotConnected.size());
  // Kinds other than 1 and 2 get the actor's text, and the number passed along makes no difference
  // to it.
  for (uint8_t kind : std::vector<uint8_t>{0, 3, 255}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    EXPECT_EQ(actor->Help(kind, 0), full);
    EXPECT_EQ(actor->Help(kind, 1, 4096), full);
  }
  const std::string cut = actor->Help(0, 0, 1024);
  EXPECT_EQ(cut, full.substr(0, 1023));
  // The ending is spelled out so that the place of the cut is checked against fixed words, not
  // only against a substring of the text built above.
  EXPECT_EQ(cut.substr(cut.size() - 14), "double-clickin");
  // The exact boundary: 1227 bytes hold all 1226 characters and the NUL, while 1226 bytes lose the
  // last character, a carriage return.
  EXPECT_EQ(actor->Help(0, 0, static_cast<uint32_t>(full.size() + 1)), full);
  EXPECT_EQ(actor->Help(0, 0, static_cast<uint32_t>(full.size())), full.substr(0, full.size() - 1));
}

TEST_F(HelpTest, ActorTextNamesTheBoardsFirmware) {
  // A copy of the Uno profile that differs only in its empty name, so the version string taken
  // from the named board below holds for both.
  orvsim::BoardProfile unnamed = orvsim::UnoProfile();
  unnamed.mFirmwareName.clear();
  orvsim::ScriptedBoard named(orvsim::UnoProfile());
  orvsim::ScriptedBoard nameless(unnamed);
  const std::string version = "v" + std::to_string(named.Profile().mFirmwareMajor) + "." +
                              std::to_string(named.Profile().mFirmwareMinor);
  const std::vector<std::pair<orvsim::ScriptedBoard*, std::string>> boards = {
      {&named, named.Profile().mFirmwareName + " " + version},
      {&nameless, "Unnamed Firmware " + version},
  };
  for (const auto& [board, description] : boards) {
    SCOPED_TRACE(description);
    auto* actor = NewActor();
    ASSERT_NE(actor, nullptr);
    Connect(*actor, *board);
    // The firmware output carries the version alone, while the help text puts the name before it.
    // Stopping here keeps a failed connection from showing up as a wrong help text.
    ASSERT_EQ(actor->OutputText(1), version) << "the board did not answer";
    EXPECT_EQ(actor->Help(0, 0), ActorText(description));
    // Deactivation releases the connection: the board is no longer known.
    actor->Activate(false);
    EXPECT_EQ(actor->Help(0, 0), ActorText(kNotConnected));
    DisposeActor(actor);
    host().DetachEndpoint(1);
  }
}

// Pin properties show the help of their own line, as written: no formatting
// is applied, so a "%" stays a "%". Numbers with no pin get an empty text.
TEST_F(HelpTest, PinPropertiesShowTheirLinesHelp) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  // Pins the board drives become actor inputs and pins it reads become actor outputs, each group
  // in line order. Pins 13, 9 and 10 are therefore inputs 9, 10 and 11, and pins 2 and 14 are
  // outputs 4 and 5.
  actor->SetPrivateData(
      "PIN 13 \"lamp\" DIGITAL OUTPUT \"100% on when 1, %s %d %n\"\n"
      "PIN 2 DIGITAL INPUT \"the start   button\"\n"
      "PIN 9 PWM OUTPUT 0 255\n"
      "PIN 14 ANALOG INPUT 0 1023 \"light on A0\"\n"
      "PIN 10 SERVO OUTPUT 0 180 90 \"pan\"");
  struct PinHelp {
    const char* mLabel;
    uint8_t mKind;
    uint16_t mNumber;
    std::string mText;
  };
  // Besides the real pins, the cases probe both ends of the number range: 0 lies below the first
  // property, where an index found by subtraction would wrap, and 65535 is the largest value the
  // 16-bit number can hold.
  const std::vector<PinHelp> cases = {
      {"first output pin", 1, 9, "100% on when 1, %s %d %n"},
      {"output pin without help", 1, 10, ""},
      {"third output pin", 1, 11, "pan"},
      {"beyond the output pins", 1, 12, ""},
      {"last input number", 1, 65535, ""},
      {"first input pin, spaces folded", 2, 4, "the start button"},
      {"second input pin", 2, 5, "light on A0"},
      {"beyond the input pins", 2, 6, ""},
      {"input number 0", 1, 0, ""},
      {"output number 0", 2, 0, ""},
  };
  for (const PinHelp& c : cases) {
    SCOPED_TRACE(c.mLabel);
    EXPECT_EQ(actor->Help(c.mKind, c.mNumber), c.mText);
  }
}

// Before any text was applied there are no pin lists at all.
TEST_F(HelpTest, PinNumbersBeforeAnyTextGiveEmptyTexts) {
  auto* actor = CreateBareActor();
  ASSERT_NE(actor, nullptr);
  EXPECT_EQ(actor->Help(1, 9), "");
  EXPECT_EQ(actor->Help(2, 4), "");
  // The fixed properties do not depend on a pin text, so their help is there even now.
  EXPECT_NE(actor->Help(1, 1), "");
  EXPECT_EQ(actor->Help(0, 0), ActorText(kNotConnected));
}

// Capacity 0 leaves the host's buffer alone (its guard bytes catch any
// write); capacity 1 gets a lone NUL.
TEST_F(HelpTest, TinyCapacities) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData("PIN 13 DIGITAL OUTPUT \"lamp\"");
  // One pair for each source of text: the actor, a fixed input, a fixed output, a pin with help,
  // and a number past the last pin, whose text is empty at any capacity.
  for (const auto& [kind, number] :
       std::vector<std::pair<uint8_t, uint16_t>>{{0, 0}, {1, 1}, {2, 3}, {1, 9}, {1, 10}}) {
    SCOPED_TRACE(std::to_string(kind) + "/" + std::to_string(number));
    EXPECT_EQ(actor->Help(kind, number, 0), "");
    EXPECT_EQ(actor->Help(kind, number, 1), "");
  }
  // Three bytes hold two characters and the NUL, so pin help is cut by the same rule as the fixed
  // texts.
  EXPECT_EQ(actor->Help(1, 9, 3), "la");
}

}  // namespace
