// The editor dialog's check of the text being edited, through the loaded
// plug-in: the verdict and message the dialog shows, and what the check does
// to the actor's pin properties while the dialog is open.
#include <string>
#include <vector>

#include "editor_support.h"

namespace {

using editor_test::kFormatHint;
using editor_test::PinInputNames;
using editor_test::PinOutputNames;
using editor_test::ValidateInDialog;
using editor_test::Verdict;

class ValidationTest : public PluginTest {};

const std::string kTypeInvalid3 =
    "Line 3: The pin type must be one of these: ANALOG, DIGITAL, PWM, SERVO, STEPPER, ENCODER, "
    "or PULLUP.";
const std::string kNumberInvalid3 =
    "Line 3: The pin number after the PIN statement must be an valid integer.";

struct ValidationCase {
  const char* mLabel;
  std::string mText;
  bool mValid;
  std::string mLineMessage;  // without the hint; empty for a valid text
};

// Line ends reach the parser as line feeds, whatever the editor holds; the
// line numbers in messages must count them as the user sees the lines.
TEST_F(ValidationTest, VerdictAndMessageForEachText) {
  const std::vector<ValidationCase> cases = {
      {"empty text", "", true, ""},
      {"spaces and tabs", "  \t \t ", true, ""},
      {"three line feeds", "\n\n\n", true, ""},
      {"comments only", "// one\r// two\r\n//\n", true, ""},
      {"one pin, no line end", "PIN 13 DIGITAL OUTPUT", true, ""},
      {"one pin, CR", "PIN 13 DIGITAL OUTPUT\r", true, ""},
      {"one pin, CR LF", "PIN 13 DIGITAL OUTPUT\r\n", true, ""},
      {"same pin twice", "PIN 13 DIGITAL OUTPUT\nPIN 13 DIGITAL OUTPUT", true, ""},
      {"CR LF lines, line 3 bad", "PIN 2 DIGITAL INPUT\r\nPIN 3 DIGITAL INPUT\r\nPIN 4 BOGUS INPUT",
       false, kTypeInvalid3},
      {"LF LF then a bad number", "\n\nPIN x DIGITAL INPUT", false, kNumberInvalid3},
      {"two lone CRs count two lines", "PIN 2 DIGITAL INPUT\r\rPIN x DIGITAL INPUT", false,
       kNumberInvalid3},
      {"CR LF then CR count two lines", "PIN 2 DIGITAL INPUT\r\n\rPIN x DIGITAL INPUT", false,
       kNumberInvalid3},
      {"LF CR count two lines", "PIN 2 DIGITAL INPUT\n\rPIN x DIGITAL INPUT", false,
       kNumberInvalid3},
      {"only the first of two errors", "PIN 3 DIGITAL\r\nPIN 4 RELAY OUTPUT", false,
       "Line 1: The pin direction (INPUT or OUTPUT) is missing."},
      {"leading blanks on the bad line", "PIN 2 DIGITAL INPUT\n\t  PIN 3 ANALOG OUTPUT", false,
       "Line 2: the pin type 'analog' cannot be used as an output"},
      {"text ends at an embedded NUL", std::string("PIN 2 DIGITAL INPUT\0PIN x", 25), true, ""},
  };
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(c.mLabel);
    const auto verdict = ValidateInDialog(*actor, c.mText);
    EXPECT_EQ(verdict.mValid, c.mValid);
    EXPECT_EQ(verdict.mMessage, c.mValid ? "" : c.mLineMessage + "\r" + kFormatHint);
  }
}

// The message is cut to the room the dialog gives, less one byte for the NUL.
TEST_F(ValidationTest, MessageCutToTheBuffer) {
  const std::string full = kTypeInvalid3 + "\r" + kFormatHint;
  const std::string text = "PIN 2 DIGITAL INPUT\nPIN 3 DIGITAL INPUT\nPIN 4 BOGUS INPUT";
  struct Room {
    int32_t mCapacity;
    std::string mMessage;
  };
  const std::vector<Room> rooms = {
      {40, full.substr(0, 39)},
      {1, ""},
      {static_cast<int32_t>(full.size()), full.substr(0, full.size() - 1)},
      {static_cast<int32_t>(full.size() + 1), full},
  };
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  for (const Room& room : rooms) {
    SCOPED_TRACE("capacity " + std::to_string(room.mCapacity));
    const auto verdict = ValidateInDialog(*actor, text, room.mCapacity);
    EXPECT_FALSE(verdict.mValid);
    EXPECT_EQ(verdict.mMessage, room.mMessage);
  }
}

// A good text rebuilds the pins before the dialog closes; a text with an
// error on line 5 after four good pins leaves them as they were.
TEST_F(ValidationTest, GoodTextAppliesAtOnceBadTextChangesNothing) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData("PIN 13 \"lamp\" DIGITAL OUTPUT\nPIN 2 \"button\" DIGITAL INPUT");
  ASSERT_EQ(PinInputNames(*actor), std::vector<std::string>{"lamp"});

  const auto bad = ValidateInDialog(*actor,
                                    "PIN 3 \"a\" DIGITAL OUTPUT\nPIN 4 \"b\" DIGITAL OUTPUT\n"
                                    "PIN 5 \"c\" DIGITAL INPUT\nPIN 6 \"d\" DIGITAL INPUT\n"
                                    "PIN 7 DIGITAL OUTPUT 0 5");
  EXPECT_FALSE(bad.mValid);
  EXPECT_EQ(bad.mMessage,
            "Line 5: The minimum and maximum for a digital pin is not 0 and 1.\r" + kFormatHint);
  EXPECT_EQ(PinInputNames(*actor), std::vector<std::string>{"lamp"});
  EXPECT_EQ(PinOutputNames(*actor), std::vector<std::string>{"button"});

  std::vector<std::string> inputsDuringDialog, outputsDuringDialog;
  uint8_t changed = 0xEE;
  actor->DoubleClick(
      [&](orvsim::EditorSession& session) {
        session.SetText("PIN 9 \"dimmer\" PWM OUTPUT 0 255\r\nPIN 10 \"pan\" SERVO OUTPUT");
        std::string message = "not written";
        EXPECT_TRUE(session.Validate(message));
        EXPECT_EQ(message, "");
        inputsDuringDialog = PinInputNames(*actor);
        outputsDuringDialog = PinOutputNames(*actor);
        return false;
      },
      &changed);
  EXPECT_EQ(inputsDuringDialog, (std::vector<std::string>{"dimmer", "pan"}));
  EXPECT_TRUE(outputsDuringDialog.empty());
  // Cancelled: the stored text's pins come back.
  EXPECT_EQ(PinInputNames(*actor), std::vector<std::string>{"lamp"});
  EXPECT_EQ(PinOutputNames(*actor), std::vector<std::string>{"button"});
}

// A text of comments only is valid and takes every pin property away.
TEST_F(ValidationTest, TextWithoutPinsRemovesEveryPin) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData("PIN 13 DIGITAL OUTPUT\nPIN 2 DIGITAL INPUT\nPIN 14 ANALOG INPUT");
  ASSERT_EQ(actor->Outputs().size(), 5u);
  size_t inputs = 0, outputs = 0;
  uint8_t changed = 0xEE;
  actor->DoubleClick(
      [&](orvsim::EditorSession& session) {
        session.SetText("// nothing here yet\n");
        std::string message;
        EXPECT_TRUE(session.Validate(message));
        inputs = actor->Inputs().size();
        outputs = actor->Outputs().size();
        return false;
      },
      &changed);
  EXPECT_EQ(inputs, 8u);
  EXPECT_EQ(outputs, 3u);
}

// When the host cannot give the block for the normalised text, the check
// says so instead of passing a text it never read, and the pins stay.
TEST_F(ValidationTest, NoMemoryForTheCheckIsAnErrorNotAPass) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData("PIN 13 \"lamp\" DIGITAL OUTPUT");
  Verdict verdict;
  uint8_t changed = 0xEE;
  actor->DoubleClick(
      [&](orvsim::EditorSession& session) {
        session.SetText("// no pins");
        host().FailAllocation(1);
        verdict.mValid = session.Validate(verdict.mMessage);
        return false;
      },
      &changed);
  EXPECT_FALSE(verdict.mValid);
  EXPECT_NE(verdict.mMessage, "");
  EXPECT_EQ(PinInputNames(*actor), std::vector<std::string>{"lamp"});
}

}  // namespace
