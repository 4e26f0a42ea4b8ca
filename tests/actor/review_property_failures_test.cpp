// A host that refuses one AddProperty or RemoveProperty: the refusal is
// reported and the remaining properties of the kind are still brought in line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_test.h"

namespace {

using PropertyFailureTest = ActorTest;

std::vector<std::string> DynamicNames(const std::vector<orvsim::Property>& properties,
                                      size_t fixed) {
  std::vector<std::string> names;
  for (size_t i = fixed; i < properties.size(); ++i) names.push_back(properties[i].mName);
  return names;
}

std::vector<std::string> DynamicIds(const std::vector<orvsim::Property>& properties, size_t fixed) {
  std::vector<std::string> ids;
  for (size_t i = fixed; i < properties.size(); ++i) ids.push_back(FourCC(properties[i].mId));
  return ids;
}

TEST_F(PropertyFailureTest, RefusedChangeIsReportedAndTheRestStillHappen) {
  const std::string kThreeOutputs =
      "PIN 13 \"a\" DIGITAL OUTPUT\nPIN 12 \"b\" DIGITAL OUTPUT\nPIN 11 \"c\" DIGITAL OUTPUT\n";
  const struct {
    const char* mLabel;
    const char* mBefore;  // applied without faults first; null for a new actor
    std::string mText;
    int mNthChange;  // the AddProperty or RemoveProperty call that is refused
    std::vector<std::string> mNames;
    std::vector<std::string> mIds;
  } rows[] = {
      // The refused second add leaves the third record to be appended in its
      // place: the host numbers it 10, with the ID it was given.
      {"second of three adds refused", nullptr, kThreeOutputs, 2, {"a", "c"}, {"i001", "i003"}},
      {"first add refused", nullptr, kThreeOutputs, 1, {"b", "c"}, {"i002", "i003"}},
      // Removal runs from the last index down: refusing input 11 still
      // removes input 10, so the old third pin stays behind the kept one.
      {"first of two removes refused",
       kThreeOutputs.c_str(),
       "PIN 5 \"new\" DIGITAL OUTPUT\n",
       1,
       {"new", "c"},
       {"i001", "i003"}},
      {"last remove refused",
       kThreeOutputs.c_str(),
       "PIN 5 \"new\" DIGITAL OUTPUT\n",
       2,
       {"new", "b"},
       {"i001", "i002"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    orvsim::Actor* actor = NewActor();
    ASSERT_NE(actor, nullptr);
    if (row.mBefore != nullptr) actor->SetPrivateData(row.mBefore);
    host().FailPropertyChange(row.mNthChange, kOrvyErrBadArgument);
    ExpectAssertion("err == noErr");
    actor->SetPrivateData(row.mText);
    VerifyAssertions();

    EXPECT_EQ(DynamicNames(actor->Inputs(), kFixedInputPropertyCount), row.mNames);
    EXPECT_EQ(DynamicIds(actor->Inputs(), kFixedInputPropertyCount), row.mIds);
    // The fixed properties are never the ones removed.
    ASSERT_GE(actor->Inputs().size(), size_t{kFixedInputPropertyCount});
    EXPECT_EQ(actor->Inputs()[kFixedInputPropertyCount - 1].mName, "gen_spec");
    // The plug-in keeps the whole list; the next text that applies sets the
    // host's properties by its count again.
    ASSERT_NE(DataOf(actor)->mOutputPins, nullptr);
    actor->SetPrivateData(row.mText);
    VerifyAssertions();
    EXPECT_EQ(actor->Inputs().size(),
              kFixedInputPropertyCount + DataOf(actor)->mOutputPins->size());
  }
}

}  // namespace
