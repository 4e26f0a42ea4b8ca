// Whole texts: line ends, numbering, the first error, and what the list keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pinspec/pin_info.h"

namespace {

std::vector<int64_t> PinsOf(const PinInfoList& list) {
  std::vector<int64_t> pins;
  for (const PinInfo& info : list) pins.push_back(info.mPin);
  return pins;
}

struct TextCase {
  const char* label;
  std::string text;
  std::vector<int64_t> pins;
};

TEST(ParseFirmataSetupSpec, ValidTextsYieldTheirPinsInOrder) {
  // LF, CR and CR LF each end a line, in any mix, and the last line needs no end. A comment is
  // skipped whole, so the bad pin type after PIN 99 raises no error.
  const TextCase cases[] = {
      {"empty text", "", {}},
      {"spaces and tabs", " \t \t  ", {}},
      {"three LF", "\n\n\n", {}},
      {"three CR", "\r\r\r", {}},
      {"comments only", "// one\n// two\r\n   // three", {}},
      {"one line, no line end", "PIN 13 DIGITAL OUTPUT", {13}},
      {"one line, LF", "PIN 13 DIGITAL OUTPUT\n", {13}},
      {"one line, CR", "PIN 13 DIGITAL OUTPUT\r", {13}},
      {"one line, CR LF", "PIN 13 DIGITAL OUTPUT\r\n", {13}},
      {"mixed line ends",
       "PIN 1 DIGITAL OUTPUT\nPIN 2 DIGITAL OUTPUT\rPIN 3 DIGITAL OUTPUT\r\nPIN 4 DIGITAL OUTPUT",
       {1, 2, 3, 4}},
      {"leading spaces and tabs on lines",
       "\t PIN 1 DIGITAL OUTPUT\n  \tPIN 2 ANALOG INPUT",
       {1, 2}},
      {"blank and comment lines between pins",
       "// header\n\nPIN 1 DIGITAL OUTPUT\n   \n// PIN 99 BOGUS\nPIN 2 ANALOG INPUT\n\n",
       {1, 2}},
      {"repeated pin numbers are both kept", "PIN 5 DIGITAL OUTPUT\nPIN 5 DIGITAL OUTPUT", {5, 5}},
      {"LF CR is two line ends", "PIN 1 DIGITAL OUTPUT\n\rPIN 2 DIGITAL OUTPUT", {1, 2}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    PinInfoList list;
    list.resize(3);  // old records must go
    // Seeded so that a success that clears or writes the error text fails the check below.
    std::string error = "untouched";
    EXPECT_TRUE(ParseFirmataSetupSpec(c.text, list, error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(PinsOf(list), c.pins);
  }
}

// message is the whole expected text, line number included; keptPins are the records appended
// before the bad line.
struct BadText {
  const char* label;
  std::string text;
  std::string message;
  std::vector<int64_t> keptPins;
};

TEST(ParseFirmataSetupSpec, StopsAtTheFirstBadLineWithItsNumberAndKeepsEarlierPins) {
  const std::string kNumberInvalid =
      "The pin number after the PIN statement must be an valid integer.";
  const BadText cases[] = {
      {"CR LF lines, third bad",
       "PIN 2 DIGITAL INPUT\r\nPIN 3 DIGITAL INPUT\r\nPIN 4 BOGUS INPUT",
       "Line 3: The pin type must be one of these: ANALOG, DIGITAL, PWM, SERVO, STEPPER, "
       "ENCODER, or PULLUP.",
       {2, 3}},
      {"two empty lines first", "\n\nPIN x DIGITAL INPUT", "Line 3: " + kNumberInvalid, {}},
      {"empty lines counted after CR",
       "PIN 1 DIGITAL INPUT\r\r\rPIN x DIGITAL INPUT",
       "Line 4: " + kNumberInvalid,
       {1}},
      {"CR LF counts once", "\r\n\r\nPIN x DIGITAL INPUT", "Line 3: " + kNumberInvalid, {}},
      {"blank line between pins counts",
       "PIN 1 DIGITAL INPUT\n \t \nPIN x DIGITAL INPUT",
       "Line 3: " + kNumberInvalid,
       {1}},
      {"leading blank text before line 1",
       "  \t PIN x DIGITAL INPUT",
       "Line 1: " + kNumberInvalid,
       {}},
      {"line 5 after four pins",
       "PIN 1 DIGITAL INPUT\nPIN 2 DIGITAL INPUT\nPIN 3 DIGITAL INPUT\nPIN 4 DIGITAL INPUT\n"
       "PIN 5 DIGITAL\nPIN 6 DIGITAL INPUT",
       "Line 5: The pin direction (INPUT or OUTPUT) is missing.",
       {1, 2, 3, 4}},
      {"only the first of two bad lines",
       "PIN 1 BOGUS INPUT\nPINS 2\n",
       "Line 1: The pin type must be one of these: ANALOG, DIGITAL, PWM, SERVO, STEPPER, "
       "ENCODER, or PULLUP.",
       {}},
      {"quote does not span lines",
       "PIN 1 \"two\nlines\" DIGITAL INPUT",
       "Line 1: The name 'two' does not end with a double quote.",
       {}},
  };
  for (const BadText& c : cases) {
    SCOPED_TRACE(c.label);
    PinInfoList list;
    // The failure must replace this text, not add to it.
    std::string error = "an earlier message";
    EXPECT_FALSE(ParseFirmataSetupSpec(c.text, list, error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(PinsOf(list), c.keptPins);
  }
}

TEST(ParseFirmataSetupSpec, ReadsNothingPastTheFirstNul) {
  // The length is given because the constructor from a plain literal stops at the NUL. 20 + 19 + 1
  // + 11 bytes make 51; reading past the NUL would meet "PIN x BOGUS" and fail.
  const std::string text("PIN 1 DIGITAL INPUT\nPIN 2 DIGITAL INPUT\0PIN x BOGUS", 51);
  ASSERT_EQ(text.size(), 51u);
  PinInfoList list;
  std::string error;
  EXPECT_TRUE(ParseFirmataSetupSpec(text, list, error));
  EXPECT_EQ(PinsOf(list), (std::vector<int64_t>{1, 2}));
}

TEST(ParseFirmataSetupSpec, KeepsEveryFieldOfTheRecordsItAppends) {
  PinInfoList list;
  std::string error;
  ASSERT_TRUE(ParseFirmataSetupSpec(
      "PIN 10 \"pan\" SERVO OUTPUT 0 180 90 \"left and right\"\r\nPIN 3 ANALOG INPUT\r\n", list,
      error));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].mName, "pan");
  EXPECT_EQ(list[0].mType, kPinTypeServoOutput);
  // The three numbers are taken in the order minimum, maximum, initial value: 0, 180, 90.
  EXPECT_EQ(list[0].mMin, 0);
  EXPECT_EQ(list[0].mMax, 180);
  EXPECT_EQ(list[0].mInit, 90);
  EXPECT_EQ(list[0].mHelp, "left and right");
  // The second record starts from defaults, not from what line 1 left.
  EXPECT_EQ(list[1].mName, "");
  EXPECT_EQ(list[1].mMin, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(list[1].mInit, 0);
  EXPECT_EQ(list[1].mHelp, "");
}

// The catalogue's comment texts (the initial text and what the generator
// writes around its lines) must read back as comments.
TEST(ParseFirmataSetupSpec, CatalogueCommentTextsReadBackAsComments) {
  const char* const keys[] = {"INITIAL_TEXT", "BOARD_CAPS_START_COMMENT", "BOARD_CAPS_END_COMMENT",
                              "AUTO_GEN_SPEC_COMMENT", "ERROR_HEADER_COMMENT"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    PinInfoList list;
    std::string error;
    EXPECT_TRUE(ParseFirmataSetupSpec(GetNamedMessage(key), list, error)) << error;
    // Success alone would also fit a text with a valid pin line; the empty list shows that there
    // was none.
    EXPECT_TRUE(list.empty());
  }
}

TEST(ParseFirmataSetupSpec, StrangeBytesNeverBreakIt) {
  std::string everyByte;
  std::string everyByteButLineEnds;
  // Starts at 1 because a NUL would end the text.
  for (int b = 1; b < 256; ++b) {
    everyByte += static_cast<char>(b);
    // Either line end would close the comment, and the bytes after it would be parsed as a line of
    // their own.
    if (b != '\n' && b != '\r') everyByteButLineEnds += static_cast<char>(b);
  }
  // Where char is signed these bytes are negative, a range the standard character-class functions
  // do not accept.
  const std::string longLine(100000, '\xE9');
  const struct {
    const char* label;
    std::string text;
    bool valid;
  } cases[] = {
      {"every non-NUL byte", everyByte, false},
      {"every other byte in a comment", "// " + everyByteButLineEnds, true},
      {"100,000 bytes above 0x7F", longLine, false},
      {"100,000-byte comment", "//" + std::string(" ") + longLine + "\nPIN 1 DIGITAL INPUT", true},
      {"100,000 tabs", std::string(100000, '\t'), true},
      {"100,000 quotes", "PIN 1 " + std::string(100000, '"'), false},
      {"100,000 line ends", std::string(100000, '\n') + "PIN 1 DIGITAL INPUT", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PinInfoList list;
    std::string error;
    EXPECT_EQ(ParseFirmataSetupSpec(c.text, list, error), c.valid);
    // The 255-character bound holds however long the token that the message quotes.
    EXPECT_LE(error.size(), 255u);
  }

  PinInfoList list;
  std::string error;
  // The line number must pass 65,535, so a 16-bit counter would fail. -1 is an integer, so it
  // meets the range check rather than the error that "x" gives.
  EXPECT_FALSE(
      ParseFirmataSetupSpec(std::string(100000, '\n') + "PIN -1 DIGITAL INPUT", list, error));
  EXPECT_EQ(error, "Line 100001: The pin number must be a valid integer number from 0 to 127.");
}

}  // namespace

// The editor's line-end normalisation, which the page's check repeats: every
// CR or CR LF becomes one LF, NULs stay where they are, and nothing grows.
TEST(NormalizeLineEnds, TurnsEveryCrAndCrLfIntoOneLf) {
  const struct {
    const char* label;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty", "", ""},
      {"LF kept", "a\nb\n", "a\nb\n"},
      {"CR", "a\rb\r", "a\nb\n"},
      {"CR LF", "a\r\nb\r\n", "a\nb\n"},
      {"LF CR is two", "a\n\rb", "a\n\nb"},
      {"CR CR LF is two", "a\r\r\nb", "a\n\nb"},
      {"CR at the very end", "a\r", "a\n"},
      {"NUL inside kept", std::string("a\r\0b", 4), std::string("a\n\0b", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // One byte more than the input leaves room for the terminator even when nothing shrinks. The
    // 'x' fill means that a NUL found at out[length] was written by the call.
    std::vector<char> out(c.in.size() + 1, 'x');
    // The returned length leaves out the terminator: "a\r\r\nb" is 5 bytes and yields 4.
    const size_t length = NormalizeLineEnds(c.in.data(), c.in.size(), out.data());
    EXPECT_EQ(std::string(out.data(), length), c.out);
    EXPECT_EQ(out[length], '\0');
  }
}

TEST(CheckSetupText, GivesTheEditorsMessageForTheFirstBadLine) {
  PinInfoList list;
  std::string message = "untouched";
  EXPECT_TRUE(CheckSetupText("PIN 13 DIGITAL OUTPUT\nPIN 2 DIGITAL INPUT", list, message));
  EXPECT_EQ(message, "untouched");
  EXPECT_EQ(PinsOf(list), (std::vector<int64_t>{13, 2}));

  EXPECT_FALSE(CheckSetupText("PIN 13 DIGITAL OUTPUT\nPIN 2 RELAY INPUT", list, message));
  // The list still held 13 and 2 from the first call, so a lone 13 shows that the old records
  // went.
  EXPECT_EQ(PinsOf(list), std::vector<int64_t>{13});
  // The message is the error line, a CR, then the hint. With no CR, find gives npos, firstLine
  // takes the whole message and the last check fails.
  const std::string firstLine = message.substr(0, message.find('\r'));
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(firstLine.rfind("Line 2: ", 0), 0u) << message;
  EXPECT_EQ(message.substr(firstLine.size()), std::string("\r") + kSetupFormatHint);
}
