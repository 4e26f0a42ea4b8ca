// The pin records, the pin-type table and the message catalogue's lookups.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "pinspec/pin_info.h"

namespace {

// The checks are non-fatal, so one run reports each field that is off, and the caller's
// SCOPED_TRACE says which record it was. The default range spans all of int64_t, so it excludes no
// value.
void ExpectDefaultRecord(const PinInfo& info) {
  EXPECT_EQ(info.mPin, 0);
  EXPECT_EQ(info.mName, "");
  EXPECT_EQ(info.mType, kPinTypeUnknown);
  EXPECT_EQ(info.mMin, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(info.mMax, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(info.mInit, 0);
  EXPECT_EQ(info.mHelp, "");
}

TEST(PinInfo, NewAndResetRecordsHoldTheDefaults) {
  {
    SCOPED_TRACE("new");
    ExpectDefaultRecord(PinInfo());
  }
  PinInfo info;
  // Each field gets a value other than its default, so one that Reset skips fails below. A field
  // added to PinInfo needs a line here and one in ExpectDefaultRecord.
  info.mPin = 12;
  info.mName = "n";
  info.mType = kPinTypeServoOutput;
  info.mMin = 1;
  info.mMax = 2;
  info.mInit = 3;
  info.mHelp = "h";
  info.Reset();
  SCOPED_TRACE("after Reset");
  ExpectDefaultRecord(info);
}

// The line parser finds a type by "<keyword> <direction>", the actor splits
// lists by direction and sends mFirmataMode: the table must agree with the
// keywords every row is reached by.
TEST(PinSpecs, EveryKeywordPairFindsItsRowOrNone) {
  // A row of -1 means that no type has this description, and the other three columns are then not
  // read. The lookup is case-sensitive: "digital input" gives 1, "Digital input" gives -1.
  const struct {
    const char* pair;
    int32_t row;
    int32_t direction;
    int32_t digital;
    int32_t mode;
  } cases[] = {
      {"digital input", 1, kPinDirectionInput, 1, 0},
      {"digital output", 2, kPinDirectionOutput, 1, 1},
      {"analog input", 3, kPinDirectionInput, 0, 2},
      {"pwm output", 4, kPinDirectionOutput, 0, 3},
      {"servo output", 5, kPinDirectionOutput, 0, 4},
      {"stepper output", 6, kPinDirectionOutput, 0, 8},
      {"encoder input", 7, kPinDirectionInput, 0, 9},
      {"pullup input", 8, kPinDirectionInput, 1, 11},
      {"analog output", -1, 0, 0, 0},
      {"pwm input", -1, 0, 0, 0},
      {"servo input", -1, 0, 0, 0},
      {"stepper input", -1, 0, 0, 0},
      {"encoder output", -1, 0, 0, 0},
      {"pullup output", -1, 0, 0, 0},
      {"Digital input", -1, 0, 0, 0},
      {"unknown", 0, kPinDirectionNone, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pair);
    const int32_t row = FindPinTypeByDescription(c.pair);
    ASSERT_EQ(row, c.row);
    if (row < 0) continue;
    const PinSpec* spec = GetPinSpec(row);
    ASSERT_NE(spec, nullptr);
    // A type's value is also its index in the table, so a row moved out of place fails here.
    EXPECT_EQ(spec->mPinType, row);
    EXPECT_EQ(spec->mDirection, c.direction);
    EXPECT_EQ(spec->mIsDigital, c.digital);
    EXPECT_EQ(spec->mFirmataMode, c.mode);
  }
  // Valid rows run from 0 to kPinTypeCount - 1; the values just outside both ends give null.
  EXPECT_EQ(GetPinSpec(-1), nullptr);
  EXPECT_EQ(GetPinSpec(kPinTypeCount), nullptr);
}

TEST(PinSpecs, TypeKeywordsAreTheSevenOfTheTableThenNull) {
  std::set<std::string> fromTable;
  for (int32_t row = 1; row < kPinTypeCount; ++row) {
    const std::string description = sPinSpecs[row].mDescription;
    // Keeps the word before the space. "digital input" and "digital output" both give "digital",
    // which the set holds once.
    fromTable.insert(description.substr(0, description.find(' ')));
  }
  std::set<std::string> keywords;
  int count = 0;
  // The list ends at a null pointer. Names are counted apart from the set, since a repeated name
  // would leave the set unchanged but raise the count.
  for (const char* const* name = sValidPinTypeNames; *name != nullptr; ++name, ++count) {
    keywords.insert(*name);
  }
  EXPECT_EQ(count, 7);
  EXPECT_EQ(keywords, fromTable);
}

TEST(GetNamedMessage, UnknownKeysGiveUnknownError) {
  const struct {
    const char* label;
    const char* key;
  } cases[] = {
      {"wrong case", "pin_type_missing"},
      {"empty", ""},
      {"prefix of a key", "PIN_TYPE"},
      {"key with a trailing space", "PIN_TYPE_MISSING "},
      {"null", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(GetNamedMessage(c.key), "Unknown Error");
  }
  EXPECT_STREQ(GetNamedMessage("PIN_TYPE_MISSING"),
               "Line %d: The pin type is missing. It should be one of the following: ANALOG, "
               "DIGITAL, PWM, SERVO, STEPPER, ENCODER, or PULLUP.");
}

TEST(NamedMessageList, KeysAreUnique) {
  std::set<std::string> keys;
  for (const NamedMessage& row : sNamedMessageList) {
    ASSERT_NE(row.mKey, nullptr);
    ASSERT_NE(row.mText, nullptr);
    // insert reports false for a key already present. The null checks come first because building
    // a std::string from a null pointer is undefined.
    EXPECT_TRUE(keys.insert(row.mKey).second) << row.mKey;
  }
}

TEST(PrintErrorWithLineNumber, FillsEachFormAndCutsAt255) {
  EXPECT_EQ(PrintErrorWithLineNumber(GetNamedMessage("PIN_NUMBER_MISSING"), 3),
            "Line 3: The integer pin number after the PIN statement is missing.");
  // The token is data, not format: its %s and %n come out as typed.
  EXPECT_EQ(PrintErrorWithLineNumber(GetNamedMessage("MIN_VALUE_INVALID"), -2, "%s%n"),
            "Line -2: The minimum value '%s%n' is not a valid integer.");
  EXPECT_EQ(PrintErrorWithLineNumberAndValue(GetNamedMessage("INIT_VALUE_OUT_OF_RANGE"), 1,
                                             std::numeric_limits<int64_t>::max()),
            "Line 1: The init value 9223372036854775807 is not within the range specfied by the "
            "minimum and maximum values.");

  const std::string token(300, 'a');
  const std::string cut =
      PrintErrorWithLineNumber(GetNamedMessage("UNEXPECTED_PARAMETERS"), 12, token);
  const std::string prefix = "Line 12: Unexpected parameters starting at '";
  // The prefix takes 44 characters, so 211 of the token's 300 fit in 255, and the closing quote
  // and full stop are lost.
  EXPECT_EQ(cut, prefix + std::string(211, 'a'));

  const std::string both =
      PrintErrorWithLineNumber(GetNamedMessage("DOES_NOT_END_DOUBLE_QUOTE"), 1, token, token);
  EXPECT_EQ(both.size(), 255u);
  EXPECT_EQ(both, "Line 1: The " + std::string(243, 'a'));

  // A message exactly at the bound is kept whole.
  const std::string fits(255 - prefix.size() - 2, 'b');
  // 44 for the prefix, 209 for the token and 2 for the quote and full stop make 255.
  EXPECT_EQ(PrintErrorWithLineNumber(GetNamedMessage("UNEXPECTED_PARAMETERS"), 12, fits),
            prefix + fits + "'.");
}

}  // namespace
