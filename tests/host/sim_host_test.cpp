// The simulated host must catch what a strict host would: these tests drive
// its services directly, as a faulty plug-in would, and check that each fault
// is seen, each injected failure comes when asked and each account counts.
#include <cstring>
#include <string>
#include <vector>

#include "actor/actor_data.h"
#include "hostrt/definition_text.h"
#include "support/plugin_test.h"

namespace {

// Looks for part of a message among all faults the host has gathered so far. An earlier fault with
// the same words would satisfy it too, so tests check for an empty list first or start with a new
// host.
bool HasFault(const orvsim::Host& host, const std::string& part) {
  for (const std::string& f : host.Faults())
    if (f.find(part) != std::string::npos) return true;
  return false;
}

// Accepts all it is offered and joins the bytes of successive writes, so a test sees what reached
// the board but not where one write ended.
class Recorder : public orvsim::SerialEndpoint {
 public:
  size_t OnBytesFromHost(const uint8_t* bytes, size_t count) override {
    mBytes.insert(mBytes.end(), bytes, bytes + count);
    return count;
  }
  std::vector<uint8_t> mBytes;
};

// Holds its own copy of the bytes, so it does not depend on the host's buffer after the callback
// returns. mContext tells which receiver was called.
struct Received {
  uint16_t mPort;
  std::vector<uint8_t> mBytes;
  void* mContext;
};
// Global because the callback is a plain function that captures nothing. It outlives a test, so a
// test clears it before delivering.
std::vector<Received> gReceived;

void RecordReceive(OrvelloParameters*, uint32_t, uint16_t port, const uint8_t* bytes,
                   uint32_t count, void* context) {
  gReceived.push_back(Received{port, std::vector<uint8_t>(bytes, bytes + count), context});
}

// A host on the built plug-in whose services the test calls itself.
class SimHostTest : public ::testing::Test {
 protected:
  // Can be called again within a test to start over. The new host is created before the assignment
  // destroys the old one, and ip and svc must be fetched again because they belonged to the old
  // host.
  void SetUp() override {
    orvsim::HostOptions options;
    options.mPluginPath = orvsim::DefaultPluginPath();
    // A low limit makes a refusal easy to provoke: 4097 bytes is already too much.
    options.mMaxAllocation = 4096;
    mHost = orvsim::Host::Create(options);
    ASSERT_EQ(mHost->LoadError(), "");
    ip = mHost->Parameters();
    svc = ip->mCallbacks;
  }
  std::unique_ptr<orvsim::Host> mHost;
  OrvelloParameters* ip = nullptr;
  const HostCallbacks* svc = nullptr;
};

}  // namespace

TEST_F(SimHostTest, MemoryFaultsAreSeen) {
  struct Case {
    const char* mLabel;
    void (*mRun)(OrvelloParameters*, const HostCallbacks*);
    const char* mFault;
  } cases[] = {
      {"double free",
       [](OrvelloParameters* p, const HostCallbacks* s) {
         void* b = s->AllocateMemory(p, 8, 1);
         s->FreeMemory(p, b);
         s->FreeMemory(p, b);
       },
       "freed twice"},
      {"free of a pointer the host never gave",
       [](OrvelloParameters* p, const HostCallbacks* s) {
         static char notABlock[8];
         s->FreeMemory(p, notABlock);
       },
       "not a host block"},
      {"write one byte past the end",
       [](OrvelloParameters* p, const HostCallbacks* s) {
         auto* b = static_cast<char*>(s->AllocateMemory(p, 8, 0));
         // A block of 8 has the indexes 0 to 7, so this is the first byte behind it.
         b[8] = 0;
         s->FreeMemory(p, b);
       },
       "bytes past a block of 8"},
      {"write before the start",
       [](OrvelloParameters* p, const HostCallbacks* s) {
         auto* b = static_cast<char*>(s->AllocateMemory(p, 8, 0));
         *(b - 1) = 0;
         s->FreeMemory(p, b);
       },
       "bytes before a block of 8"},
      {"write through a stale pointer",
       [](OrvelloParameters* p, const HostCallbacks* s) {
         auto* b = static_cast<char*>(s->AllocateMemory(p, 8, 0));
         s->FreeMemory(p, b);
         // No service is called after this write, so the fault has to be found when the list of
         // faults is read. The host must therefore still have the freed bytes to look at.
         b[3] = 1;
       },
       "written after it was freed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mLabel);
    // Gives each case a host without earlier faults or blocks; otherwise a message left by one
    // case could pass the next.
    SetUp();
    c.mRun(ip, svc);
    EXPECT_TRUE(HasFault(*mHost, c.mFault));
    // Even a damaged or twice freed block leaves the account at exactly zero.
    EXPECT_EQ(mHost->Balance().mMemoryBlocks, 0u);
  }
}

TEST_F(SimHostTest, AllocationsFailWhenToldAndBlocksAreCleanedOnlyWhenAsked) {
  // Counts from the next call and fails that one alone: the first succeeds, the second gives null,
  // the third succeeds again.
  mHost->FailAllocation(2);
  void* first = svc->AllocateMemory(ip, 16, 1);
  void* second = svc->AllocateMemory(ip, 16, 1);
  // With 0 as the last argument the host promises no zeros and fills in something else, so a
  // plug-in that relies on cleared memory is noticed.
  void* third = svc->AllocateMemory(ip, 16, 0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(svc->AllocateMemory(ip, 4097, 1), nullptr);  // above the host's limit
  // The first and third blocks. Neither the injected failure nor the refused size is counted.
  EXPECT_EQ(mHost->Balance().mMemoryBlocks, 2u);

  std::vector<uint8_t> zeros(16, 0);
  EXPECT_EQ(std::memcmp(first, zeros.data(), 16), 0);
  EXPECT_NE(std::memcmp(third, zeros.data(), 16), 0);  // garbage, not lucky zeros
  svc->FreeMemory(ip, first);
  svc->FreeMemory(ip, third);
  EXPECT_EQ(mHost->Balance().mMemoryBlocks, 0u);
  EXPECT_TRUE(mHost->Faults().empty());
}

TEST_F(SimHostTest, StringValuesAreCountedAndCheckedWhenUsed) {
  orvsim::Actor* actor = mHost->CreateBareActor();
  ASSERT_NE(actor, nullptr);
  // Zeroed because MakeStringValue reports a value that is not, as the last part of this test
  // shows.
  Value v{};
  svc->MakeStringValue(ip, "v2.5", &v);
  EXPECT_EQ(mHost->Balance().mStringValues, 1u);
  EXPECT_EQ(svc->SetOutputValue(ip, actor->Info()->mHostActorRef, 1, &v), kOrvyNoError);
  // The value stays the caller's to release even after SetOutputValue has accepted it.
  svc->ReleaseStringValue(ip, &v);
  EXPECT_EQ(mHost->Balance().mStringValues, 0u);
  EXPECT_EQ(actor->OutputText(1), "v2.5");  // the host kept its own copy
  ASSERT_EQ(actor->OutputLog().size(), 1u);
  EXPECT_EQ(actor->OutputLog()[0].mText, "v2.5");
  EXPECT_TRUE(mHost->Faults().empty());

  // A plug-in that keeps a copy of a value past its release.
  svc->MakeStringValue(ip, "x", &v);
  // A plain copy that shares the string with v, so releasing v leaves this one stale.
  Value reused = v;
  svc->ReleaseStringValue(ip, &v);
  // The stale value is refused with an error and reported as a fault as well.
  EXPECT_NE(svc->SetOutputValue(ip, actor->Info()->mHostActorRef, 2, &reused), kOrvyNoError);
  EXPECT_TRUE(HasFault(*mHost, "not made by MakeStringValue or released"));
  svc->ReleaseStringValue(ip, &reused);
  EXPECT_TRUE(HasFault(*mHost, "released twice"));
  Value dirty{};
  // Setting the type alone is enough to make the value count as not zeroed.
  dirty.mType = kValueTypeInteger;
  svc->MakeStringValue(ip, "y", &dirty);
  EXPECT_TRUE(HasFault(*mHost, "not zeroed"));
  svc->ReleaseStringValue(ip, &dirty);
}

TEST_F(SimHostTest, PropertyServicesReturnErrorsForBadKindsAndNumbers) {
  orvsim::Actor* actor = mHost->CreateBareActor();
  ASSERT_NE(actor, nullptr);
  ActorRef ref = actor->Info()->mHostActorRef;
  Value zero{};
  zero.mType = kValueTypeInteger;
  // Adds a ninth input behind the eight fixed ones. That makes 9 the last valid input number and
  // 10 the first one past the end, while the outputs stay at three, so 4 is past theirs.
  ASSERT_EQ(svc->AddProperty(ip, ref, 1, 0x70696E39u, 0, "pin 9", 0, kPinPropertyTypeCode, 1, 0,
                             &zero, &zero, &zero, 0, 0, 0),
            kOrvyNoError);
  // Each row is wrong in one respect: kinds 0 and 3 come with a number that would be valid, and
  // the bad numbers come with the valid kinds 1 and 2.
  struct Case {
    const char* mLabel;
    uint8_t mKind;
    int32_t mNumber;
    OrvyErr mStatus;
  } cases[] = {
      {"kind 0", 0, 1, kOrvyErrBadKind},
      {"kind 3", 3, 1, kOrvyErrBadKind},
      {"input 0", 1, 0, kOrvyErrBadIndex},
      {"input past the last", 1, 10, kOrvyErrBadIndex},
      {"output past the last", 2, 4, kOrvyErrBadIndex},
      {"negative number", 2, -1, kOrvyErrBadIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mLabel);
    // The three services must agree on the status. A refused call must also change nothing, since
    // later rows and the count of 9 below rely on the same properties.
    EXPECT_EQ(svc->SetPropertyName(ip, ref, c.mKind, c.mNumber, "x"), c.mStatus);
    EXPECT_EQ(svc->SetPropertyLimits(ip, ref, c.mKind, c.mNumber, &zero, &zero, &zero), c.mStatus);
    EXPECT_EQ(svc->RemoveProperty(ip, ref, c.mKind, c.mNumber), c.mStatus);
  }
  // Starts at a value no count can have, so the 9 below must have been written by the service.
  int32_t count = -1;
  EXPECT_EQ(svc->GetPropertyCount(ip, ref, 5, &count), kOrvyErrBadKind);
  EXPECT_EQ(svc->GetPropertyCount(ip, ref, 1, &count), kOrvyNoError);
  EXPECT_EQ(count, 9);
  mHost->FailPropertyCount(1, -1, 0);
  EXPECT_EQ(svc->GetPropertyCount(ip, ref, 1, &count), -1);
  // The injected failure hits the next change only and leaves the property in place: the count
  // stays 9, and the same removal then succeeds.
  mHost->FailPropertyChange(1, kOrvyErrOutOfMemory);
  EXPECT_EQ(svc->RemoveProperty(ip, ref, 1, 9), kOrvyErrOutOfMemory);
  EXPECT_EQ(actor->Inputs().size(), 9u);
  EXPECT_EQ(svc->RemoveProperty(ip, ref, 1, 9), kOrvyNoError);
  EXPECT_EQ(actor->Inputs().size(), 8u);
  // Bad kinds and numbers are answered with an error and are not faults. This has to be checked
  // before the next call, which is both.
  EXPECT_TRUE(mHost->Faults().empty());
  // The fixed properties come from the definition text and stay.
  EXPECT_EQ(svc->RemoveProperty(ip, ref, 1, 1), kOrvyErrBadIndex);
  EXPECT_TRUE(HasFault(*mHost, "fixed property"));
}

TEST_F(SimHostTest, SerialWritesAreLoggedShortenedOnRequestAndDeliveredWithThePortAsGiven) {
  Recorder board;
  mHost->AttachEndpoint(2, &board);
  const uint8_t bytes[] = {0xF0, 0x79, 0xF7, 0xFF};
  // The result is the number of bytes the port took, not an error code.
  EXPECT_EQ(svc->SendSerialBytes(ip, nullptr, 2, 4, bytes), 4);
  // Shortens the next write to one byte. The board ends up with the four bytes of the first write
  // plus the 0xF0 of this one, five in all.
  mHost->ShortWrite(1, 1);
  EXPECT_EQ(svc->SendSerialBytes(ip, nullptr, 2, 4, bytes), 1);
  EXPECT_EQ(svc->SendSerialBytes(ip, nullptr, 9, 4, bytes), 0);  // no such port
  ASSERT_EQ(mHost->SerialLog().size(), 3u);
  EXPECT_EQ(mHost->SerialLog()[1].mBytes.size(), 4u);  // the log keeps what was attempted
  EXPECT_EQ(mHost->SerialLog()[2].mPort, 9);
  EXPECT_EQ(board.mBytes, (std::vector<uint8_t>{0xF0, 0x79, 0xF7, 0xFF, 0xF0}));

  // Empties what other tests may have left in the global list.
  gReceived.clear();
  int contextA = 0, contextB = 0;
  MessageReceiverRef a =
      svc->CreateMessageReceiver(ip, RecordReceive, 0, 0x80000000u, nullptr, 0, &contextA);
  MessageReceiverRef b =
      svc->CreateMessageReceiver(ip, RecordReceive, 0, 0x80000000u, nullptr, 0, &contextB);
  EXPECT_EQ(mHost->Balance().mReceivers, 2u);
  // 258 is 0x0102, so a port cut to eight bits anywhere on the way would arrive as 2. Three of the
  // four bytes are sent, so the 0xFF must not turn up.
  mHost->DeliverSerial(258, bytes, 3);
  ASSERT_EQ(gReceived.size(), 2u);
  for (const Received& r : gReceived) {
    EXPECT_EQ(r.mPort, 258);
    EXPECT_EQ(r.mBytes, (std::vector<uint8_t>{0xF0, 0x79, 0xF7}));
  }
  // Different contexts show that both receivers were called once, rather than one of them twice.
  EXPECT_NE(gReceived[0].mContext, gReceived[1].mContext);
  svc->DisposeMessageReceiver(ip, a);
  svc->DisposeMessageReceiver(ip, b);
  EXPECT_EQ(mHost->Balance().mReceivers, 0u);
  EXPECT_TRUE(mHost->Faults().empty());
  // Comes after the check for no faults because it causes one on purpose.
  svc->DisposeMessageReceiver(ip, a);
  EXPECT_TRUE(HasFault(*mHost, "disposed twice"));
  // The board is a local that goes before the host does, so the host must let go of it here.
  mHost->DetachEndpoint(2);
}

TEST_F(SimHostTest, AnEntryThatChangesTheHostsPartOfActorInfoIsCaught) {
  orvsim::Actor* actor = mHost->CreateBareActor();
  ASSERT_NE(actor, nullptr);
  EXPECT_TRUE(mHost->Faults().empty());
  actor->Info()->mHostFlags ^= 1u;  // as a stray write from inside an entry would
  actor->Activate(true);
  EXPECT_TRUE(HasFault(*mHost, "ActivateActor changed a host field"));
  // The host puts the field back to the type record's value as well as reporting the change.
  EXPECT_EQ(actor->Info()->mHostFlags, mHost->TypeInfo().mHostFlags);
  actor->Activate(false);
  mHost->DisposeActor(actor);
}

TEST_F(SimHostTest, FolderPathIsCutToTheCapacityLessOne) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // Capacity 4 leaves room for three characters and the terminator in bytes 0 to 3. The cut path
  // is still written, but the status tells the caller that it is incomplete.
  EXPECT_NE(svc->GetPluginFolderPath(ip, nullptr, 0, buffer, 4), kOrvyNoError);
  EXPECT_EQ(std::strlen(buffer), 3u);
  // The first byte beyond the capacity still holds the fill set above, so nothing was written past
  // the limit.
  EXPECT_EQ(buffer[4], 'x');
  char full[512];
  EXPECT_EQ(svc->GetPluginFolderPath(ip, nullptr, 0, full, 512), kOrvyNoError);
  const std::string folder(full);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // Searching backwards from position 0 can match only at the start, so this says that the
  // plug-in's path begins with the folder.
  EXPECT_EQ(orvsim::DefaultPluginPath().rfind(folder, 0), 0u);
}

// A good line has eight fields. A run of tabs counts as one separator, and tabs before the CR
// leave an empty eighth field, so "8" followed directly by CR is seven fields while "*" followed
// by tabs and CR is complete. A missing final CR is reported but the property is kept; the other
// malformed lines yield none.
TEST(DefinitionText, MalformedLinesAreReportedAndSkipped) {
  struct Case {
    const char* mLabel;
    const char* mText;
    const char* mError;  // part of the message; null: none
    size_t mInputs, mOutputs;
  } cases[] = {
      {"one of each",
       "INPROP\tport\tport\tint\tnumber\t1\t8\t1\rOUTPROP\tst\tstat\tstring\ttext\t*\t*\t\t\r",
       nullptr, 1, 1},
      {"runs of tabs", "INPROP\t\t\t\tport\t\tport\tint\tnumber\t\t1\t8\t\t1\r", nullptr, 1, 0},
      {"line feed ends", "INPROP\tport\tport\tint\tnumber\t1\t8\t1\n", "line feed", 0, 0},
      {"no final CR", "INPROP\tport\tport\tint\tnumber\t1\t8\t1", "does not end with CR", 1, 0},
      {"seven fields", "INPROP\tport\tport\tint\tnumber\t1\t8\r", "7 fields", 0, 0},
      {"three-letter ID", "INPROP\tport\tprt\tint\tnumber\t1\t8\t1\r", "not four characters", 0, 0},
      {"unknown type", "INPROP\tport\tport\tfloat\tnumber\t1\t8\t1\r", "unknown type", 0, 0},
      {"blank in flags", "INPROP\tport\tport\tint\tnumber, x\t1\t8\t1\r", "malformed flags", 0, 0},
      {"initial outside limits", "INPROP\tport\tport\tint\tnumber\t1\t8\t9\r", "outside", 0, 0},
      {"bool of 2", "OUTPROP\tdata\tdata\tbool\ttrig\t0\t2\t1\r", "does not fit", 0, 0},
      {"empty text", "", "empty", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mLabel);
    std::vector<orvsim::Property> in, out;
    std::vector<std::string> errors;
    orvsim::ParseDefinitionText(c.mText, in, out, errors);
    if (c.mError == nullptr) {
      // The message is built only when the expectation fails, and then the list has at least one
      // entry.
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      bool found = false;
      // The wanted words may stand in any message, so a line that causes several reports still
      // passes.
      for (const std::string& e : errors) found = found || e.find(c.mError) != std::string::npos;
      EXPECT_TRUE(found) << (errors.empty() ? std::string("no error") : errors.front());
    }
    EXPECT_EQ(in.size(), c.mInputs);
    EXPECT_EQ(out.size(), c.mOutputs);
  }
}

// Undo and the editor dialog through the real plug-in: the host applies text
// steps itself and hands record steps back to the actor.
using HostUndoTest = PluginTest;

TEST_F(HostUndoTest, TextStepsApplyUndoRedoAndTrim) {
  orvsim::Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  const std::string initial = actor->SavePrivateData();
  const HostCallbacks* svc = host().Parameters()->mCallbacks;
  const std::string one = "PIN 13 DIGITAL OUTPUT\n";
  const std::string two = "PIN 3 DIGITAL INPUT\n";
  svc->RegisterTextChangeUndo(host().Parameters(), actor->Info(), initial.data(),
                              static_cast<uint32_t>(initial.size()), one.data(),
                              static_cast<uint32_t>(one.size()), "first");
  // Registering a text step applies its new text at once, unlike a record step. The ninth input
  // shows that the actor parsed the text and did not merely store it.
  EXPECT_EQ(actor->SavePrivateData(), one);
  EXPECT_EQ(actor->Inputs().size(), 9u);
  EXPECT_TRUE(host().Undo());
  EXPECT_EQ(actor->SavePrivateData(), initial);
  EXPECT_EQ(actor->Inputs().size(), 8u);
  // One step was registered and it is undone, so there is nothing further back.
  EXPECT_FALSE(host().Undo());
  EXPECT_TRUE(host().Redo());
  EXPECT_EQ(actor->SavePrivateData(), one);
  EXPECT_FALSE(host().Redo());
  // Leaves "first" undone, so it is the step that the next registration has to drop.
  EXPECT_TRUE(host().Undo());
  // A new step after an undo drops the undone one.
  svc->RegisterTextChangeUndo(host().Parameters(), actor->Info(), initial.data(),
                              static_cast<uint32_t>(initial.size()), two.data(),
                              static_cast<uint32_t>(two.size()), "second");
  EXPECT_EQ(host().UndoNames(), std::vector<std::string>{"second"});
  EXPECT_FALSE(host().Redo());
  // PIN 3 is an input of the board and so adds a fourth output property.
  EXPECT_EQ(actor->Outputs().size(), 4u);
}

TEST_F(HostUndoTest, RecordStepsGoBackToTheActorWithTheirCodes) {
  orvsim::Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  const std::string initial = actor->SavePrivateData();
  const HostCallbacks* svc = host().Parameters()->mCallbacks;
  const std::string generated = "PIN 13 DIGITAL OUTPUT\n";
  // The host holds the record from here on and gives it back to the actor with code 2, so the test
  // must not delete it.
  svc->RegisterUndo(host().Parameters(), actor->Info(), new CFirmataUndo(initial, generated),
                    "gen spec");
  EXPECT_EQ(actor->SavePrivateData(), initial);  // registering applies nothing
  EXPECT_EQ(host().Balance().mUndoRecords, 1u);
  EXPECT_TRUE(host().Undo());  // code 0: the old text
  EXPECT_EQ(actor->SavePrivateData(), initial);
  EXPECT_TRUE(host().Redo());  // code 1: the new text
  EXPECT_EQ(actor->SavePrivateData(), generated);
  EXPECT_TRUE(host().Undo());
  // Trimmed by a new step: code 2 hands the record back to be freed.
  svc->RegisterUndo(host().Parameters(), actor->Info(), new CFirmataUndo(initial, initial),
                    "again");
  // Still one: the undone record was given back as the new one came in.
  EXPECT_EQ(host().Balance().mUndoRecords, 1u);
  host().CloseDocument();
  EXPECT_EQ(host().Balance().mUndoRecords, 0u);
}

TEST_F(HostUndoTest, AcceptedDialogHoldsTheEditedTextAndBecomesOneStep) {
  orvsim::Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  const std::string initial = actor->SavePrivateData();
  std::string seen, refused;
  // Both flags start opposite to what is expected, so a dialog function that never ran would fail
  // the checks.
  bool validBad = true, validGood = false;
  uint8_t changed = 0;
  EXPECT_EQ(actor->DoubleClick(
                [&](orvsim::EditorSession& dialog) {
                  seen = dialog.Text();
                  dialog.SetText("PIN 3 BOGUS INPUT\n");
                  // Uses its own string for the refusal, so the later successful check cannot
                  // overwrite the message examined below.
                  validBad = dialog.Validate(refused, 256);
                  dialog.SetText("PIN 13 DIGITAL OUTPUT\n");
                  std::string message;
                  validGood = dialog.Validate(message);
                  return true;
                },
                &changed),
            1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(seen, initial);
  EXPECT_FALSE(validBad);
  // The message has to start with the line number, which is 1 because the bad text has one line.
  EXPECT_EQ(refused.rfind("Line 1: ", 0), 0u) << refused;
  EXPECT_TRUE(validGood);
  EXPECT_EQ(actor->DialogsOpened(), 1);
  EXPECT_EQ(actor->SavePrivateData(), "PIN 13 DIGITAL OUTPUT\n");
  // Two texts were set in the dialog, yet accepting it makes a single step, so one undo returns to
  // the initial text.
  EXPECT_EQ(host().UndoNames().size(), 1u);
  EXPECT_TRUE(host().Undo());
  EXPECT_EQ(actor->SavePrivateData(), initial);

  // Fails the next text buffer. The double click still returns 1, but it overwrites the 0xEE mark
  // with 0 and opens no second dialog, so the count stays at 1.
  host().FailTextBuffer(1);
  changed = 0xEE;
  ExpectAssertion("textBuffer != nil");
  EXPECT_EQ(actor->DoubleClick([](orvsim::EditorSession&) { return true; }, &changed), 1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(actor->DialogsOpened(), 1);
}
