// The specification text as the actor's private data, saved and restored
// with the document.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "actor_test.h"

namespace {

const char kTwoPins[] = "PIN 13 \"lamp\" DIGITAL OUTPUT 0 1 1\r\nPIN 14 ANALOG INPUT 0 1023\r\n";

std::vector<std::string> PropertyNames(const std::vector<orvsim::Property>& properties) {
  std::vector<std::string> names;
  for (const orvsim::Property& p : properties) names.push_back(FourCC(p.mId) + " " + p.mName);
  return names;
}

class StoredTextTest : public ActorTest {};

TEST_F(StoredTextTest, NewActorStartsWithTheInitialComment) {
  orvsim::Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  EXPECT_EQ(actor->SavePrivateData(), kInitialText);
  EXPECT_EQ(actor->Inputs().size(), static_cast<size_t>(kFixedInputPropertyCount));
  EXPECT_EQ(actor->Outputs().size(), static_cast<size_t>(kFixedOutputPropertyCount));
}

TEST_F(StoredTextTest, RestoredDocumentRebuildsTheSameProperties) {
  orvsim::Actor* original = NewActor();
  original->SetPrivateData(kTwoPins);
  const std::string saved = original->SavePrivateData();
  EXPECT_EQ(saved, kTwoPins) << "stored byte for byte, line ends included";

  orvsim::Actor* restored = RestoreActor(saved);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->SavePrivateData(), saved);
  EXPECT_EQ(PropertyNames(restored->Inputs()), PropertyNames(original->Inputs()));
  EXPECT_EQ(PropertyNames(restored->Outputs()), PropertyNames(original->Outputs()));
  ASSERT_EQ(restored->Inputs().size(), kFixedInputPropertyCount + 1u);
  const orvsim::Property& lamp = restored->Inputs()[kFixedInputPropertyCount];
  EXPECT_EQ(lamp.mMax.mValue.mInteger, 1);
  EXPECT_EQ(lamp.mInit.mValue.mInteger, 1);
}

TEST_F(StoredTextTest, BytesAfterANulAreKeptButDefineNoPins) {
  const std::string text = std::string("PIN 13 DIGITAL OUTPUT\n") + '\0' + "PIN 2 DIGITAL INPUT\n";
  orvsim::Actor* actor = NewActor();
  actor->SetPrivateData(text);
  EXPECT_EQ(actor->SavePrivateData(), text);
  EXPECT_EQ(DataOf(actor)->mSpecTextLength, text.size());
  EXPECT_EQ(actor->Inputs().size(), kFixedInputPropertyCount + 1u);
  EXPECT_EQ(actor->Outputs().size(), static_cast<size_t>(kFixedOutputPropertyCount));
}

TEST_F(StoredTextTest, CopiesNoMoreThanTheCapacityAndNoTerminator) {
  orvsim::Actor* actor = NewActor();
  actor->SetPrivateData(kTwoPins);
  ActorInfo* info = actor->Info();
  const struct {
    const char* mLabel;
    uint32_t mCapacity;
    uint32_t mCopied;
  } rows[] = {
      {"capacity 0", 0, 0},
      {"capacity 5", 5, 5},
      {"capacity of the text", sizeof kTwoPins - 1, sizeof kTwoPins - 1},
      {"capacity beyond the text", 200, sizeof kTwoPins - 1},
  };
  for (const auto& row : rows) {
    std::vector<char> buffer(256, '#');
    const uint32_t copied =
        info->mGetActorPrivateData(host().Parameters(), info, row.mCapacity, buffer.data());
    EXPECT_EQ(copied, row.mCopied) << row.mLabel;
    EXPECT_EQ(std::string(buffer.data(), copied), std::string(kTwoPins, copied)) << row.mLabel;
    EXPECT_EQ(buffer[copied], '#') << row.mLabel << ": byte after the copy written";
  }
}

TEST_F(StoredTextTest, InvalidTextIsStoredWhileThePinsStay) {
  orvsim::Actor* actor = NewActor();
  actor->SetPrivateData(kTwoPins);
  const std::vector<std::string> inputs = PropertyNames(actor->Inputs());
  const std::vector<std::string> outputs = PropertyNames(actor->Outputs());

  const std::string invalid = "PIN 13 DIGITAL OUTPUT\nPIN 300 DIGITAL INPUT\n";
  actor->SetPrivateData(invalid);
  EXPECT_EQ(actor->SavePrivateData(), invalid);
  EXPECT_EQ(PropertyNames(actor->Inputs()), inputs);
  EXPECT_EQ(PropertyNames(actor->Outputs()), outputs);
}

// The text cannot be stored: no text is left, and the pins of the last text stay.
// A text the host has no block for is not stored; the old text stays, to be
// saved with the document, and its pins stay with it.
TEST_F(StoredTextTest, TextTheHostCannotHoldKeepsTheOldTextAndItsPins) {
  const char kBytes[] = "PIN 9 PWM OUTPUT\n";
  const struct {
    const char* mLabel;
    bool mFailNextBlock;
    uint32_t mCount;
  } rows[] = {
      {"the host refuses the block", true, sizeof kBytes - 1},
      // count + 1 computed in 32 bits would ask for 0 bytes and copy 4 GiB into them.
      {"count 0xFFFFFFFF", false, 0xFFFFFFFFu},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    orvsim::Actor* actor = NewActor();
    actor->SetPrivateData(kTwoPins);
    const std::vector<std::string> inputs = PropertyNames(actor->Inputs());

    if (row.mFailNextBlock) host().FailAllocation(1);
    ExpectAssertion("info->mSpecText != nil");
    ActorInfo* info = actor->Info();
    info->mSetActorPrivateData(host().Parameters(), info, kBytes, row.mCount);
    VerifyAssertions();

    EXPECT_EQ(actor->SavePrivateData(), kTwoPins);
    EXPECT_EQ(DataOf(actor)->mSpecTextLength, std::string(kTwoPins).size());
    EXPECT_EQ(PropertyNames(actor->Inputs()), inputs);

    // A later text is stored and applied as usual.
    actor->SetPrivateData(kBytes);
    EXPECT_EQ(actor->SavePrivateData(), kBytes);
    EXPECT_EQ(actor->Inputs().size(), kFixedInputPropertyCount + 1u);
  }
}

// A document being restored has no old text to fall back on: when the host
// refuses the block, the text is held on the ordinary heap so the actor
// comes up with its pins and the next save writes the text as it came.
TEST_F(StoredTextTest, RestoredTextTheHostCannotHoldIsStillSaved) {
  const std::string saved = "PIN 9 \"dimmer\" PWM OUTPUT 0 255\n";
  host().FailAllocation(2);  // the first is the instance's record
  ExpectAssertion("info->mSpecText != nil");
  orvsim::Actor* actor = RestoreActor(saved);
  ASSERT_NE(actor, nullptr);
  VerifyAssertions();
  EXPECT_EQ(actor->SavePrivateData(), saved);
  EXPECT_EQ(PropertyNames(actor->Inputs()).back(), "i001 dimmer");
  // The next text replaces it in a host block as usual.
  actor->SetPrivateData(kTwoPins);
  EXPECT_EQ(actor->SavePrivateData(), kTwoPins);
}

}  // namespace
