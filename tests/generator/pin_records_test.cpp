// The generator's functions on a connection whose pin records the test fills
// as a capability response would. The connection writes through the
// simulated host, whose serial log shows the modes sent to the board.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "firmata/firmata.h"
#include "hostrt/check/sim_host.h"
#include "pinspec/generator.h"
#include "pinspec/pin_info.h"
#include "support/plugin_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
// One entry of a capability response. The mode is used as an index into a pin record's arrays, so
// it must be one the mode table has; the resolution is a number of bits and is narrowed to a byte
// when stored.
struct ModeResolution {
  int mMode;
  int mResolution;
};

// Gives each test its own connection whose records start without the test's pins. The tests write
// the records directly, so setting up a board sends nothing and the serial log holds only what the
// called functions wrote.
class GeneratorRecords : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The actor comes first because its Info() goes into CreateFirmata. A fatal assertion here
    // makes gtest skip the test body, so the tests use mFirmata without checking it.
    mActor = CreateBareActor();
    ASSERT_TRUE(mActor != nullptr);
    mFirmata = CreateFirmata(host().Parameters(), mActor->Info(), 1, nullptr, nullptr);
    ASSERT_TRUE(mFirmata != nullptr);
    mFirmata->mExchange.mPinTableKnown = 1;  // as after a capability response
    // Drops whatever creating the connection may have written, so that Sent() can be compared
    // exactly.
    host().ClearSerialLog();
  }
  void TearDown() override {
    // Released before the base class tears down, since the connection was created with the host's
    // parameters.
    FirmataRelease(mFirmata);
    PluginTest::TearDown();
  }

  // Records what a capability response listing these modes gives the pin.
  void AddPin(int pin, std::initializer_list<ModeResolution> modes) {
    // The index is not checked: pin must be 0 to 127. Modes add up, so a second call for the same
    // pin keeps those of the first.
    FirmataPin& record = mFirmata->mPins[pin];
    record.mPresent = 1;
    for (const ModeResolution& m : modes) {
      record.mSupportedModes[m.mMode] = 1;
      record.mResolutions[m.mMode] = static_cast<uint8_t>(m.mResolution);
    }
  }
  // A small board on which the passes compete: 2 digital, 3 digital and
  // PWM, 14 digital and analog.
  void AddExampleBoard() {
    AddPin(2, {{kFirmataModeInput, 1}, {kFirmataModeOutput, 1}});
    AddPin(3, {{kFirmataModeInput, 1}, {kFirmataModeOutput, 1}, {kFirmataModePwm, 8}});
    AddPin(14, {{kFirmataModeInput, 1}, {kFirmataModeOutput, 1}, {kFirmataModeAnalog, 10}});
  }

  // The bytes of each logged write, oldest first, copied so that the result stays valid after
  // ClearSerialLog().
  std::vector<Bytes> Sent() {
    std::vector<Bytes> sent;
    for (const orvsim::SentBytes& s : host().SerialLog()) sent.push_back(s.mBytes);
    return sent;
  }

  orvsim::Actor* mActor = nullptr;
  s_firmata* mFirmata = nullptr;
};

TEST_F(GeneratorRecords, FindFreePinTakesTheLowestPresentUntakenPin) {
  AddExampleBoard();
  // A flag on a pin the response did not list must not make it a candidate.
  mFirmata->mPins[1].mSupportedModes[kFirmataModeInput] = 1;

  // 99 is no pin of this board, so the expected 2 must have been written by the call.
  int pin = 99;
  EXPECT_EQ(FindFreePinThatSupportsMode(mFirmata, kFirmataModeInput, pin), kFirmataOK);
  EXPECT_EQ(pin, 2);
  MarkPinInUseBySpec(mFirmata, 2);
  EXPECT_EQ(FindFreePinThatSupportsMode(mFirmata, kFirmataModeInput, pin), kFirmataOK);
  EXPECT_EQ(pin, 3);
  EXPECT_EQ(FindFreePinThatSupportsMode(mFirmata, kFirmataModeAnalog, pin), kFirmataOK);
  EXPECT_EQ(pin, 14);
  // With 2 already taken, this uses up every present pin. Pin 1 still has its input flag, so
  // kFirmataNoFreePin below also shows that a pin without mPresent is passed over.
  MarkPinInUseBySpec(mFirmata, 3);
  MarkPinInUseBySpec(mFirmata, 14);
  EXPECT_EQ(FindFreePinThatSupportsMode(mFirmata, kFirmataModeInput, pin), kFirmataNoFreePin);
  EXPECT_EQ(pin, -1);
  // Servo is a mode of the table that no pin here lists: it gives the same result as running out
  // of pins, not kFirmataBadMode.
  EXPECT_EQ(FindFreePinThatSupportsMode(mFirmata, kFirmataModeServo, pin), kFirmataNoFreePin);
  EXPECT_EQ(pin, -1);

  // Only the in-use flags go; the modes stay, so pin 2 is found again without filling the records
  // anew.
  ClearSpecInUseFlagForAllPins(mFirmata);
  EXPECT_EQ(FindFreePinThatSupportsMode(mFirmata, kFirmataModeInput, pin), kFirmataOK);
  EXPECT_EQ(pin, 2);
  EXPECT_TRUE(Sent().empty()) << "looking for pins sends nothing";
}

TEST_F(GeneratorRecords, FindFreePinRefusesModesOutsideTheTable) {
  AddExampleBoard();
  for (int mode : {-1, 12, 255, INT_MIN, INT_MAX}) {
    // Starts at a plausible pin number, so that a refusal which left the argument alone would
    // show.
    int pin = 7;
    EXPECT_EQ(FindFreePinThatSupportsMode(mFirmata, mode, pin), kFirmataBadMode) << mode;
    EXPECT_EQ(pin, -1) << mode;
  }
}

TEST_F(GeneratorRecords, MarkPinIgnoresNumbersOutsideTheTable) {
  AddPin(127, {{kFirmataModeOutput, 1}});
  // -1 and 128 are the nearest numbers on either side of the records. Pin 127 is the only pin
  // present, so a number clamped or masked into range, as INT_MAX & 127 = 127, would take it and
  // fail the search below.
  for (int pin : {-1, 128, INT_MIN, INT_MAX}) MarkPinInUseBySpec(mFirmata, pin);
  int found = -1;
  EXPECT_EQ(FindFreePinThatSupportsMode(mFirmata, kFirmataModeOutput, found), kFirmataOK);
  EXPECT_EQ(found, 127) << "pin 127 is the last record and can be taken";
  MarkPinInUseBySpec(mFirmata, 127);
  EXPECT_EQ(FindFreePinThatSupportsMode(mFirmata, kFirmataModeOutput, found), kFirmataNoFreePin);
}

// What the line parser reads back from a generated line.
struct LineCase {
  const char* mLabel;
  int mPin;
  int mMode;
  // Bits as the response reports them. Outside the digital modes the maximum is 2^bits - 1, so 10
  // bits give 1023; 0 bits leave the range out.
  int mResolution;
  const char* mLine;
  // Also the index into sPinSpecs from which the expected name is built.
  int32_t mType;
  // When false, mMax is not looked at and the parsed limits must be the widest 64-bit ones.
  bool mHasRange;
  int64_t mMax;
};

TEST_F(GeneratorRecords, LinesHaveTheirColumnsAndParseBack) {
  // Every case uses a different pin, because the records are not reset between rounds and modes
  // would pile up on a shared one.
  const LineCase cases[] = {
      {"analog input, long form", 14, kFirmataModeAnalog, 10,
       "PIN 14 \"pin 14: analog input\"  ANALOG INPUT    0     1023  \"No help yet available.\"",
       kPinTypeAnalogInput, true, 1023},
      {"digital input, one-digit pin padded", 2, kFirmataModeInput, 1,
       "PIN 2  \"pin 2: digital input\"  DIGITAL INPUT   0     1     \"No help yet available.\"",
       kPinTypeDigitalInput, true, 1},
      {"digital output fills the name and type columns", 3, kFirmataModeOutput, 1,
       "PIN 3  \"pin 3: digital output\" DIGITAL OUTPUT  0     1     \"No help yet available.\"",
       kPinTypeDigitalOutput, true, 1},
      {"pwm output", 9, kFirmataModePwm, 8,
       "PIN 9  \"pin 9: pwm output\"     PWM OUTPUT      0     255   \"No help yet available.\"",
       kPinTypePwmOutput, true, 255},
      {"servo output, 14 bits", 10, kFirmataModeServo, 14,
       "PIN 10 \"pin 10: servo output\"  SERVO OUTPUT    0     16383 \"No help yet available.\"",
       kPinTypeServoOutput, true, 16383},
      {"encoder is an input, wide range not cut", 5, kFirmataModeEncoder, 28,
       "PIN 5  \"pin 5: encoder input\"  ENCODER INPUT   0     268435455 \"No help yet "
       "available.\"",
       kPinTypeEncoderInput, true, 268435455},
      {"resolution 0 gives the short form", 4, kFirmataModeOutput, 0,
       "PIN 4  \"pin 4: digital output\" DIGITAL OUTPUT              \"No help yet available.\"",
       kPinTypeDigitalOutput, false, 0},
      {"pin 127, longer than its column", 127, kFirmataModePullup, 1,
       "PIN 127 \"pin 127: pullup input\" PULLUP INPUT    0     1     \"No help yet available.\"",
       kPinTypePullupInput, true, 1},
      // A digital range other than 0 to 1 would make the whole generated
      // text fail to parse; the line keeps the one range the parser accepts.
      {"digital mode reported with 4 bits keeps 0 to 1", 6, kFirmataModeOutput, 4,
       "PIN 6  \"pin 6: digital output\" DIGITAL OUTPUT  0     1     \"No help yet available.\"",
       kPinTypeDigitalOutput, true, 1},
      {"31-bit resolution stays a valid number", 7, kFirmataModeEncoder, 31,
       "PIN 7  \"pin 7: encoder input\"  ENCODER INPUT   0     2147483647 \"No help yet "
       "available.\"",
       kPinTypeEncoderInput, true, INT32_MAX},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.mLabel);
    AddPin(c.mPin, {{c.mMode, c.mResolution}});
    // GeneratePinSpecForPin is given no mode; it takes the one recorded here, so the mode has to
    // be set first.
    ASSERT_EQ(SetPinMode(mFirmata, c.mPin, c.mMode), kFirmataOK);
    const std::string line = GeneratePinSpecForPin(mFirmata, c.mPin);
    EXPECT_EQ(line, c.mLine);

    PinInfo info;
    std::string error;
    // Fatal, because the checks below mean nothing on a line that did not parse.
    ASSERT_EQ(ParseFirmataSetupLine(line, 1, info, error), kLinePinParsed) << error;
    EXPECT_EQ(info.mPin, c.mPin);
    EXPECT_EQ(info.mType, c.mType);
    EXPECT_EQ(info.mName, "pin " + std::to_string(c.mPin) + ": " + sPinSpecs[c.mType].mDescription);
    EXPECT_EQ(info.mHelp, "No help yet available.");
    if (c.mHasRange) {
      EXPECT_EQ(info.mMin, 0);
      EXPECT_EQ(info.mMax, c.mMax);
    } else {
      EXPECT_EQ(info.mMin, INT64_MIN) << "no range written, none parsed";
      EXPECT_EQ(info.mMax, INT64_MAX);
    }
  }
}

TEST_F(GeneratorRecords, LineForAPinOutsideTheTableReadsNoRecord) {
  // Nothing places such a pin; asking for its line must still not read past
  // the 128 records.
  for (int pin : {-1, 128, INT_MAX}) {
    const std::string line = GeneratePinSpecForPin(mFirmata, pin);
    // rfind with position 0 matches only at the start of the line, so this checks the prefix and
    // leaves the rest open.
    EXPECT_EQ(line.rfind("PIN " + std::to_string(pin), 0), 0u) << line;
  }
}

TEST_F(GeneratorRecords, PassesPlaceSendAndReportShortfalls) {
  AddExampleBoard();
  std::string spec, errors;
  GenerateSpecificationsForSpecifiedPinMode(mFirmata, kFirmataModeAnalog, 3, spec, errors);
  EXPECT_EQ(spec,
            "PIN 14 \"pin 14: analog input\"  ANALOG INPUT    0     1023  \"No help yet "
            "available.\"\n");
  EXPECT_EQ(errors,
            "// GEN SPEC ERROR: for pin mode ANALOG INPUT, only 1 of the 3 pins requested were "
            "generated.\n");
  // The Firmata message 0xF4 sets a pin's mode: pin 14 (0x0E), mode 2 (analog). The two requests
  // that found no pin sent nothing.
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0xF4, 0x0E, 0x02}}));

  // Pins taken by one pass stay taken: only 2 and 3 are left for INPUT, and
  // a digital output then leaves no pin for PWM.
  spec.clear();
  // The passes append to both strings, so they are emptied here; the in-use flags are left as they
  // are.
  errors.clear();
  host().ClearSerialLog();
  GenerateSpecificationsForSpecifiedPinMode(mFirmata, kFirmataModeInput, 2, spec, errors);
  // The input pass holds 2 and 3 and the analog pass 14, so this pass and the next each find
  // nothing and add their own comment, in call order.
  GenerateSpecificationsForSpecifiedPinMode(mFirmata, kFirmataModeOutput, 1, spec, errors);
  GenerateSpecificationsForSpecifiedPinMode(mFirmata, kFirmataModePwm, 1, spec, errors);
  EXPECT_EQ(errors,
            "// GEN SPEC ERROR: for pin mode DIGITAL OUTPUT, none of the 1 pins requested were "
            "generated.\n"
            "// GEN SPEC ERROR: for pin mode PWM OUTPUT, none of the 1 pins requested were "
            "generated.\n");
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0xF4, 0x02, 0x00}, {0xF4, 0x03, 0x00}}));
  PinInfoList list;
  std::string error;
  ASSERT_TRUE(ParseFirmataSetupSpec(spec, list, error)) << error;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].mPin, 2);
  EXPECT_EQ(list[1].mPin, 3);
  EXPECT_EQ(mFirmata->mPins[3].mMode, kFirmataModeInput) << "the mode is recorded as sent";
}

TEST_F(GeneratorRecords, CountsOfZeroOrLessDoNothing) {
  AddExampleBoard();
  for (long long count : {0LL, -1LL, LLONG_MIN}) {
    // Text already present shows both a string that was cleared and one that was appended to.
    std::string spec = "kept", errors = "kept";
    GenerateSpecificationsForSpecifiedPinMode(mFirmata, kFirmataModeInput, count, spec, errors);
    EXPECT_EQ(spec, "kept") << count;
    EXPECT_EQ(errors, "kept") << count;
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(GeneratorRecords, ShortWriteStillPlacesThePin) {
  AddExampleBoard();
  // Set before the pass, so that it meets the pass's mode message. The failed write must neither
  // count as a shortfall nor drop the pin's line.
  host().ShortWrite(1, 2);
  std::string spec, errors;
  GenerateSpecificationsForSpecifiedPinMode(mFirmata, kFirmataModePwm, 1, spec, errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(spec.rfind("PIN 3  \"pin 3: pwm output\"", 0), 0u) << spec;
}

TEST_F(GeneratorRecords, HugeCountIsNotShownAsItsLow32Bits) {
  // The host keeps counts to 0..16, but they are stored whole; 2^32 must not
  // turn into "none of the 0 pins".
  AddExampleBoard();
  std::string spec, errors;
  // 2^32 has zeros in its low 32 bits, so a cut count would read as 0. The count is shown as
  // INT_MAX instead, while the three pins that support input are still placed.
  GenerateSpecificationsForSpecifiedPinMode(mFirmata, kFirmataModeInput, 1LL << 32, spec, errors);
  EXPECT_EQ(errors,
            "// GEN SPEC ERROR: for pin mode DIGITAL INPUT, only 3 of the 2147483647 pins "
            "requested were generated.\n");
}

}  // namespace
