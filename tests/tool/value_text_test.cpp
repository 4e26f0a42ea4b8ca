// The values pinwright writes: the grammar of --set and of a typed line, and
// the checks that a value names one of the specification's inputs and fits
// its range, against the inputs the plug-in made.
#include "tools/pinwright/value_text.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <limits>
#include <string>
#include <vector>

#include "tool/tool_actor.h"

namespace {

using pwtool::ParseValue;

// The two ends of int64_t serve as the last values ParseValue accepts and as the range of an input
// that has no limits.
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

TEST(ParseValue, WordsAndPlainDecimalIntegers) {
  struct Case {
    const char* label;
    std::string text;
    bool read;
    int64_t value;
  };
  // The rows come in pairs around each limit of the grammar. Both ends of int64_t are read and one
  // step beyond either is refused, not clamped. A leading zero is refused even after a minus, yet
  // "0" and "-0" both read as 0. Spaces around the text are dropped, but one between digits
  // refuses it.
  const Case cases[] = {
      {"on", "on", true, 1},
      {"off", "off", true, 0},
      {"high", "high", true, 1},
      {"low", "low", true, 0},
      {"true", "true", true, 1},
      {"false", "false", true, 0},
      {"zero", "0", true, 0},
      {"plain", "128", true, 128},
      {"negative", "-45", true, -45},
      {"largest", "9223372036854775807", true, kMax64},
      {"smallest", "-9223372036854775808", true, kMin64},
      {"one past the largest", "9223372036854775808", false, 0},
      {"one past the smallest", "-9223372036854775809", false, 0},
      {"leading zero (octal to strtoll)", "010", false, 0},
      {"negative with a leading zero", "-01", false, 0},
      {"minus zero", "-0", true, 0},
      {"hex prefix", "0x10", false, 0},
      {"plus sign", "+5", false, 0},
      {"a lone minus", "-", false, 0},
      {"empty", "", false, 0},
      {"space before", " 5", true, 5},
      {"space after", "5 ", true, 5},
      {"a space inside", "1 0", false, 0},
      {"words in any case", "ON", true, 1},
      {"a capital word", "High", true, 1},
      {"a fraction", "1.5", false, 0},
      {"digits then letters", "12ab", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects -7, so a ParseValue that returned true without storing a value would fail the
    // comparison below.
    int64_t value = -7;
    EXPECT_EQ(ParseValue(c.text, &value), c.read) << c.label;
    if (c.read) {
      EXPECT_EQ(value, c.value) << c.label;
    }
  }
}

// KEY=VALUE as --set, the live view and the board's --pin all split it.
TEST(SplitAssignment, AtTheLastEqualsWithoutTheSpacesAround) {
  struct Case {
    const char* label;
    std::string text;
    bool split;
    std::string key, value;
  };
  // Splitting at the last '=' lets a name contain one: "a=b=1" gives the key "a=b" and the value
  // "1". The key is judged after trimming, so " =1" has none and is refused, while "lamp=" splits
  // and leaves the empty value for ParseValue to refuse.
  const Case cases[] = {
      {"plain", "lamp=1", true, "lamp", "1"},
      {"spaces around =", "lamp = on", true, "lamp", "on"},
      {"spaces and a tab at the ends", " \tD4=high ", true, "D4", "high"},
      {"a space inside the name stays", "big lamp=1", true, "big lamp", "1"},
      {"the last = splits", "a=b=1", true, "a=b", "1"},
      {"an empty value is the value's to refuse", "lamp=", true, "lamp", ""},
      {"no =", "lamp", false, "", ""},
      {"no key", " =1", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string key;
    std::string value;
    EXPECT_EQ(pwtool::SplitAssignment(c.text, &key, &value), c.split) << c.label;
    if (c.split) {
      EXPECT_EQ(key, c.key) << c.label;
      EXPECT_EQ(value, c.value) << c.label;
    }
  }
}

TEST(RangeText, NamesTheWholeRangeInWords) {
  EXPECT_EQ(pwtool::RangeText(0, 255), "0 to 255");
  EXPECT_EQ(pwtool::RangeText(-100, 100), "-100 to 100");
  // Only the full int64_t range is put in words here; narrower ones show both bounds, negative
  // ones included.
  EXPECT_EQ(pwtool::RangeText(kMin64, kMax64), "any 64-bit integer");
}

// The pins declared OUTPUT are what the tool writes, so they become actor inputs, in this order:
// "lamp", "dimmer", "2". "knob" is read from the board and cannot be set. The last line gives no
// range, so it takes any 64-bit integer, and its name is also the key of the view's second row,
// which the typed-line test relies on.
const char kTwoInputs[] =
    "PIN 14 \"knob\" ANALOG INPUT 0 1023 \"A0\"\n"
    "PIN 3 \"lamp\" DIGITAL OUTPUT 0 1 \"a LED\"\n"
    "PIN 5 \"dimmer\" PWM OUTPUT 0 255 \"PWM\"\n"
    "PIN 15 \"2\" DIGITAL OUTPUT \"named like a key\"\n";

using ResolveSetTest = ToolActorTest;

// Runs `resolve` on every case: the input and value it gives when the case
// resolves, the problem it says when the case does not.
template <typename Case, size_t N, typename Resolve>
void ExpectResolutions(const Case (&cases)[N], Resolve resolve) {
  // Case is deduced from a struct local to each test, so that struct needs the members label,
  // resolved, index, value and problem; anything else in it is read by the caller's lambda alone.
  for (const Case& c : cases) {
    uint16_t index = 0;
    int64_t value = 0;
    std::string problem;
    EXPECT_EQ(resolve(c, &index, &value, &problem), c.resolved) << c.label;
    // A refused case is judged by its problem text only, so the index and value in those rows are
    // fillers.
    if (c.resolved) {
      EXPECT_EQ(index, c.index) << c.label;
      EXPECT_EQ(value, c.value) << c.label;
    } else {
      EXPECT_EQ(problem, c.problem) << c.label;
    }
  }
}

TEST_F(ResolveSetTest, NamesAnInputAndAValueWithinItsRange) {
  // Has to come before the table, which reads the name of the actor's first input while it is
  // being built.
  Apply(kTwoInputs);
  struct Case {
    const char* label;
    std::string name, text;
    bool resolved;
    uint16_t index;  // the actor's input, from 1
    int64_t value;
    std::string problem;
  };
  const std::string names = " (it has \"lamp\", \"dimmer\", \"2\")";
  // The actor's fixed inputs come first, so the first written pin follows them. "dimmer" is then
  // lamp + 1 and "2" is lamp + 2; "knob" takes no number in between.
  const uint16_t lamp = static_cast<uint16_t>(pwtool::Session::kFixedInputs + 1);
  const Case cases[] = {
      {"a word", "lamp", "on", true, lamp, 1, ""},
      {"the top of the range", "dimmer", "255", true, static_cast<uint16_t>(lamp + 1), 255, ""},
      {"a whole-range input takes any integer", "2", "-9223372036854775808", true,
       static_cast<uint16_t>(lamp + 2), kMin64, ""},
      {"past the range", "dimmer", "256", false, 0, 0,
       "256 is out of range; \"dimmer\" takes 0 to 255"},
      {"below the range", "lamp", "-1", false, 0, 0, "-1 is out of range; \"lamp\" takes 0 to 1"},
      {"not a value", "lamp", "0x1", false, 0, 0,
       "\"0x1\" is not a plain decimal integer (or on, off, high, low, true, false); \"lamp\" "
       "takes 0 to 1"},
      {"an input of the board's, not a pin's", "knob", "1", false, 0, 0,
       "spec.txt has no output pin of that name" + names},
      {"a fixed input is no pin", actor().Inputs()[0].mName, "1", false, 0, 0,
       "spec.txt has no output pin of that name" + names},
  };
  ExpectResolutions(cases,
                    [&](const Case& c, uint16_t* index, int64_t* value, std::string* problem) {
                      // The empty list means there are no view rows, so "2" can only match as a
                      // name here. "spec.txt" is the label that the problems repeat.
                      return pwtool::ResolveSet(actor().Inputs(), {}, "spec.txt", c.name, c.text,
                                                index, value, problem);
                    });
}

TEST_F(ResolveSetTest, ASpecificationWithoutInputsSaysSo) {
  // The one pin is read from the board, so the list of names to offer is empty and the message
  // says "none" in its place, without offering the fixed inputs.
  Apply("PIN 14 \"knob\" ANALOG INPUT 0 1023 \"A0\"\n");
  uint16_t index = 0;
  int64_t value = 0;
  std::string problem;
  EXPECT_FALSE(
      pwtool::ResolveSet(actor().Inputs(), {}, "spec.txt", "lamp", "1", &index, &value, &problem));
  EXPECT_EQ(problem, "spec.txt has no output pin of that name (it has none)");
}

// --set and the live view read one grammar: the name, the view's key or
// the pin's Arduino name, spaces around '=' and a value in any case.
TEST_F(ResolveSetTest, TypedLinesTakeNamesOrTheKeysShown) {
  Apply(kTwoInputs);
  // The view keys the written inputs "1", "2", "3" in order, and shows
  // their pins as the board names them (pin 15 is A1 on the Uno).
  std::vector<pwtool::ViewPin> rows(3);
  // These three arrays run in parallel and must keep the order and pins of the OUTPUT lines in
  // kTwoInputs, since row i stands for input lamp + i.
  const char* const names[] = {"lamp", "dimmer", "2"};
  const int64_t pins[] = {3, 5, 15};
  const char* const boardNames[] = {"D3", "D5", "A1"};
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].mToBoard = true;
    rows[i].mName = names[i];
    // The keys are "1", "2" and "3", so the input named "2" has the key "3", while the key "2"
    // belongs to "dimmer". That clash is what the case "2=5" settles: it reaches lamp + 2 by name,
    // not "dimmer" by key.
    rows[i].mKey = std::to_string(i + 1);
    rows[i].mPin = pins[i];
    rows[i].mBoardName = boardNames[i];
  }
  const uint16_t lamp = static_cast<uint16_t>(pwtool::Session::kFixedInputs + 1);
  struct Case {
    const char* label;
    std::string line;
    bool resolved;
    uint16_t index;
    int64_t value;
    std::string problem;
  };
  // A line that splits but fails later gets its own text in front of the problem; one that does
  // not split gets the usage line alone. "lamp==1" splits into the key "lamp=" and the value "1",
  // so it fails as an unknown name. "D15" and "A1" both reach the row of pin 15, one by number and
  // one by board name, whereas "D14" is the knob's pin and has no row.
  const Case cases[] = {
      {"by name", "dimmer=128", true, static_cast<uint16_t>(lamp + 1), 128, ""},
      {"by key", "1=on", true, lamp, 1, ""},
      {"a name wins over a key", "2=5", true, static_cast<uint16_t>(lamp + 2), 5, ""},
      {"the Arduino pin name", "D3=1", true, lamp, 1, ""},
      {"the pin name in any case", "d5=9", true, static_cast<uint16_t>(lamp + 1), 9, ""},
      {"an analog pin's name", "A1=7", true, static_cast<uint16_t>(lamp + 2), 7, ""},
      {"an analog pin by its number", "D15=7", true, static_cast<uint16_t>(lamp + 2), 7, ""},
      {"spaces around =", " lamp = ON ", true, lamp, 1, ""},
      {"a pin no written row has", "D14=1", false, 0, 0,
       "D14=1: spec.txt has no output pin of that name (it has \"lamp\", \"dimmer\", \"2\")"},
      {"the last = splits", "lamp==1", false, 0, 0,
       "lamp==1: spec.txt has no output pin of that name (it has \"lamp\", \"dimmer\", \"2\")"},
      {"no =", "lamp", false, 0, 0,
       "type NAME=VALUE (or KEY=VALUE with the key shown beside the input)"},
      {"nothing before = but spaces", " = 1", false, 0, 0,
       "type NAME=VALUE (or KEY=VALUE with the key shown beside the input)"},
      {"nothing before =", "=1", false, 0, 0,
       "type NAME=VALUE (or KEY=VALUE with the key shown beside the input)"},
      {"a key past the rows", "4=1", false, 0, 0,
       "4=1: spec.txt has no output pin of that name (it has \"lamp\", \"dimmer\", \"2\")"},
      {"a key's value is checked against its input's range", "1=2", false, 0, 0,
       "1=2: 2 is out of range; \"lamp\" takes 0 to 1"},
  };
  ExpectResolutions(cases,
                    [&](const Case& c, uint16_t* index, int64_t* value, std::string* problem) {
                      // Unlike the ResolveSet calls above, this one passes the rows, which supply
                      // the keys and pin names; the inputs still supply the ranges, as "1=2" shows
                      // by failing against the 0 to 1 of "lamp".
                      return pwtool::ResolveTypedLine(actor().Inputs(), rows, "spec.txt", c.line,
                                                      index, value, problem);
                    });
}

}  // namespace
