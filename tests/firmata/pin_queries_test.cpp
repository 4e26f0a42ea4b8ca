// Queries on the pin records and the texts that describe modes.
#include <climits>

#include "firmata_fixture.h"

namespace {

// Checks the pin queries against one fixed set of pins. SetUp connects a client and feeds it a
// capability response, so the rows of the fixture's tests can be checked only against those bytes:
// a changed byte there changes expected modes, ranges and result codes further down. Tests then
// set modes or feed state answers and read the result code, the output arguments and the texts.
// The PinModes tests need no connection, because their functions work from a mode number or a bit
// count alone.
class PinQueriesTest : public FirmataTest {
 protected:
  void SetUp() override {
    FirmataTest::SetUp();
    f = Connect();
    // A fatal failure in SetUp keeps the test body from running, so the tests use f without
    // checking it again.
    ASSERT_NE(f, nullptr);
    // Pin 2: INPUT and OUTPUT at 1 bit, ANALOG at 10; pin 3: I2C at 0 bits,
    // ENCODER at 28; pin 4: every mode; pin 5 is listed with modes 12+ only.
    const Bytes capability = FromHex(
        "F0 6C 7F 7F 00 01 01 01 02 0A 7F 06 00 09 1C 7F"
        " 00 01 01 01 02 0A 03 08 04 0E 05 01 06 01 07 01 08 10 09 1F 0A 20 0B 01 7F"
        " 0C 01 0D 01 7F F7");
    // Each 7F closes one pin, so the two right after F0 6C leave pins 0 and 1 without modes.
    // Within a pin the bytes go in pairs of mode and bits: 02 0A is ANALOG at 10.
    Feed(f, capability);
  }
  s_firmata* f = nullptr;
};

TEST_F(PinQueriesTest, CurrentModeAndFirstSupportedMode) {
  struct Row {
    const char* mLabel;
    int mPin;
    int mCurrentResult, mCurrentMode, mFirstResult, mFirstMode;
  };
  // Only pin 2 gets a mode; pin 3 has to stay unset for its row to report 255.
  SetPinMode(f, 2, kFirmataModeAnalog);
  const Row rows[] = {
      {"present pin with a mode set", 2, 0, kFirmataModeAnalog, 0, kFirmataModeInput},
      {"present pin never set reports 255", 3, 0, kFirmataModeUnset, 0, kFirmataModeI2c},
      {"pin the capability response did not list", 0, -3, 0, -3, 0},
      {"pin listed with unknown modes only", 5, -3, 0, -3, 0},
      {"pin 200", 200, -1, 0, -1, 0},
      {"pin -1", -1, -1, 0, -1, 0},
  };
  for (const Row& r : rows) {
    // 77 is no expected mode, so a query that leaves the argument alone fails the row. Even the
    // failing results, -1 and -3, must write 0.
    int mode = 77;
    EXPECT_EQ(GetPinCurrentMode(f, r.mPin, mode), r.mCurrentResult) << r.mLabel;
    EXPECT_EQ(mode, r.mCurrentMode) << r.mLabel;
    mode = 77;
    EXPECT_EQ(GetPinFirstSupportedModes(f, r.mPin, mode), r.mFirstResult) << r.mLabel;
    EXPECT_EQ(mode, r.mFirstMode) << r.mLabel;
  }
}

TEST_F(PinQueriesTest, ResolutionOfTheCurrentMode) {
  struct Row {
    const char* mLabel;
    int mPin, mMode;  // mode -1: leave unset
    int mResult, mResolution;
  };
  // The order counts: pin 4 is read while it has no mode, before the next row sets it to PWM.
  const Row rows[] = {
      {"no mode set yet (255)", 4, -1, 0, 0},
      {"PWM at 8 bits", 4, kFirmataModePwm, 0, 8},
      {"ENCODER at 28 bits", 3, kFirmataModeEncoder, 0, 28},
      {"mode the pin does not support", 2, kFirmataModeServo, 0, 0},
  };
  for (const Row& r : rows) {
    // Pin 2 lists no SERVO, yet the query afterwards still succeeds with result 0 and reports
    // resolution 0.
    if (r.mMode >= 0) SetPinMode(f, r.mPin, r.mMode);
    bool flag = false;
    int resolution = -9;
    EXPECT_EQ(GetPinResolution(f, r.mPin, flag, resolution), r.mResult) << r.mLabel;
    EXPECT_EQ(resolution, r.mResolution) << r.mLabel;
  }
  // A mode the board reported beyond 11 has no resolution in the record.
  // (The answers to the capability response's queries, sent before the mode
  // was set, go first: they report the old mode and are passed over.)
  Feed(f, FromHex("F0 6E 02 00 00 F7 F0 6E 03 00 00 F7 F0 6E 04 00 00 F7"));
  // The board now says pin 4 is in mode 0E, which is 14 and so beyond the modes that have a
  // resolution.
  Feed(f, FromHex("F0 6E 04 0E 00 F7"));
  // Starts as true so that the EXPECT_FALSE below shows the query wrote it.
  bool flag = true;
  int resolution = -9;
  EXPECT_EQ(GetPinResolution(f, 4, flag, resolution), 0);
  EXPECT_EQ(resolution, 0);
  EXPECT_FALSE(flag);
  resolution = -9;
  EXPECT_EQ(GetPinResolution(f, 128, flag, resolution), -1);
  EXPECT_EQ(resolution, -9) << "not written for a pin out of range";
}

TEST(PinModes, OutputModesAndDescriptions) {
  struct Row {
    int mMode;
    bool mOutput;
    const char* mText;
  };
  // The wording does not decide the flag: mode 9 reads "ENCODER OUTPUT" but does not count as an
  // output mode.
  const Row rows[] = {
      {0, false, "DIGITAL INPUT"},  {1, true, "DIGITAL OUTPUT"}, {2, false, "ANALOG INPUT"},
      {3, true, "PWM OUTPUT"},      {4, true, "SERVO OUTPUT"},   {5, true, "SHIFT OUTPUT"},
      {6, true, "I2C OUTPUT"},      {7, true, "ONEWIRE OUTPUT"}, {8, true, "STEPPER OUTPUT"},
      {9, false, "ENCODER OUTPUT"}, {10, true, "SERIAL OUTPUT"}, {11, false, "PULLUP INPUT"},
      {12, false, "UNKNOWN"},       {-1, false, "UNKNOWN"},      {255, false, "UNKNOWN"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsOutputPinMode(r.mMode), r.mOutput) << "mode " << r.mMode;
    EXPECT_EQ(GetPinModeString(r.mMode), r.mText) << "mode " << r.mMode;
  }
}

TEST(PinModes, RangeForResolution) {
  struct Row {
    int mBits;
    int32_t mRange;
  };
  // The range is 2^bits - 1, so 10 bits give 1023. At 31 bits that is exactly INT32_MAX, and
  // larger counts stay there because the result is an int32_t. Zero and negative counts give 0.
  const Row rows[] = {{0, 0},           {1, 1},           {8, 255},        {10, 1023},
                      {14, 16383},      {30, 1073741823}, {31, INT32_MAX}, {32, INT32_MAX},
                      {127, INT32_MAX}, {-1, 0}};
  for (const Row& r : rows)
    EXPECT_EQ(GetRangeForResolution(r.mBits), r.mRange) << r.mBits << " bits";
}

TEST_F(PinQueriesTest, SupportedModeTexts) {
  struct Row {
    const char* mLabel;
    int mPin;
    const char* mModes;
    const char* mWithRanges;
  };
  // The ranges follow from the bits fed in SetUp: ENCODER on pin 3 has 1C, or 28 bits, hence
  // 268435455. On pin 4 ENCODER has 31 bits and SERIAL 32, and both end at 2147483647.
  const Row rows[] = {
      {"digital and analog pin", 2, "DIGITAL INPUT / DIGITAL OUTPUT / ANALOG INPUT",
       "DIGITAL INPUT (0 to 1) / DIGITAL OUTPUT (0 to 1) / ANALOG INPUT (0 to 1023)"},
      {"resolution 0", 3, "I2C OUTPUT / ENCODER OUTPUT",
       "I2C OUTPUT (0 to 0) / ENCODER OUTPUT (0 to 268435455)"},
      {"every mode, 31 and 32 bits capped", 4,
       "DIGITAL INPUT / DIGITAL OUTPUT / ANALOG INPUT / PWM OUTPUT / SERVO OUTPUT / SHIFT OUTPUT / "
       "I2C OUTPUT / ONEWIRE OUTPUT / STEPPER OUTPUT / ENCODER OUTPUT / SERIAL OUTPUT / PULLUP "
       "INPUT",
       "DIGITAL INPUT (0 to 1) / DIGITAL OUTPUT (0 to 1) / ANALOG INPUT (0 to 1023) / PWM OUTPUT "
       "(0 to 255) / SERVO OUTPUT (0 to 16383) / SHIFT OUTPUT (0 to 1) / I2C OUTPUT (0 to 1) / "
       "ONEWIRE OUTPUT (0 to 1) / STEPPER OUTPUT (0 to 65535) / ENCODER OUTPUT (0 to 2147483647) "
       "/ SERIAL OUTPUT (0 to 2147483647) / PULLUP INPUT (0 to 1)"},
      {"pin with no supported mode", 0, "", ""},
      {"pin 128", 128, "", ""},
      {"pin -1", -1, "", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(GetPinSupportedModesString(f, r.mPin), r.mModes) << r.mLabel;
    // Despite its name this one gives the modes without ranges; only the function on the next line
    // adds them.
    EXPECT_EQ(GetPinSupportedModeAndResolutionsString(f, r.mPin), r.mModes) << r.mLabel;
    EXPECT_EQ(GetPinSupportedModesAndResolutionsString(f, r.mPin), r.mWithRanges) << r.mLabel;
  }
}

TEST_F(PinQueriesTest, SupportedModesAreListedWithoutLookingAtPresence) {
  // Writes the record directly, since the response gave pin 0 no modes. The texts must follow
  // these arrays alone, and 14 bits show as 16383.
  f->mPins[0].mSupportedModes[kFirmataModeServo] = 1;
  f->mPins[0].mResolutions[kFirmataModeServo] = 14;
  EXPECT_EQ(GetPinSupportedModesString(f, 0), "SERVO OUTPUT");
  EXPECT_EQ(GetPinSupportedModesAndResolutionsString(f, 0), "SERVO OUTPUT (0 to 16383)");
}

TEST_F(PinQueriesTest, QueriesSendNothing) {
  // The capability response fed in SetUp made the client send queries of its own; without this
  // they would still be in the log checked at the end.
  ClearSent();
  int mode = 0;
  bool flag = false;
  // Only what the queries write to the wire matters here, not their answers.
  (void)GetPinCurrentMode(f, 2, mode);
  (void)GetPinFirstSupportedModes(f, 2, mode);
  (void)GetPinResolution(f, 2, flag, mode);
  (void)GetPinSupportedModesAndResolutionsString(f, 4);
  EXPECT_TRUE(host().SerialLog().empty());
}

}  // namespace
