// The actor's identity, definition text, private record and picture, seen
// through the plug-in file as the OS loads it.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "actor/actor_data.h"
#include "support/plugin_test.h"

namespace {

// Slots count from 1 and slot 1 is mGetParameterString, so a slot lies slot - 1 pointer sizes past
// that field: slot 3 is read two pointers further on. This holds while the slots stay one unbroken
// run of pointer-sized fields in ActorInfo. Copying the bytes out lets function pointers of
// different types, null and host marks be compared as plain numbers.
uintptr_t SlotValue(const ActorInfo& info, int slot) {
  uintptr_t value = 0;
  std::memcpy(&value,
              reinterpret_cast<const unsigned char*>(&info) +
                  offsetof(ActorInfo, mGetParameterString) +
                  static_cast<size_t>(slot - 1) * sizeof(void*),
              sizeof value);
  return value;
}

// What a slot must hold after the plug-in has filled in the record: a function of its own for
// kEntry, zero for kNull, and for kLeftAsSet the mark the host had put there.
enum class SlotKind { kEntry, kNull, kLeftAsSet };

struct SlotCase {
  int mSlot;
  const char* mLabel;
  SlotKind mKind;
};

// Covers slots 1 to 24 without a gap: fourteen entries, five nulls and five left to the host.
// Turning a slot into an entry, or an entry into something else, also changes the 14 expected by
// the identity test.
const SlotCase sSlotCases[] = {
    {1, "GetParameterString", SlotKind::kEntry},
    {2, "GetHelpString", SlotKind::kEntry},
    {3, "CreateActor", SlotKind::kEntry},
    {4, "DisposeActor", SlotKind::kEntry},
    {5, "ActivateActor", SlotKind::kEntry},
    {6, "host slot 6", SlotKind::kLeftAsSet},
    {7, "HandlePropertyChangeValue", SlotKind::kEntry},
    {8, "null slot 8", SlotKind::kNull},
    {9, "null slot 9", SlotKind::kNull},
    {10, "null slot 10", SlotKind::kNull},
    {11, "null slot 11", SlotKind::kNull},
    {12, "host slot 12", SlotKind::kLeftAsSet},
    {13, "GetActorDefinedArea", SlotKind::kEntry},
    {14, "DrawActorDefinedArea", SlotKind::kEntry},
    {15, "null slot 15", SlotKind::kNull},
    {16, "SetActorPrivateData", SlotKind::kEntry},
    {17, "GetActorPrivateDataLength", SlotKind::kEntry},
    {18, "GetActorPrivateData", SlotKind::kEntry},
    {19, "DoubleClickActor", SlotKind::kEntry},
    {20, "PrepareForFirstUse", SlotKind::kEntry},
    {21, "host slot 21", SlotKind::kLeftAsSet},
    {22, "host slot 22", SlotKind::kLeftAsSet},
    {23, "host slot 23", SlotKind::kLeftAsSet},
    {24, "HandleActorMessage", SlotKind::kEntry},
};

// The definition text as the host must receive it, one row per line.
const char* const sDefinitionLines[] = {
    "INPROP\t\tport\t\t\tport\tint\t\t\tnumber\t\t\t\t1\t8\t\t1\r",
    "INPROP\t\tdigital_in\t\tdgin\tint\t\t\tnumber,dontconnect\t0\t16\t\t4\r",
    "INPROP\t\tanalog_in\t\tanin\tint\t\t\tnumber,dontconnect\t0\t16\t\t4\r",
    "INPROP\t\tencoder_in\t\tenin\tint\t\t\tnumber,dontconnect\t0\t16\t\t0\r",
    "INPROP\t\tdigital_out\t\tdgot\tint\t\t\tnumber,dontconnect\t0\t16\t\t4\r",
    "INPROP\t\tpwm_out\t\t\tpwot\tint\t\t\tnumber,dontconnect\t0\t16\t\t0\r",
    "INPROP\t\tservo_out\t\tsvot\tint\t\t\tnumber,dontconnect\t0\t16\t\t0\r",
    "INPROP\t\tgen_spec\t\tspec\tbool\t\ttrig,dontconnect\t0\t1\t\t0\r",
    "OUTPROP\tfirmware\t\tfirm\tstring\t\ttext\t\t\t\t*\t*\t\t\r",
    "OUTPROP\tstatus\t\t\tstat\tstring\t\ttext\t\t\t\t*\t*\t\t\r",
    "OUTPROP\tdata\t\t\tdata\tbool\t\ttrig\t\t\t\t0\t1\t\t1\r",
};

// Limits and initial value stay as text, so that "*" and an empty initial value can be compared
// just as the definition text spells them. mId holds the four characters that FourCC gives back
// for the numeric code.
struct PropertyCase {
  const char* mName;
  const char* mId;
  const char* mType;
  const char* mFlags;
  const char* mMin;
  const char* mMax;
  const char* mInit;
};

// The rows must keep the order of the INPROP lines, because ExpectProperties compares by position.
// They are written out apart from sDefinitionLines, so a parser that mixes up two columns
// disagrees with them.
const PropertyCase sFixedInputs[] = {
    {"port", "port", "int", "number", "1", "8", "1"},
    {"digital_in", "dgin", "int", "number,dontconnect", "0", "16", "4"},
    {"analog_in", "anin", "int", "number,dontconnect", "0", "16", "4"},
    {"encoder_in", "enin", "int", "number,dontconnect", "0", "16", "0"},
    {"digital_out", "dgot", "int", "number,dontconnect", "0", "16", "4"},
    {"pwm_out", "pwot", "int", "number,dontconnect", "0", "16", "0"},
    {"servo_out", "svot", "int", "number,dontconnect", "0", "16", "0"},
    {"gen_spec", "spec", "bool", "trig,dontconnect", "0", "1", "0"},
};
// The empty initial value of the two string outputs comes from lines that have nothing but tabs
// between the last "*" and the CR.
const PropertyCase sFixedOutputs[] = {
    {"firmware", "firm", "string", "text", "*", "*", ""},
    {"status", "stat", "string", "text", "*", "*", ""},
    {"data", "data", "bool", "trig", "0", "1", "1"},
};

// Takes the highest byte first, so 0x636F6D6D becomes "comm". The shift runs through 24, 16, 8 and
// 0 and stops at -8; it has to be signed, since an unsigned one would wrap round and never fall
// below zero.
std::string FourCC(OrvyFourCC code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8)
    text += static_cast<char>((code >> static_cast<unsigned>(shift)) & 0xFFu);
  return text;
}

void ExpectProperties(const std::vector<orvsim::Property>& got, const PropertyCase* want,
                      size_t count, const char* kind) {
  // A wrong count ends this helper before the loop could index past the shorter list. It does not
  // end the calling test, which goes on to its next check.
  ASSERT_EQ(got.size(), count) << kind;
  for (size_t i = 0; i < count; ++i) {
    // The trace shows i + 1 because property numbers start at 1.
    SCOPED_TRACE(std::string(kind) + " " + std::to_string(i + 1) + " " + want[i].mName);
    EXPECT_EQ(got[i].mName, want[i].mName);
    EXPECT_EQ(FourCC(got[i].mId), want[i].mId);
    EXPECT_EQ(got[i].mValueType, want[i].mType);
    EXPECT_EQ(got[i].mFlags, want[i].mFlags);
    EXPECT_EQ(got[i].mMinText, want[i].mMin);
    EXPECT_EQ(got[i].mMaxText, want[i].mMax);
    EXPECT_EQ(got[i].mInitText, want[i].mInit);
  }
}

}  // namespace

using EntryTest = PluginTest;

TEST_F(EntryTest, GetActorInfoWritesIdentityAndEverySlotAsDeclared) {
  const ActorInfo& info = host().TypeInfo();
  EXPECT_EQ(info.mClass, 0x636F6D6Du);  // 'comm'
  EXPECT_EQ(info.mID, 0x5F707774u);     // '_pwt'
  EXPECT_EQ(info.mCompatibility, 256u);
  ASSERT_NE(info.mName, nullptr);
  EXPECT_STREQ(info.mName, "Pinwright ALPHA");

  std::vector<uintptr_t> entries;
  for (const SlotCase& c : sSlotCases) {
    SCOPED_TRACE(std::string("slot ") + std::to_string(c.mSlot) + " " + c.mLabel);
    // Read as a number and never called, so a wrong slot fails the test without being jumped to.
    const uintptr_t value = SlotValue(info, c.mSlot);
    switch (c.mKind) {
      case SlotKind::kEntry:
        EXPECT_NE(value, 0u);
        // Not being null is not enough: a slot the plug-in forgot would still hold the host's mark
        // for that slot.
        EXPECT_NE(value, host().SentinelFor(c.mSlot));
        entries.push_back(value);
        break;
      case SlotKind::kNull:
        EXPECT_EQ(value, 0u);
        break;
      case SlotKind::kLeftAsSet:
        // The mark differs from what the plug-in would write, so equality shows that the slot was
        // left alone.
        EXPECT_EQ(value, host().SentinelFor(c.mSlot));
        break;
    }
  }
  // Fourteen different functions: no entry stands in another's slot twice.
  std::sort(entries.begin(), entries.end());
  // std::unique drops only neighbouring duplicates, which is why the values are sorted first. One
  // function placed in two slots would leave 13.
  EXPECT_EQ(std::unique(entries.begin(), entries.end()) - entries.begin(), 14);
  // The host-owned fields around the plug-in's are checked by the host
  // itself and would show as faults at the end of the test.
}

TEST_F(EntryTest, DefinitionTextIsThe571ByteTextForAnyArguments) {
  std::string expected;
  for (const char* line : sDefinitionLines) expected += line;
  // Checks the table above before the plug-in is asked, so a slip in a row is not mistaken for a
  // wrong definition text.
  ASSERT_EQ(expected.size(), 571u);

  // Called directly through the slot, which allows argument pairs such as two nulls. The text has
  // to be the same for all three pairs, so the entry may not depend on either argument.
  auto proc = host().TypeInfo().mGetParameterString;
  orvsim::Actor* actor = CreateBareActor();
  ASSERT_NE(actor, nullptr);
  struct Call {
    const char* mLabel;
    OrvelloParameters* mParameters;
    ActorInfo* mInfo;
  } calls[] = {
      {"type record", host().Parameters(), const_cast<ActorInfo*>(&host().TypeInfo())},
      {"instance", host().Parameters(), actor->Info()},
      {"null arguments", nullptr, nullptr},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.mLabel);
    const char* text = proc(call.mParameters, call.mInfo);
    ASSERT_NE(text, nullptr);
    // The length is settled before 571 bytes are copied into a string below; with a shorter text
    // that copy would read past its end.
    ASSERT_EQ(std::strlen(text), 571u);
    EXPECT_EQ(std::string(text, 571), expected);
    EXPECT_EQ(text[570], '\r');
  }
}

TEST_F(EntryTest, HostReadsTheFixedPropertiesFromTheDefinitionText) {
  ExpectProperties(host().FixedInputs(), sFixedInputs, std::size(sFixedInputs), "input");
  ExpectProperties(host().FixedOutputs(), sFixedOutputs, std::size(sFixedOutputs), "output");
  // The constants are used as loop bounds and property numbers elsewhere, so they have to move
  // together with the definition text and these tables.
  EXPECT_EQ(static_cast<size_t>(kFixedInputPropertyCount), std::size(sFixedInputs));
  EXPECT_EQ(static_cast<size_t>(kFixedOutputPropertyCount), std::size(sFixedOutputs));
}

TEST_F(EntryTest, CreateActorMakesOneZeroedRecordWithBackPointers) {
  orvsim::Actor* actor = CreateBareActor();
  ASSERT_NE(actor, nullptr);
  // The one block is the actor's record. With no text stored yet, nothing else may have been
  // allocated from the host.
  EXPECT_EQ(host().Balance().mMemoryBlocks, 1u);
  auto* data = static_cast<ActorData*>(actor->Data());
  ASSERT_NE(data, nullptr);
  // The record must point at this instance's own ActorInfo, not at the type record, because later
  // entries work from what is stored here.
  EXPECT_EQ(data->mParameters, host().Parameters());
  EXPECT_EQ(data->mActorInfo, actor->Info());
  EXPECT_EQ(data->mSpecTextLength, 0u);
  EXPECT_EQ(data->mSpecText, nullptr);
  EXPECT_EQ(data->mPort, 0);
  EXPECT_EQ(data->mMessageReceiver, nullptr);
  EXPECT_EQ(data->mDigitalInCount, 0);
  EXPECT_EQ(data->mAnalogInCount, 0);
  EXPECT_EQ(data->mEncoderInCount, 0);
  EXPECT_EQ(data->mDigitalOutCount, 0);
  EXPECT_EQ(data->mPwmOutCount, 0);
  EXPECT_EQ(data->mServoOutCount, 0);
  EXPECT_EQ(data->mGenSpecPending, 0);
  EXPECT_EQ(data->mOutputPins, nullptr);
  EXPECT_EQ(data->mInputPins, nullptr);
  EXPECT_EQ(data->mPinConfigPending, 0);
  EXPECT_EQ(data->mFirmata, nullptr);
  // Creation touches no property and sends nothing.
  EXPECT_EQ(actor->Inputs().size(), 8u);
  EXPECT_EQ(actor->Outputs().size(), 3u);
  EXPECT_TRUE(actor->OutputLog().empty());
  EXPECT_TRUE(host().SerialLog().empty());
  EXPECT_EQ(host().Balance().mReceivers, 0u);
}

// The record is one block and a stored text adds a second; pins add no further host block, so the
// case with two pins also expects 2. An output pin becomes an input property (8 to 9) and an input
// pin becomes an output property (3 to 4), because directions are named from the board's side.
TEST_F(EntryTest, DisposeFreesWhatTheInstanceOwns) {
  struct Case {
    const char* mLabel;
    const char* mText;  // null: the instance never receives a text
    size_t mBlocksWhileAlive;
    size_t mInputs, mOutputs;  // properties while alive
  } cases[] = {
      {"never had a text", nullptr, 1, 8, 3},
      {"comment text, no pins", "// nothing yet\n", 2, 8, 3},
      {"text with pins of both directions", "PIN 13 DIGITAL OUTPUT\nPIN 3 DIGITAL INPUT\n", 2, 9,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mLabel);
    // A null text takes the bare path, so that instance is disposed of without ever having been
    // given a text.
    orvsim::Actor* actor = c.mText != nullptr ? RestoreActor(c.mText) : CreateBareActor();
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(host().Balance().mMemoryBlocks, c.mBlocksWhileAlive);
    EXPECT_EQ(actor->Inputs().size(), c.mInputs);
    EXPECT_EQ(actor->Outputs().size(), c.mOutputs);
    DisposeActor(actor);
    // Checked inside the loop, so a leftover block is charged to the case that caused it.
    EXPECT_EQ(host().Balance().mMemoryBlocks, 0u);
    EXPECT_TRUE(host().Faults().empty());
  }
}

// A port value while inactive opens a connection that only sends; the host
// has nothing to deactivate, so the connection is still there at disposal.
// That is an ordinary user action: released without a report.
TEST_F(EntryTest, DisposeWithOpenConnectionReleasesItQuietly) {
  orvsim::Actor* actor = CreateBareActor();
  ASSERT_NE(actor, nullptr);
  actor->SetInput(kInputPort, 3);
  // Without this check the test could pass with no connection open, and would then say nothing
  // about releasing one.
  ASSERT_NE(static_cast<ActorData*>(actor->Data())->mFirmata, nullptr);
  DisposeActor(actor);
  EXPECT_EQ(host().Balance().mMemoryBlocks, 0u);
}

// Only a host that skips the deactivation leaves a receiver registered at
// disposal: that is reported, and the receiver goes with the record, so the
// host never calls into freed memory.
TEST_F(EntryTest, DisposeWithoutDeactivationReportsAndDisposesTheReceiver) {
  orvsim::Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  // Activation comes before the port is chosen because a receiver is registered only for an active
  // actor; in the other order used above, the connection only sends.
  actor->Activate(true);
  actor->SetInput(kInputPort, 2);
  ASSERT_EQ(host().Balance().mReceivers, 1u);
  // Announced before the call that raises it. The text has to match the asserted expression.
  ExpectAssertion("info->mMessageReceiver == nil");
  host().DisposeActorSkippingDeactivation(actor);
  EXPECT_EQ(host().Balance().mReceivers, 0u);
  EXPECT_EQ(host().Balance().mMemoryBlocks, 0u);
  const uint8_t report[] = {0xF0, 0x79, 0x02, 0x05, 0xF7};
  host().DeliverSerial(2, report, sizeof report);  // reaches no one
}

TEST_F(EntryTest, FailedAllocationLeavesAnInstanceWhoseEntriesDoNothing) {
  // The count starts at the next allocation, so 1 fails the very one that creation makes for its
  // record.
  host().FailAllocation(1);
  ExpectAssertion("info != nil");
  orvsim::Actor* actor = CreateBareActor();
  ASSERT_NE(actor, nullptr);
  EXPECT_EQ(actor->Data(), nullptr);
  EXPECT_EQ(host().Balance().mMemoryBlocks, 0u);
  VerifyAssertions();

  // Every later entry of the instance returns without touching anything.
  actor->SetPrivateData("PIN 13 DIGITAL OUTPUT\n");
  actor->Activate(true);
  // Goes through inputs 1 to 8, so no property has a path that uses the missing record.
  for (uint16_t input = 1; input <= kFixedInputPropertyCount; ++input) actor->SetInput(input, 1);
  const uint8_t report[] = {0xF9, 0x02, 0x05, 0x90, 0x01, 0x00};
  host().DeliverSerial(1, report, sizeof report);
  EXPECT_EQ(actor->SavePrivateData(), "");
  // Starts at a value that is neither 0 nor 1, so the 0 expected below proves that the entry wrote
  // its answer even without a record.
  uint8_t changed = 0xEE;
  actor->DoubleClick([](orvsim::EditorSession&) { return true; }, &changed);
  EXPECT_EQ(changed, 0);
  actor->Activate(false);
  EXPECT_EQ(actor->Inputs().size(), 8u);
  EXPECT_EQ(actor->Outputs().size(), 3u);
  EXPECT_TRUE(host().SerialLog().empty());
  EXPECT_EQ(actor->DialogsOpened(), 0);
  const orvsim::Accounts a = host().Balance();
  // These are counts, so the sum is zero when none of the four kinds is held.
  EXPECT_EQ(a.mMemoryBlocks + a.mReceivers + a.mTextBuffers + a.mUndoRecords, 0u);

  // Disposal is the one later entry that does report the missing record, so its assertion is
  // announced here, after the quiet calls.
  ExpectAssertion("ioActorInfo->mActorDataPtr != nil");
  DisposeActor(actor);
}

TEST_F(EntryTest, NewActorIsNullWhenCreationGotNoRecord) {
  host().FailAllocation(1);
  ExpectAssertion("info != nil");
  // Null here means that the instance has no record, not that the host made no instance.
  EXPECT_EQ(NewActor(), nullptr);
  EXPECT_EQ(host().Balance().mMemoryBlocks, 0u);
  // The host does not know creation failed and disposes of the instance
  // with the document.
  ExpectAssertion("ioActorInfo->mActorDataPtr != nil");
}
