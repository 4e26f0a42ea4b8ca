// The hints for a text's classic mistakes: each line as the editor's check
// refuses it, the catalogue's message it gets (which the hint never
// changes), and the hint said after it.
#include "pinspec/text_hints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pinspec/pin_info.h"

namespace {

// The two numbers are the pin of A0 and the count of analog inputs. The cases below follow from
// them: a3 on the Mega is 54 + 3 = 57, and the Uno's six inputs end at A5, so A7 gets no pin
// number.
const HintBoard kUno{"Uno", 14, 6};
const HintBoard kMega{"Mega 2560", 54, 16};

// The editor's message for `text`, from its first line to the CR before
// the format's reminder; empty when the check accepts it.
std::string CheckMessage(const std::string& text, PinInfoList* records) {
  // Stays local because an accepted text returns "" whatever the check may have put here. For a
  // refusal without a CR, find gives npos and substr keeps the whole message.
  std::string message;
  if (CheckSetupText(text.c_str(), *records, message)) return "";
  return message.substr(0, message.find('\r'));
}

// Each line goes through the real check first, so a hint is tested against the message a user
// would get with it, not one made up here.
TEST(TextHints, TheClassicMistakesAfterTheCataloguesMessage) {
  struct Case {
    const char* label;
    std::string line;
    HintBoard board;
    std::string message;  // the start of the catalogue's own message
    std::string hint;
  };
  const Case cases[] = {
      {"an analog pin by its Arduino name", "PIN A0 \"knob\" ANALOG INPUT 0 1023", kUno,
       "Line 1: The pin number after the PIN statement must be an valid integer.",
       "hint: A0 is pin 14 on the Uno: write PIN 14"},
      {"the board's own numbering", "PIN a3 \"knob\" ANALOG INPUT 0 1023", kMega,
       "Line 1: The pin number after the PIN statement must be an valid integer.",
       "hint: a3 is pin 57 on the Mega 2560: write PIN 57"},
      {"an analog input the board lacks", "PIN A7 \"knob\" ANALOG INPUT 0 1023", kUno,
       "Line 1: The pin number after the PIN statement must be an valid integer.",
       "hint: the Uno has analog inputs A0 to A5; a line gives the pin's number"},
      {"a name without quotes", "PIN 3 lamp DIGITAL OUTPUT 0 1", kUno,
       "Line 1: The pin type must be one of these:",
       "hint: a name goes between double quotes: PIN 3 \"lamp\" ..."},
      {"typographic quotes", "PIN 3 \xE2\x80\x9Clamp\xE2\x80\x9D DIGITAL OUTPUT 0 1", kUno,
       "Line 1: The pin type must be one of these:",
       "hint: the name is in typographic quotes (as a word processor or a phone puts them); "
       "write it between plain double quotes, \"like this\""},
      {"a tab between fields", "PIN 3\t\"lamp\" DIGITAL OUTPUT 0 1", kUno,
       "Line 1: The pin number after the PIN statement must be an valid integer.",
       "hint: a tab separates fields here; put spaces between them"},
      {"a mistake that is none of them", "PIN 3 \"lamp\" BOGUS OUTPUT 0 1", kUno,
       "Line 1: The pin type must be one of these:", ""},
  };
  for (const Case& c : cases) {
    PinInfoList records;
    const std::string message = CheckMessage(c.line + "\n", &records);
    // Only the start is compared, as the message may go on after the expected text, for instance
    // with the list of allowed types. The full message is printed on a mismatch.
    EXPECT_EQ(message.compare(0, c.message.size(), c.message), 0)
        << c.label << ": the check said " << message;
    EXPECT_EQ(HintForLine(c.line, c.board), c.hint) << c.label;
    EXPECT_EQ(HintForMessage(c.line + "\n", message, c.board), c.hint) << c.label;
  }
}

TEST(TextHints, TheMessagesLineIsReadOutOfTheText) {
  const std::string text = "// a comment\r\nPIN 3 \"lamp\" DIGITAL OUTPUT 0 1\rPIN A0 \"knob\"\n";
  EXPECT_EQ(HintForMessage(text, "Line 3: The pin number", kUno),
            "hint: A0 is pin 14 on the Uno: write PIN 14");
  EXPECT_EQ(HintForMessage(text, "Line 2: whatever", kUno), "");
  EXPECT_EQ(HintForMessage(text, "Line 9: past the end", kUno), "");
  EXPECT_EQ(HintForMessage(text, "no line named", kUno), "");
  EXPECT_EQ(HintForMessage(text, "Line 0: none", kUno), "");
}

// Accepted as the language allows, but the board keeps one mode per pin:
// the last line's.
TEST(TextHints, APinTwoLinesGiveIsSaid) {
  PinInfoList records;
  // Pin 3 is on the first and third lines with pin 14 between them, so the repeat must be found
  // without the two being neighbours. The third line comes last, so "button" keeps the pin and
  // "lamp" is the one reported.
  ASSERT_EQ(CheckMessage("PIN 3 \"lamp\" DIGITAL OUTPUT 0 1\n"
                         "PIN 14 \"knob\" ANALOG INPUT 0 1023\n"
                         "PIN 3 \"button\" DIGITAL INPUT 0 1\n",
                         &records),
            "");
  const std::vector<std::string> notes = SharedPinNotes(records);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            "hint: pin 3 is given by 2 lines; the last mode wins (digital input of \"button\"), "
            "so \"lamp\" does nothing on the board");
  // Emptied so that the first text's two records for pin 3 cannot count towards the second text,
  // where each pin appears once.
  records.clear();
  ASSERT_EQ(
      CheckMessage("PIN 3 \"lamp\" DIGITAL OUTPUT 0 1\nPIN 4 \"b\" DIGITAL INPUT 0 1\n", &records),
      "");
  EXPECT_TRUE(SharedPinNotes(records).empty());
}

}  // namespace
