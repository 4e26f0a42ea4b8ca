// One line at a time: what parses into which record, and which message each
// bad line gets, as the full text a user would see.
#include <gtest/gtest.h>
#include <stdint.h>

#include <limits>
#include <string>

#include "pinspec/pin_info.h"

namespace {

// Feeds single setup lines and tokens to the parser and three helpers, and compares records,
// positions and messages exactly. Most tests are tables: a loop hands each row's text to the code
// under test with a fresh record, then checks the result against the row. Outputs are often primed
// with a marker first, so a value the code left alone can be told from one it wrote. The direct
// calls to IsValidInteger, GetQuotedText and MakeLower cover outputs that a finished record cannot
// show. No test relies on state from another, so they can run in any order.
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

struct GoodLine {
  const char* label;
  std::string line;
  int64_t pin;
  const char* name;
  // A plain number for the type and direction taken together: in the rows below, digital is 1 as
  // an input and 2 as an output, analog input 3, PWM output 4, servo output 5, stepper output 6,
  // encoder input 7 and pullup input 8.
  int32_t type;
  // A line that writes no range is expected to give the full 64-bit range, kMin64 to kMax64, and
  // not 0 to 0.
  int64_t min;
  int64_t max;
  // Stays 0 when the line writes no initial value, even where 0 lies outside the range: the servo
  // row with 10 to 170 still expects 0.
  int64_t init;
  const char* help;
};

TEST(ParseFirmataSetupLine, LinesThatParse) {
  // Spaces separate tokens and quoted words are rejoined with one space, which is why "big   red"
  // comes back as "big red" while a tab, being no separator, survives. A quoted text closes only
  // at a token that ends in a quote: in "5"x wide" the first token ends in x, so reading goes on
  // to wide" and the inner quote is kept.
  const GoodLine cases[] = {
      {"bare digital output", "PIN 13 DIGITAL OUTPUT", 13, "", 2, kMin64, kMax64, 0, ""},
      {"name and help", "pin 2 \"button\" digital input \"the start button\"", 2, "button", 1,
       kMin64, kMax64, 0, "the start button"},
      {"generator's long form",
       "PIN 9  \"pin 9: pwm output\"      PWM OUTPUT      0     255   \"No help yet available.\"",
       9, "pin 9: pwm output", 4, 0, 255, 0, "No help yet available."},
      {"range, initial, help", "PIN 10 Servo Output 0 180 90 \"pan\"", 10, "", 5, 0, 180, 90,
       "pan"},
      {"digital with range and initial", "PIN 3 DIGITAL INPUT 0 1 1", 3, "", 1, 0, 1, 1, ""},
      {"negative range", "PIN 5 ENCODER INPUT -100 100", 5, "", 7, -100, 100, 0, ""},
      {"unwritten initial is not range-checked", "PIN 6 SERVO OUTPUT 10 170", 6, "", 5, 10, 170, 0,
       ""},
      {"plus sign", "PIN +7 PWM OUTPUT", 7, "", 4, kMin64, kMax64, 0, ""},
      {"minus zero", "PIN -0 PWM OUTPUT", 0, "", 4, kMin64, kMax64, 0, ""},
      {"lone sign is zero", "PIN - PWM OUTPUT + 5", 0, "", 4, 0, 5, 0, ""},
      {"highest pin", "PIN 127 ANALOG INPUT", 127, "", 3, kMin64, kMax64, 0, ""},
      {"stepper", "PIN 4 STEPPER OUTPUT", 4, "", 6, kMin64, kMax64, 0, ""},
      {"pullup", "PIN 8 PULLUP INPUT 0 1", 8, "", 8, 0, 1, 0, ""},
      {"mixed-case keywords, names keep case", "pIn 1 \"Lamp\" dIgItAl oUtPuT \"Turns It On\"", 1,
       "Lamp", 2, kMin64, kMax64, 0, "Turns It On"},
      {"runs of spaces inside quotes become one", "PIN 1 \"big   red\" DIGITAL OUTPUT \"a  b\"", 1,
       "big red", 2, kMin64, kMax64, 0, "a b"},
      {"spaces around the line", "   PIN 1 DIGITAL OUTPUT   ", 1, "", 2, kMin64, kMax64, 0, ""},
      {"quote inside a quoted text stays", "PIN 1 \"5\"x wide\" DIGITAL OUTPUT", 1, "5\"x wide", 2,
       kMin64, kMax64, 0, ""},
      {"64-bit extremes as range", "PIN 1 PWM OUTPUT -9223372036854775808 9223372036854775807", 1,
       "", 4, kMin64, kMax64, 0, ""},
      {"initial on both bounds", "PIN 1 PWM OUTPUT -5 -5 -5", 1, "", 4, -5, -5, -5, ""},
      {"tab inside a quoted name is kept", "PIN 1 \"a\tb\" DIGITAL OUTPUT", 1, "a\tb", 2, kMin64,
       kMax64, 0, ""},
      {"bytes above 0x7F in a name", "PIN 1 \"caf\xC3\xA9 \xFF\" DIGITAL OUTPUT", 1,
       "caf\xC3\xA9 \xFF", 2, kMin64, kMax64, 0, ""},
  };
  for (const GoodLine& c : cases) {
    SCOPED_TRACE(c.label);
    PinInfo info;
    // Rows without a name expect an empty one, so this leftover would show up if the parser did
    // not clear the record first.
    info.mName = "stale";
    std::string error = "untouched";
    // Fatal on purpose: the fields mean nothing after a failed parse. It leaves the whole test, so
    // the rows after a failing one are not tried.
    ASSERT_EQ(ParseFirmataSetupLine(c.line, 1, info, error), kLinePinParsed) << error;
    // Success must not write to the error string, not even to empty it.
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(info.mPin, c.pin);
    EXPECT_EQ(info.mName, c.name);
    EXPECT_EQ(info.mType, c.type);
    EXPECT_EQ(info.mMin, c.min);
    EXPECT_EQ(info.mMax, c.max);
    EXPECT_EQ(info.mInit, c.init);
    EXPECT_EQ(info.mHelp, c.help);
  }
}

// An ignored line is neither a pin nor an error, so callers have to tell three results apart. The
// comment marker counts only as a token of its own: "// PIN 3" is ignored here, while "//comment"
// is an error in the table of bad lines.
TEST(ParseFirmataSetupLine, EmptyAndCommentLinesAreIgnoredAndLeaveAResetRecord) {
  const struct {
    const char* label;
    std::string line;
  } cases[] = {
      {"empty", ""},
      {"spaces only", "     "},
      {"comment", "// PIN 3 DIGITAL INPUT"},
      {"bare comment marker", "//"},
      {"comment marker after spaces", "   // anything at all \"unclosed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PinInfo info;
    // Values that a reset record cannot hold, so the checks below prove the reset happened even
    // though no pin was read.
    info.mPin = 99;
    info.mHelp = "stale";
    std::string error = "untouched";
    EXPECT_EQ(ParseFirmataSetupLine(c.line, 4, info, error), kLineIgnored);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(info.mPin, 0);
    EXPECT_EQ(info.mHelp, "");
    // The reset minimum is the lowest 64-bit value, the same as for a pin line without a range.
    EXPECT_EQ(info.mMin, kMin64);
  }
}

struct BadLine {
  const char* label;
  std::string line;
  // The complete text including its line number, so a row's "Line N" must match the number its
  // loop passes to the parser: 1, 7 or 2 in the tables that use this type.
  std::string message;
};

// The rows fix the order of the checks as well as their wording. "PIN 3 DIGITAL OUTPUT 0 5 7"
// breaks two rules, since 7 lies outside 0 to 5 and a digital range must be 0 to 1; the initial
// value is the one reported. Reordering checks in the parser changes which message a user sees.
TEST(ParseFirmataSetupLine, LinesThatFailGetTheMessageOfTheirFirstFailingCheck) {
  const std::string kNoPin = "Line 1: Firmata specification does not start with PIN";
  // After the direction, a token that does not open a quote is read as the minimum, so a stray
  // word there gets the minimum's message. Once the help text has been read, even numbers are
  // unexpected. A closing quote must be the last character of its token, so a trailing tab leaves
  // the text open; an empty pair of quotes and an opening quote followed by a space are both
  // refused, with a single quote mark shown as the text.
  const BadLine cases[] = {
      {"keyword misspelt", "PINS 3 DIGITAL INPUT", kNoPin},
      {"comment marker glued to text", "//comment", kNoPin},
      {"tab between keyword and number", "PIN\t3 DIGITAL INPUT", kNoPin},
      {"number missing", "PIN",
       "Line 1: The integer pin number after the PIN statement is missing."},
      {"number not an integer", "PIN x DIGITAL INPUT",
       "Line 1: The pin number after the PIN statement must be an valid integer."},
      {"pin above 127", "PIN 128 DIGITAL INPUT",
       "Line 1: The pin number must be a valid integer number from 0 to 127."},
      {"pin below 0", "PIN -1 DIGITAL INPUT",
       "Line 1: The pin number must be a valid integer number from 0 to 127."},
      {"name never closed", "PIN 3 \"lamp DIGITAL OUTPUT",
       "Line 1: The name 'lamp DIGITAL OUTPUT' does not end with a double quote."},
      {"empty name", "PIN 3 \"\" DIGITAL OUTPUT",
       "Line 1: The name '\"' does not end with a double quote."},
      {"type missing", "PIN 3",
       "Line 1: The pin type is missing. It should be one of the following: ANALOG, DIGITAL, "
       "PWM, SERVO, STEPPER, ENCODER, or PULLUP."},
      {"type missing after a name", "PIN 3 \"lamp\"",
       "Line 1: The pin type is missing. It should be one of the following: ANALOG, DIGITAL, "
       "PWM, SERVO, STEPPER, ENCODER, or PULLUP."},
      {"type unknown", "PIN 3 RELAY OUTPUT",
       "Line 1: The pin type must be one of these: ANALOG, DIGITAL, PWM, SERVO, STEPPER, "
       "ENCODER, or PULLUP."},
      {"direction missing", "PIN 3 DIGITAL",
       "Line 1: The pin direction (INPUT or OUTPUT) is missing."},
      {"direction unknown", "PIN 3 DIGITAL OUT",
       "Line 1: The pin direction must be INPUT or OUTPUT."},
      {"analog cannot output", "PIN 3 ANALOG OUTPUT",
       "Line 1: the pin type 'analog' cannot be used as an output"},
      {"pair named lower-cased", "PIN 3 Pwm Input",
       "Line 1: the pin type 'pwm' cannot be used as an input"},
      {"minimum not a number", "PIN 3 PWM OUTPUT low 255",
       "Line 1: The minimum value 'low' is not a valid integer."},
      {"maximum missing", "PIN 3 PWM OUTPUT 0",
       "Line 1: A minumum value has been specified, but the maximum value is missing."},
      {"help text where the maximum belongs", "PIN 3 PWM OUTPUT 0 \"speed\"",
       "Line 1: The maximum value '\"speed\"' is not a valid integer."},
      {"initial not a number", "PIN 3 PWM OUTPUT 0 255 x",
       "Line 1: The init value 'x' is not a valid integer."},
      {"initial above the range", "PIN 3 PWM OUTPUT 0 255 300",
       "Line 1: The init value 300 is not within the range specfied by the minimum and maximum "
       "values."},
      {"initial below the range", "PIN 3 PWM OUTPUT -10 10 -9223372036854775808",
       "Line 1: The init value -9223372036854775808 is not within the range specfied by the "
       "minimum and maximum values."},
      {"digital range not 0 to 1", "PIN 3 DIGITAL OUTPUT 0 5",
       "Line 1: The minimum and maximum for a digital pin is not 0 and 1."},
      {"pullup range not 0 to 1", "PIN 3 PULLUP INPUT 1 1",
       "Line 1: The minimum and maximum for a digital pin is not 0 and 1."},
      {"initial checked before the digital range", "PIN 3 DIGITAL OUTPUT 0 5 7",
       "Line 1: The init value 7 is not within the range specfied by the minimum and maximum "
       "values."},
      {"word after the help text", "PIN 3 DIGITAL OUTPUT \"lamp\" extra",
       "Line 1: Unexpected parameters starting at 'extra'."},
      {"numbers after the help text are not read", "PIN 3 PWM OUTPUT \"speed\" 0 255",
       "Line 1: Unexpected parameters starting at '0'."},
      {"word after the initial value", "PIN 3 PWM OUTPUT 0 255 9 more",
       "Line 1: Unexpected parameters starting at 'more'."},
      {"help never closed", "PIN 3 DIGITAL OUTPUT \"lamp",
       "Line 1: The help text 'lamp' does not end with a double quote."},
      {"trailing tab belongs to the help token", "PIN 3 DIGITAL OUTPUT \"lamp\"\t",
       "Line 1: The help text 'lamp\"\t' does not end with a double quote."},
      {"space after the opening quote", "PIN 3 DIGITAL OUTPUT \" lamp\"",
       "Line 1: The help text '\"' does not end with a double quote."},
      {"unquoted word read as the minimum", "PIN 3 DIGITAL OUTPUT extra",
       "Line 1: The minimum value 'extra' is not a valid integer."},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.label);
    PinInfo info;
    // The old message must be replaced, not added to: the comparison below is with the whole
    // string.
    std::string error = "an earlier message";
    // Non-fatal, unlike the check for good lines, so one wrong row does not hide the others.
    EXPECT_EQ(ParseFirmataSetupLine(c.line, 1, info, error), kLineError);
    EXPECT_EQ(error, c.message);
  }
}

// A number that does not fit 64 bits must not wrap round into a small, valid
// one (18446744073709551629 is 2^64 + 13 and used to become pin 13).
TEST(ParseFirmataSetupLine, NumbersBeyondSixtyFourBitsAreInvalidAtEveryPosition) {
  // The limits are not symmetric: 9223372036854775808 is one too many as a positive number but
  // valid after a minus sign, so the lowest row needs 9223372036854775809. Each position reports
  // the failure with its own message and quotes the token as written, apart from the pin number,
  // which is not quoted.
  const BadLine cases[] = {
      {"pin wrapping to 13", "PIN 18446744073709551629 DIGITAL OUTPUT",
       "Line 7: The pin number after the PIN statement must be an valid integer."},
      {"pin one past the maximum", "PIN 9223372036854775808 DIGITAL OUTPUT",
       "Line 7: The pin number after the PIN statement must be an valid integer."},
      {"minimum one below the minimum", "PIN 3 PWM OUTPUT -9223372036854775809 0",
       "Line 7: The minimum value '-9223372036854775809' is not a valid integer."},
      {"maximum one past the maximum", "PIN 3 PWM OUTPUT 0 9223372036854775808",
       "Line 7: The maximum value '9223372036854775808' is not a valid integer."},
      {"initial far too long", "PIN 3 PWM OUTPUT 0 255 100000000000000000000000000000",
       "Line 7: The init value '100000000000000000000000000000' is not a valid integer."},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.label);
    PinInfo info;
    std::string error;
    EXPECT_EQ(ParseFirmataSetupLine(c.line, 7, info, error), kLineError);
    EXPECT_EQ(error, c.message);
  }
}

// Leading zeros must not count towards the size: 22 digits starting with 000 still give the
// largest value, while twenty nines are refused. A sign is accepted only once and only in front,
// and a sign alone reads as 0.
TEST(IsValidInteger, AcceptsSignedDecimalsThatFitSixtyFourBits) {
  const struct {
    const char* label;
    std::string token;
    bool valid;
    // Rejected tokens expect 0 here, because the function overwrites its output on failure too; a
    // caller cannot keep a default in that variable across a failed call.
    int64_t value;
  } cases[] = {
      {"zero", "0", true, 0},
      {"leading zeros", "000127", true, 127},
      {"negative", "-42", true, -42},
      {"plus", "+42", true, 42},
      {"lone minus", "-", true, 0},
      {"lone plus", "+", true, 0},
      {"largest", "9223372036854775807", true, kMax64},
      {"smallest", "-9223372036854775808", true, kMin64},
      {"largest with leading zeros", "0009223372036854775807", true, kMax64},
      {"one past the largest", "9223372036854775808", false, 0},
      {"one below the smallest", "-9223372036854775809", false, 0},
      {"2^64 + 13", "18446744073709551629", false, 0},
      {"twenty digits", "99999999999999999999", false, 0},
      {"letter after digits", "12a", false, 0},
      {"two signs", "--1", false, 0},
      {"sign after digits", "1-", false, 0},
      {"decimal point", "1.5", false, 0},
      {"hex", "0x10", false, 0},
      {"embedded tab", "1\t2", false, 0},
      {"byte above 0x7F", "1\xB2", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // No row expects 77, so an output that was never written fails the comparison.
    int64_t value = 77;
    EXPECT_EQ(IsValidInteger(c.token, value), c.valid);
    EXPECT_EQ(value, c.value);
  }
}

TEST(GetQuotedText, ConsumesUpToTheClosingTokenAndLeavesThePositionAfterIt) {
  const string_list tokens = {"PIN", "1", "\"big", "red\"", "DIGITAL"};
  // Index of the token with the opening quote. The call joins tokens 2 and 3 and moves the
  // position to 4, the token DIGITAL, where the caller goes on reading.
  size_t position = 2;
  std::string text;
  std::string error = "untouched";
  ASSERT_TRUE(GetQuotedText("name", 5, tokens, position, text, error));
  EXPECT_EQ(text, "big red");
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(error, "untouched");

  // The text variable still holds "big red" from the first call. The message names these words
  // once, so the earlier content is not carried into the new text.
  const string_list unclosed = {"\"big", "red"};
  position = 0;
  EXPECT_FALSE(GetQuotedText("help text", 5, unclosed, position, text, error));
  // Without a closing quote every token is consumed, which leaves the position at the token count.
  EXPECT_EQ(position, 2u);
  EXPECT_EQ(error, "Line 5: The help text 'big red' does not end with a double quote.");

  // A position past the tokens is reported, not read.
  position = 9;
  // Nine is far beyond the two tokens. The name in the message is empty, so the text of the
  // previous call does not leak into it either.
  EXPECT_FALSE(GetQuotedText("name", 5, unclosed, position, text, error));
  EXPECT_EQ(error, "Line 5: The name '' does not end with a double quote.");
}

// Messages are cut at 255 characters. The prefix takes 44, which leaves room for 211 of the 300
// x's; the closing quote and full stop are lost.
TEST(ParseFirmataSetupLine, QuotedTokenLongerThanTheMessageBoundIsCutAt255) {
  const std::string token(300, 'x');
  PinInfo info;
  std::string error;
  ASSERT_EQ(ParseFirmataSetupLine("PIN 3 DIGITAL OUTPUT \"a\" " + token, 12, info, error),
            kLineError);
  const std::string prefix = "Line 12: Unexpected parameters starting at '";
  ASSERT_EQ(error.size(), 255u);
  EXPECT_EQ(error, prefix + token.substr(0, 255 - prefix.size()));
  // Pins the worked number, so a change in the wording or the line number's width shows up here.
  EXPECT_EQ(255 - prefix.size(), 211u);

  // The two-string form is bounded the same way.
  ASSERT_EQ(ParseFirmataSetupLine("PIN 3 \"" + token, 12, info, error), kLineError);
  EXPECT_EQ(error.size(), 255u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(error.rfind("Line 12: The name 'xxx", 0), 0u);
}

// Keywords are ASCII; MakeLower must leave every other byte alone rather than
// fold it by some locale.
TEST(MakeLower, FoldsOnlyAsciiCapitals) {
  // The characters @ and [ sit just outside A to Z, and the backquote and { just outside a to z,
  // so a range check that is off by one changes one of them. The bytes C0 and C9 are capital
  // letters in Latin-1 and would be folded under such a locale.
  std::string text = "PiN @[`{ \xC0\xC9\xFF Z";
  MakeLower(text);
  EXPECT_EQ(text, "pin @[`{ \xC0\xC9\xFF z");
}

TEST(ParseFirmataSetupLine, StrangeLinesFailCleanly) {
  // A tab does not split tokens, so the error falls on whichever token swallowed it:
  // "DIGITAL<tab>OUTPUT" is an unknown type, and "3<tab>DIGITAL" is not an integer.
  const BadLine cases[] = {
      {"tab between type and direction", "PIN 3 DIGITAL\tOUTPUT",
       "Line 2: The pin type must be one of these: ANALOG, DIGITAL, PWM, SERVO, STEPPER, "
       "ENCODER, or PULLUP."},
      {"tab after the number", "PIN 3\tDIGITAL OUTPUT",
       "Line 2: The pin number after the PIN statement must be an valid integer."},
      {"keyword with a byte above 0x7F", "P\xC4N 3 DIGITAL OUTPUT",
       "Line 2: Firmata specification does not start with PIN"},
      {"type with a byte above 0x7F", "PIN 3 DIGIT\xC1L OUTPUT",
       "Line 2: The pin type must be one of these: ANALOG, DIGITAL, PWM, SERVO, STEPPER, "
       "ENCODER, or PULLUP."},
      {"lone quote as the last token", "PIN 3 DIGITAL OUTPUT \"",
       "Line 2: The help text '\"' does not end with a double quote."},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.label);
    PinInfo info;
    std::string error;
    EXPECT_EQ(ParseFirmataSetupLine(c.line, 2, info, error), kLineError);
    EXPECT_EQ(error, c.message);
  }

  // A 100,000-character line, whole and as the one unclosed help text.
  const std::string longToken(100000, 'q');
  PinInfo info;
  std::string error;
  EXPECT_EQ(ParseFirmataSetupLine(longToken, 2, info, error), kLineError);
  EXPECT_EQ(error, "Line 2: Firmata specification does not start with PIN");
  EXPECT_EQ(ParseFirmataSetupLine("PIN 3 DIGITAL OUTPUT \"" + longToken, 2, info, error),
            kLineError);
  EXPECT_EQ(error.size(), 255u);
  // The same text with its closing quote parses, and the record keeps all 100,000 characters: the
  // 255 bound applies to messages, not to stored text.
  ASSERT_EQ(ParseFirmataSetupLine("PIN 3 DIGITAL OUTPUT \"" + longToken + "\"", 2, info, error),
            kLinePinParsed);
  EXPECT_EQ(info.mHelp, longToken);
}

}  // namespace
