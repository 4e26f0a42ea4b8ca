// The dynamic properties that an applied specification gives the actor.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "actor_test.h"
#include "pinspec/pin_info.h"

namespace {

// A pin record that gives no range, like the two DIGITAL ones below, is expected to show these as
// its property's limits, with 0 as the initial value.
const int64_t kLowest = std::numeric_limits<int64_t>::min();
const int64_t kHighest = std::numeric_limits<int64_t>::max();

// Lines 1, 3, 5 are output-direction pins, lines 2 and 4 input-direction.
const char kFivePins[] =
    "PIN 13 \"lamp\" DIGITAL OUTPUT\n"
    "PIN 2 \"button\" DIGITAL INPUT\n"
    "PIN 9 PWM OUTPUT 0 255 10\n"
    "PIN 14 ANALOG INPUT 0 1023\n"
    "PIN 10 \"pan\" SERVO OUTPUT 0 180 90\n";

// One property as the host should list it. The ID is kept as its four characters, because the
// comparison goes through FourCC.
struct Expected {
  const char* mId;
  const char* mName;
  int64_t mMin;
  int64_t mMax;
  int64_t mInit;
};

// Compares the tail of the list that starts after the first `fixed` entries, in order. A failed
// ASSERT here returns from this helper only, so the calling test runs on.
void ExpectDynamic(const std::vector<orvsim::Property>& properties, size_t fixed,
                   const std::vector<Expected>& expected, const char* label) {
  // Fatal because the loop indexes up to fixed + expected.size() - 1, which a shorter list would
  // not have.
  ASSERT_EQ(properties.size(), fixed + expected.size()) << label;
  for (size_t i = 0; i < expected.size(); ++i) {
    const orvsim::Property& p = properties[fixed + i];
    const Expected& e = expected[i];
    SCOPED_TRACE(std::string(label) + ", dynamic property " + std::to_string(i + 1));
    EXPECT_EQ(FourCC(p.mId), e.mId);
    EXPECT_EQ(p.mName, e.mName);
    // The same type code is expected for digital, PWM, servo and analog pins alike.
    EXPECT_EQ(p.mTypeCode, 0x1100001Du);
    EXPECT_EQ(p.mMin.mType, kValueTypeInteger);
    EXPECT_EQ(p.mMin.mValue.mInteger, e.mMin);
    EXPECT_EQ(p.mMax.mType, kValueTypeInteger);
    EXPECT_EQ(p.mMax.mValue.mInteger, e.mMax);
    EXPECT_EQ(p.mInit.mType, kValueTypeInteger);
    EXPECT_EQ(p.mInit.mValue.mInteger, e.mInit);
  }
}

class PinPropertiesTest : public ActorTest {
 protected:
  // Checks that the dynamic properties were added or removed strictly behind the fixed ones, by
  // comparing the front of each list with the host's own record of the fixed properties. The size
  // checks come first so that neither loop indexes past the end of the actor's lists.
  void ExpectFixedUnchanged(orvsim::Actor* actor) {
    ASSERT_GE(actor->Inputs().size(), host().FixedInputs().size());
    ASSERT_GE(actor->Outputs().size(), host().FixedOutputs().size());
    for (size_t i = 0; i < host().FixedInputs().size(); ++i) {
      EXPECT_EQ(actor->Inputs()[i].mId, host().FixedInputs()[i].mId) << "input " << i + 1;
      EXPECT_EQ(actor->Inputs()[i].mName, host().FixedInputs()[i].mName) << "input " << i + 1;
    }
    for (size_t i = 0; i < host().FixedOutputs().size(); ++i) {
      EXPECT_EQ(actor->Outputs()[i].mId, host().FixedOutputs()[i].mId) << "output " << i + 1;
    }
  }
};

// The direction flips because it is named from the board's side: a value the board puts out must
// first come into the actor from the scene, and a reading from the board leaves the actor as an
// output.
TEST_F(PinPropertiesTest, OutputPinsBecomeInputsAndInputPinsOutputs) {
  orvsim::Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->SetPrivateData(kFivePins);

  ExpectDynamic(actor->Inputs(), kFixedInputPropertyCount,
                {{"i001", "lamp", kLowest, kHighest, 0},
                 {"i002", "value 2", 0, 255, 10},
                 {"i003", "pan", 0, 180, 90}},
                "inputs");
  ExpectDynamic(actor->Outputs(), kFixedOutputPropertyCount,
                {{"o001", "button", kLowest, kHighest, 0}, {"o002", "value 2", 0, 1023, 0}},
                "outputs");
  ExpectFixedUnchanged(actor);
  EXPECT_TRUE(host().SerialLog().empty()) << "no connection, nothing sent";
  // Applying a text marks the pin modes as owed even though there is no connection yet to send
  // them to.
  EXPECT_EQ(DataOf(actor)->mPinConfigPending, 1);

  // The same text again keeps every property as it is.
  actor->SetPrivateData(kFivePins);
  // Appending the records again instead of matching them to the existing properties would give 6
  // and 4 dynamic ones.
  EXPECT_EQ(actor->Inputs().size(), kFixedInputPropertyCount + 3u);
  EXPECT_EQ(actor->Outputs().size(), kFixedOutputPropertyCount + 2u);
  EXPECT_EQ(actor->Inputs()[kFixedInputPropertyCount].mName, "lamp");
}

TEST_F(PinPropertiesTest, PropertiesFollowPositionsNotPins) {
  orvsim::Actor* actor = NewActor();
  actor->SetPrivateData(kFivePins);

  // Without the lamp, the PWM and servo pins move up a place: their
  // properties take the names and limits of the new records, the IDs stay.
  actor->SetPrivateData(
      "PIN 2 \"button\" DIGITAL INPUT\n"
      "PIN 9 PWM OUTPUT 0 255 10\n"
      "PIN 14 ANALOG INPUT 0 1023\n"
      "PIN 10 \"pan\" SERVO OUTPUT 0 180 90\n");
  // The PWM pin was "value 2" and is now first, so its default name is worked out afresh as "value
  // 1". Three properties shrink to two, and i003 is the one that goes.
  ExpectDynamic(actor->Inputs(), kFixedInputPropertyCount,
                {{"i001", "value 1", 0, 255, 10}, {"i002", "pan", 0, 180, 90}}, "inputs");
  // Removing the lamp shifts no input-direction pin, so the outputs must come out exactly as
  // before.
  ExpectDynamic(actor->Outputs(), kFixedOutputPropertyCount,
                {{"o001", "button", kLowest, kHighest, 0}, {"o002", "value 2", 0, 1023, 0}},
                "outputs");
  ExpectFixedUnchanged(actor);
}

// A text without pins is valid and replaces the previous pins with none, unlike a refused text,
// which leaves them in place.
TEST_F(PinPropertiesTest, TextWithoutPinsRemovesEveryDynamicProperty) {
  const struct {
    const char* mLabel;
    std::string mText;
  } rows[] = {
      {"empty text", ""},
      {"comment lines only", "// no pins here\n//\n\n"},
      {"initial text", kInitialText},
  };
  // Each row gets its own actor, filled with five pins first so that there is something to remove.
  for (const auto& row : rows) {
    orvsim::Actor* actor = NewActor();
    actor->SetPrivateData(kFivePins);
    actor->SetPrivateData(row.mText);
    EXPECT_EQ(actor->Inputs().size(), static_cast<size_t>(kFixedInputPropertyCount)) << row.mLabel;
    EXPECT_EQ(actor->Outputs().size(), static_cast<size_t>(kFixedOutputPropertyCount))
        << row.mLabel;
    ExpectFixedUnchanged(actor);
    // Applying such a text leaves an empty list, not a null one; the check also guards the
    // dereference that follows.
    ASSERT_NE(DataOf(actor)->mOutputPins, nullptr) << row.mLabel;
    EXPECT_TRUE(DataOf(actor)->mOutputPins->empty()) << row.mLabel;
    EXPECT_TRUE(DataOf(actor)->mInputPins->empty()) << row.mLabel;
  }
}

// A property name holds at most 255 bytes, and a UTF-8 character that would not fit whole is left
// out entirely, so the name never ends in half a character.
TEST_F(PinPropertiesTest, LongNamesAreCutAtACharacterBoundary) {
  const std::string e_acute = "\xC3\xA9";        // 2 bytes
  const std::string euro = "\xE2\x82\xAC";       // 3 bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // 4 bytes
  // For example, 254 bytes and a 2-byte character end at byte 256, so only the 254 remain, while
  // 253 and the same character end at 255 and stay whole. The trailing "zz" makes the name too
  // long in the fitting rows too, so a cut takes place there as well.
  const struct {
    const char* mLabel;
    std::string mName;
    std::string mExpected;
  } rows[] = {
      {"ASCII of 300 bytes: its first 255", std::string(300, 'a'), std::string(255, 'a')},
      {"ASCII of exactly 255 bytes: whole", std::string(255, 'b'), std::string(255, 'b')},
      {"2-byte character across the cut", std::string(254, 'c') + e_acute + "zz",
       std::string(254, 'c')},
      {"2-byte character ending at the cut", std::string(253, 'd') + e_acute + "zz",
       std::string(253, 'd') + e_acute},
      {"3-byte character across the cut", std::string(253, 'e') + euro + "zz",
       std::string(253, 'e')},
      {"4-byte character across the cut", std::string(252, 'f') + smile + "zz",
       std::string(252, 'f')},
      {"4-byte character ending at the cut", std::string(251, 'g') + smile + "zz",
       std::string(251, 'g') + smile},
  };
  for (const auto& row : rows) {
    orvsim::Actor* actor = NewActor();
    actor->SetPrivateData("PIN 13 \"" + row.mName + "\" DIGITAL OUTPUT\n");
    // Fatal because the next line reads the one dynamic property, which must exist.
    ASSERT_EQ(actor->Inputs().size(), kFixedInputPropertyCount + 1u) << row.mLabel;
    EXPECT_EQ(actor->Inputs()[kFixedInputPropertyCount].mName, row.mExpected) << row.mLabel;
  }
}

// IDs carry the position in three digits, so 999 pins of a direction fit
// and the 1000th of either would repeat one: such a text is refused at the
// line of that pin and nothing of it is applied, in the editor's check too.
TEST_F(PinPropertiesTest, NinehundredNinetyNinePinsOfADirectionFitAndTheThousandthIsRefused) {
  std::string fits;
  // Each round adds one line of either direction, 1998 lines in all. The pin numbers repeat, since
  // the limit counts records and not distinct pins.
  for (int i = 0; i < 999; ++i) fits += "PIN 13 DIGITAL OUTPUT\nPIN 2 DIGITAL INPUT\n";
  orvsim::Actor* actor = NewActor();
  actor->SetPrivateData(fits);
  const std::vector<orvsim::Property>& inputs = actor->Inputs();
  ASSERT_EQ(inputs.size(), kFixedInputPropertyCount + 999u);
  ASSERT_EQ(actor->Outputs().size(), kFixedOutputPropertyCount + 999u);
  const size_t first = kFixedInputPropertyCount;
  // Index 98 after the fixed properties is the 99th pin, which shows that the number is padded
  // with zeros to three digits.
  EXPECT_EQ(FourCC(inputs[first + 98].mId), "i099");
  EXPECT_EQ(FourCC(inputs[first + 998].mId), "i999");
  EXPECT_EQ(FourCC(actor->Outputs()[kFixedOutputPropertyCount + 998].mId), "o999");

  const struct {
    const char* mLabel;
    std::string mExtra;
    int mLine;
    const char* mDirection;
  } rows[] = {
      {"a thousandth output", "PIN 3 DIGITAL OUTPUT\n", 1999, "OUTPUT"},
      {"a thousandth input", "// a comment\nPIN 14 ANALOG INPUT\n", 2000, "INPUT"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    PinInfoList list;
    std::string error;
    EXPECT_FALSE(ParseFirmataSetupSpec(fits + row.mExtra, list, error));
    EXPECT_EQ(error, "Line " + std::to_string(row.mLine) + ": This is pin 1000 of direction " +
                         row.mDirection +
                         ", but the actor can show at most 999 pins of each direction: their "
                         "property IDs have three digits.");
    // A small valid text goes in before the refused one, so that a single property named "kept"
    // proves that nothing of the refused text was applied, not even its first 999 pins.
    actor->SetPrivateData("PIN 5 \"kept\" DIGITAL OUTPUT\n");
    actor->SetPrivateData(fits + row.mExtra);
    EXPECT_EQ(actor->Inputs().size(), kFixedInputPropertyCount + 1u);
    EXPECT_EQ(actor->Inputs().back().mName, "kept");
  }
}

// The number of dynamic properties to change follows from the host's count less the fixed ones, so
// a failed or too small count must not be used. Inputs and outputs are counted separately, and a
// failure in one must not stop the other.
TEST_F(PinPropertiesTest, UntrustworthyPropertyCountChangesNothingOfThatKind) {
  // The error rows carry counts that would pass by themselves, 9 against 8 fixed inputs and 4
  // against 3 fixed outputs, so the status alone has to stop the change. The other rows report
  // success with a count that is too low.
  const struct {
    const char* mLabel;
    int mNthCountCall;  // 1: the inputs' count, 2: the outputs'
    OrvyErr mStatus;
    int32_t mCount;
    const char* mAssertion;
  } rows[] = {
      {"inputs: host error", 1, kOrvyErrBadArgument, 9,
       "err == kOrvyNoError && propCount >= kFixedInputPropertyCount"},
      {"inputs: count below the fixed ones", 1, kOrvyNoError, 7,
       "err == kOrvyNoError && propCount >= kFixedInputPropertyCount"},
      {"outputs: host error", 2, kOrvyErrBadKind, 4,
       "err == kOrvyNoError && propCount >= kFixedOutputPropertyCount"},
      {"outputs: count below the fixed ones", 2, kOrvyNoError, 0,
       "err == kOrvyNoError && propCount >= kFixedOutputPropertyCount"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    orvsim::Actor* actor = NewActor();
    actor->SetPrivateData("PIN 13 \"old\" DIGITAL OUTPUT\nPIN 2 \"old\" DIGITAL INPUT\n");
    // Set only after the old text is applied, so that the fault meets the counts taken for the new
    // text.
    host().FailPropertyCount(row.mNthCountCall, row.mStatus, row.mCount);
    ExpectAssertion(row.mAssertion);
    actor->SetPrivateData(
        "PIN 12 \"new\" DIGITAL OUTPUT\nPIN 11 DIGITAL OUTPUT\n"
        "PIN 3 \"new\" DIGITAL INPUT\nPIN 4 DIGITAL INPUT\n");
    VerifyAssertions();

    // The kind whose count failed keeps its one old property; the other is rebuilt.
    const bool inputsFailed = row.mNthCountCall == 1;
    // The new text has two pins of each direction where the old had one, so a kept kind and a
    // rebuilt kind differ in size as well as in name.
    ASSERT_EQ(actor->Inputs().size(), kFixedInputPropertyCount + (inputsFailed ? 1u : 2u));
    ASSERT_EQ(actor->Outputs().size(), kFixedOutputPropertyCount + (inputsFailed ? 2u : 1u));
    EXPECT_EQ(actor->Inputs()[kFixedInputPropertyCount].mName, inputsFailed ? "old" : "new");
    EXPECT_EQ(actor->Outputs()[kFixedOutputPropertyCount].mName, inputsFailed ? "new" : "old");
    ExpectFixedUnchanged(actor);
  }
}

}  // namespace
