// The pin map's table, notes, property list and picture, on the boards'
// captured answers.
#include "pinmap/pin_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

PinInfoList Parse(const std::string& text) {
  PinInfoList list;
  std::string error;
  EXPECT_TRUE(ParseFirmataSetupSpec(text, list, error)) << error;
  return list;
}

const BoardOffer& Offer(const char* key) {
  const BoardOffer* offer = FindBoardOffer(key);
  EXPECT_NE(offer, nullptr) << key;
  return *offer;
}

// The catalogue's header layout places every pin the firmware reports once, so
// that no captured pin falls into the catch-all header and no header names
// a pin the board does not have.
TEST(BoardTable, LayoutPlacesEveryCapturedPinOnce) {
  for (const pwcatalogue::Board& layout : pwcatalogue::sBoards) {
    SCOPED_TRACE(layout.mName);
    const BoardOffer& offer = Offer(layout.mName);
    ASSERT_GT(offer.mPinCount, 0);
    std::vector<int> seen(static_cast<size_t>(offer.mPinCount), 0);
    for (int32_t h = 0; h < layout.mHeaderCount; ++h) {
      const pwcatalogue::BoardHeader& header = layout.mHeaders[h];
      const int32_t low = std::min(header.mFirstPin, header.mLastPin);
      const int32_t high = std::max(header.mFirstPin, header.mLastPin);
      EXPECT_LT(high, offer.mPinCount) << header.mLabel;
      for (int32_t p = low; p <= high && p < offer.mPinCount; ++p) ++seen[static_cast<size_t>(p)];
    }
    for (size_t p = 0; p < seen.size(); ++p) EXPECT_EQ(seen[p], 1) << "pin " << p;
    const std::string svg = DrawPinMap(offer, layout, PinInfoList(), {});
    EXPECT_EQ(svg.find("OTHER PINS"), std::string::npos);
  }
}

TEST(BoardTable, DecodesWholeAnswersAndRefusesBrokenOnes) {
  using Bytes = std::vector<uint8_t>;
  // Pin 0: no modes; pin 1: input/1, PWM/8; pin 2: analog/10 on channel 0.
  const Bytes capabilities = {0xF0, 0x6C, 0x7F, 0x00, 0x01, 0x03,
                              0x08, 0x7F, 0x02, 0x0A, 0x7F, 0xF7};
  const Bytes mapping = {0xF0, 0x6A, 0x7F, 0x7F, 0x00, 0xF7};
  std::vector<BoardPin> pins;
  BoardOffer offer{"live", "", 0, nullptr};
  ASSERT_TRUE(DecodeBoardAnswers(capabilities, mapping, pins, offer));
  ASSERT_EQ(offer.mPinCount, 3);
  EXPECT_EQ(offer.mPins[0].mModes, 0);
  EXPECT_TRUE(PinOffersMode(offer, 1, 3));
  EXPECT_FALSE(PinOffersMode(offer, 1, 2));
  EXPECT_EQ(ArduinoPinName(offer, 2), "A0");
  EXPECT_EQ(ArduinoPinName(offer, 1), "D1");

  const struct {
    const char* label;
    Bytes capabilities;
    Bytes mapping;
  } broken[] = {
      {"capabilities cut inside a pin",
       {0xF0, 0x6C, 0x7F, 0x00, 0x01, 0xF7},
       {0xF0, 0x6A, 0x7F, 0xF7}},
      {"a mode without its resolution", {0xF0, 0x6C, 0x00, 0xF7}, {0xF0, 0x6A, 0x7F, 0xF7}},
      {"map for fewer pins", capabilities, {0xF0, 0x6A, 0x7F, 0xF7}},
      {"map for more pins", capabilities, {0xF0, 0x6A, 0x7F, 0x7F, 0x00, 0x01, 0xF7}},
      {"no END_SYSEX", {0xF0, 0x6C, 0x7F}, {0xF0, 0x6A, 0x7F, 0xF7}},
      {"another sysex", {0xF0, 0x6E, 0x7F, 0xF7}, {0xF0, 0x6A, 0x7F, 0xF7}},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(DecodeBoardAnswers(c.capabilities, c.mapping, pins, offer));
    EXPECT_TRUE(pins.empty());
    EXPECT_EQ(offer.mPinCount, 0);
  }
}

// One line per case; the expected note is matched as a pattern, "" means
// the board can do what the line asks.
TEST(PinNotes, NameWhatTheBoardCannotDo) {
  const struct {
    const char* board;
    const char* line;
    const char* note;
  } cases[] = {
      {"uno", "PIN 13 DIGITAL OUTPUT", ""},
      {"uno", "PIN 19 ANALOG INPUT", ""},
      {"uno", "PIN 9 \"led\" PWM OUTPUT", ""},
      {"uno", "PIN 2 SERVO OUTPUT", ""},
      {"uno", "PIN 20 DIGITAL OUTPUT",
       "^PIN 20 DIGITAL OUTPUT: the Arduino Uno has no pin 20 \\(its pins are 0 to 19\\)$"},
      {"uno", "PIN 127 DIGITAL INPUT", "has no pin 127"},
      {"uno", "PIN 4 \"dim\" PWM OUTPUT",
       "^PIN 4 \"dim\" PWM OUTPUT: pin 4 \\(D4\\) of the Arduino Uno has no PWM; the pins that "
       "have one are 3, 5, 6, 9 to 11$"},
      {"uno", "PIN 7 ANALOG INPUT",
       "pin 7 \\(D7\\) .* has no analog channel; the pins that have one are 14 to 19$"},
      {"uno", "PIN 0 DIGITAL INPUT", "pins 0 and 1 carry the serial link"},
      {"uno", "PIN 1 PWM OUTPUT", "pins 0 and 1 carry the serial link"},
      {"uno", "PIN 3 ENCODER INPUT", "no pin of the Arduino Uno has encoder mode$"},
      {"mega", "PIN 44 PWM OUTPUT", ""},
      {"mega", "PIN 69 ANALOG INPUT", ""},
      {"mega", "PIN 30 PWM OUTPUT",
       "pin 30 \\(D30\\) of the Arduino Mega 2560 has no PWM; the pins that have one are 2 to 13, "
       "44 to 46$"},
      {"mega", "PIN 70 DIGITAL OUTPUT", "has no pin 70 \\(its pins are 0 to 69\\)"},
      {"nano", "PIN 20 ANALOG INPUT", ""},
      {"nano", "PIN 20 DIGITAL INPUT",
       "pin 20 \\(A6\\) of the Arduino Nano has no digital input mode"},
      {"nano", "PIN 14 SERVO OUTPUT", "pin 14 \\(A0\\) of the Arduino Nano has no servo mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.board) + ": " + c.line);
    const pwcatalogue::Board* layout = pwcatalogue::FindBoard(c.board);
    ASSERT_NE(layout, nullptr);
    const std::vector<std::string> notes =
        FindPinNotes(Offer(c.board), std::string("the ") + layout->mTitle, Parse(c.line));
    if (c.note[0] == '\0') {
      EXPECT_TRUE(notes.empty()) << notes[0];
    } else {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_TRUE(std::regex_search(notes[0], std::regex(c.note))) << notes[0];
    }
  }
}

// A servo takes a timer from PWM for the whole show, whichever line comes
// first: the PWM line on such a pin is named beside the servo line that
// takes it, with the PWM pins that keep their timer. "" means no note.
TEST(PinNotes, NamePwmLinesBesideTheTimerAServoTakes) {
  const struct {
    const char* board;
    const char* text;
    std::vector<const char*> notes;
  } cases[] = {
      {"uno",
       "PIN 9 \"dimmer\" PWM OUTPUT\nPIN 2 \"arm\" SERVO OUTPUT",
       {"^PIN 9 \"dimmer\" PWM OUTPUT: pin 9 \\(D9\\) stops following its value beside PIN 2 "
        "\"arm\" SERVO OUTPUT: the servo library takes the ATmega328P's Timer1, which drives "
        "PWM on pins 9, 10, and keeps it until the board is reset by power or by its reset "
        "line; the PWM pins that keep their timer are 3, 5, 6, 11$"}},
      {"uno",
       "PIN 2 SERVO OUTPUT\nPIN 3 PWM OUTPUT\nPIN 10 PWM OUTPUT",
       {"^PIN 10 PWM OUTPUT: pin 10 \\(D10\\) stops following its value beside PIN 2 SERVO"}},
      {"uno", "PIN 3 PWM OUTPUT\nPIN 11 PWM OUTPUT\nPIN 2 SERVO OUTPUT", {}},
      {"uno", "PIN 9 PWM OUTPUT", {}},
      // The 2.4 image serves servos on the analog pins too.
      {"uno", "PIN 9 PWM OUTPUT\nPIN 14 SERVO OUTPUT", {"beside PIN 14 SERVO OUTPUT"}},
      // A servo line the board cannot serve attaches nothing.
      {"nano", "PIN 9 PWM OUTPUT\nPIN 14 SERVO OUTPUT", {"has no servo mode"}},
      {"nano", "PIN 10 PWM OUTPUT\nPIN 13 SERVO OUTPUT", {"ATmega328P's Timer1"}},
      {"mega",
       "PIN 44 PWM OUTPUT\nPIN 2 SERVO OUTPUT",
       {"^PIN 44 PWM OUTPUT: pin 44 \\(D44\\) .*ATmega2560's Timer5, which drives PWM on pins "
        "44 to 46, .*the PWM pins that keep their timer are 3 to 13$"}},
      {"mega", "PIN 11 PWM OUTPUT\nPIN 2 SERVO OUTPUT", {}},
      // Firmware 2.3 gives the servo on 14 the thirteenth slot, Timer1's.
      {"mega",
       "PIN 11 PWM OUTPUT\nPIN 12 PWM OUTPUT\nPIN 14 SERVO OUTPUT",
       {"^PIN 11 PWM OUTPUT: .*Timer1, which drives PWM on pins 11, 12,",
        "^PIN 12 PWM OUTPUT: .*beside PIN 14 SERVO OUTPUT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.board) + ": " + c.text);
    const pwcatalogue::Board* layout = pwcatalogue::FindBoard(c.board);
    ASSERT_NE(layout, nullptr);
    const std::vector<std::string> notes =
        FindPinNotes(Offer(c.board), std::string("the ") + layout->mTitle, Parse(c.text));
    ASSERT_EQ(notes.size(), c.notes.size()) << (notes.empty() ? "" : notes[0]);
    for (size_t i = 0; i < notes.size(); ++i) {
      EXPECT_TRUE(std::regex_search(notes[i], std::regex(c.notes[i]))) << notes[i];
    }
  }

  // A board the timer table does not know (a live answer of another shape)
  // gets no such note.
  const BoardPin pins[] = {{0, -1}, {0, -1}, {0x1b, -1}, {0x1b, -1}};
  const BoardOffer live{"board", "", 4, pins};
  EXPECT_TRUE(
      FindPinNotes(live, "the board", Parse("PIN 2 SERVO OUTPUT\nPIN 3 PWM OUTPUT")).empty());
}

TEST(PinMapReport, ListsThePropertiesAsTheActorMakesThem) {
  PinMapReport report;
  const std::string text =
      "PIN 13 \"lamp\" DIGITAL OUTPUT\r\nPIN 2 DIGITAL INPUT\nPIN 9 PWM OUTPUT 0 255 7\r"
      "PIN 14 \"light\" ANALOG INPUT -5 1023\nPIN 10 SERVO OUTPUT";
  ASSERT_TRUE(MakePinMapReport("uno", text.data(), text.size(), report));
  EXPECT_TRUE(report.mValid);
  EXPECT_EQ(report.mResult,
            "ok\n"
            "input 9 \"lamp\": pin 13, DIGITAL OUTPUT, no range, initial 0\n"
            "input 10 \"value 2\": pin 9, PWM OUTPUT, 0 to 255, initial 7\n"
            "input 11 \"value 3\": pin 10, SERVO OUTPUT, no range, initial 0\n"
            "output 4 \"value 1\": pin 2, DIGITAL INPUT, no range, initial 0\n"
            "output 5 \"light\": pin 14, ANALOG INPUT, -5 to 1023, initial 0");

  ASSERT_TRUE(MakePinMapReport("mega", "", 0, report));
  EXPECT_EQ(report.mResult, "ok\n(no pin properties)");
  EXPECT_FALSE(MakePinMapReport("leonardo", "", 0, report));
}

// A refused text gets the editor's message, and the map still shows the
// lines before the bad one.
TEST(PinMapReport, ARefusedTextKeepsTheLinesBeforeIt) {
  PinMapReport report;
  const std::string text = "PIN 13 DIGITAL OUTPUT\nPIN 4 PWM OUTPUT\nPIN 2 RELAY INPUT";
  ASSERT_TRUE(MakePinMapReport("uno", text.data(), text.size(), report));
  EXPECT_FALSE(report.mValid);
  EXPECT_EQ(report.mResult.substr(0, 8), "Line 3: ");
  EXPECT_EQ(report.mResult.substr(report.mResult.find('\r') + 1), kSetupFormatHint);
  EXPECT_EQ(report.mNotes.size(), 1u);
  EXPECT_NE(report.mSvg.find("data-pin=\"13\""), std::string::npos);
  EXPECT_NE(report.mSvg.find("data-pin=\"4\""), std::string::npos);
}

// Every used pin on the board is marked once with its type and direction;
// a pin off the board gets no cell; names are escaped, and bytes that are
// not UTF-8 become U+FFFD, so the picture stays well-formed XML.
TEST(PinMapDrawing, MarksUsedPinsAndEscapesNames) {
  const std::string text =
      "PIN 2 \"a<b>&\\\"c\" PULLUP INPUT\nPIN 2 DIGITAL OUTPUT\nPIN 9 PWM OUTPUT\n"
      "PIN 50 DIGITAL OUTPUT\nPIN 14 \"bad \xff\xfe byte\" ANALOG INPUT\n"
      "PIN 15 \"no \xf5\x80\x80 lead\" ANALOG INPUT";
  PinMapReport report;
  ASSERT_TRUE(MakePinMapReport("uno", text.data(), text.size(), report));
  const std::string& svg = report.mSvg;
  std::multiset<std::string> used;
  static const std::regex kUsed(
      "data-pin=\"([0-9]+)\" data-type=\"([a-z]+)\" data-direction=\"([a-z]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), kUsed); it != std::sregex_iterator();
       ++it) {
    used.insert((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
  }
  EXPECT_EQ(used, (std::multiset<std::string>{"2 pullup input", "9 pwm output", "14 analog input",
                                              "15 analog input"}));
  EXPECT_NE(svg.find("data-name=\"a&lt;b&gt;&amp;\\&quot;c\""), std::string::npos);
  EXPECT_NE(svg.find("bad \xEF\xBF\xBD\xEF\xBF\xBD byte"), std::string::npos);
  EXPECT_EQ(svg.find("\xff"), std::string::npos);
  // F5 to FF never begin a UTF-8 character, whatever follows them.
  EXPECT_NE(svg.find("no \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD lead"), std::string::npos);
  EXPECT_EQ(svg.find("\xf5"), std::string::npos);
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  // Every pin of the board is labelled with its name and number.
  for (const char* label : {">D0<", ">D13<", ">A0<", ">A5<", ">19<"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  size_t notes = 0;
  for (size_t at = svg.find("class=\"pin-note\""); at != std::string::npos;
       at = svg.find("class=\"pin-note\"", at + 1)) {
    ++notes;
  }
  EXPECT_EQ(notes, report.mNotes.size());
  EXPECT_EQ(notes, 2u);  // pull-up (this firmware has none) and pin 50
}

}  // namespace
