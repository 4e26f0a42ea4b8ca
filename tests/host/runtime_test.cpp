// The shipped host runtime on its own, with a sink that only records, as
// pinwright's does: each misbehaviour of the plug-in reaches the sink once
// and the runtime steps around it, and what the plug-in is given works
// without the checker's guards.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hostrt/host.h"

namespace {

// Keeps the reports in the order they arrive and fails nothing by itself, so a test that does not
// look at mReports would miss them.
class RecordingChecks final : public hostrt::Checks {
 public:
  void Report(const hostrt::Misbehaviour& what) override { mReports.push_back(what); }
  std::vector<hostrt::Misbehaviour> mReports;
};

// Does nothing; creating a receiver just needs a function to register.
void Receive(OrvelloParameters*, uint32_t, uint16_t, const uint8_t*, uint32_t, void*) {}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostrt::HostOptions options;
    options.mPluginPath = hostrt::DefaultPluginPath();
    mHost = hostrt::Host::Create(options, mChecks);
    // A fatal failure here keeps the test body from running with the null ip and svc.
    ASSERT_EQ(mHost->LoadError(), "");
    ip = mHost->Parameters();
    svc = ip->mCallbacks;
  }
  // Declared before mHost so that it is destroyed after it: the host was given this sink by
  // reference and may still report while it is torn down.
  RecordingChecks mChecks;
  std::unique_ptr<hostrt::Host> mHost;
  OrvelloParameters* ip = nullptr;
  const HostCallbacks* svc = nullptr;
};

// All cases share one host. The list is emptied before each, so the count of one belongs to that
// case alone, and a fault that upset the host would show in the cases after it.
TEST_F(RuntimeTest, EachMisbehaviourReachesTheSinkOnce) {
  struct Case {
    const char* mLabel;
    std::function<void(OrvelloParameters*, const HostCallbacks*)> mMisbehave;
    const char* mReport;  // part of the one report
  } cases[] = {
      {"a block freed twice",
       [](OrvelloParameters* p, const HostCallbacks* s) {
         void* block = s->AllocateMemory(p, 32, 1);
         s->FreeMemory(p, block);
         s->FreeMemory(p, block);
       },
       "FreeMemory: pointer is not a live host block"},
      {"a foreign pointer freed",
       [](OrvelloParameters* p, const HostCallbacks* s) {
         // A valid address that AllocateMemory never returned, so the host has to recognise its
         // own blocks rather than trust the pointer.
         static int notABlock = 0;
         s->FreeMemory(p, &notABlock);
       },
       "FreeMemory: pointer is not a live host block"},
      {"a receiver disposed twice",
       [](OrvelloParameters* p, const HostCallbacks* s) {
         MessageReceiverRef r = s->CreateMessageReceiver(p, Receive, 0, 0, nullptr, 0, nullptr);
         s->DisposeMessageReceiver(p, r);
         s->DisposeMessageReceiver(p, r);
       },
       "receiver disposed twice"},
      {"a text buffer disposed twice",
       [](OrvelloParameters* p, const HostCallbacks* s) {
         TextBufferRef t = s->NewTextBuffer(p, 8, 0);
         s->DisposeTextBuffer(p, t);
         s->DisposeTextBuffer(p, t);
       },
       "text buffer already disposed"},
      {"a string value released twice",
       [](OrvelloParameters* p, const HostCallbacks* s) {
         Value v{};
         s->MakeStringValue(p, "x", &v);
         // The copy still names the string whatever the first release does to v, so the second
         // release really presents a string that is gone.
         Value copy = v;
         s->ReleaseStringValue(p, &v);
         s->ReleaseStringValue(p, &copy);
       },
       "not a live string value"},
      {"serial bytes with a bad count",
       [](OrvelloParameters* p, const HostCallbacks* s) {
         // The count is negative and the pointer null, so the runtime has to refuse before it
         // reads a byte.
         s->SendSerialBytes(p, nullptr, 1, -1, nullptr);
       },
       "bad byte count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mLabel);
    mChecks.mReports.clear();
    c.mMisbehave(ip, svc);
    // Fatal because the first report is read right after; with none there, that would index an
    // empty list.
    ASSERT_EQ(mChecks.mReports.size(), 1u);
    EXPECT_EQ(mChecks.mReports[0].mKind, hostrt::Misbehaviour::Kind::kFault);
    EXPECT_NE(mChecks.mReports[0].mText.find(c.mReport), std::string::npos)
        << mChecks.mReports[0].mText;
  }
  // The second disposal in a case must not be counted again, or a total would no longer come to
  // zero.
  const hostrt::Holdings held = mHost->Held();
  EXPECT_EQ(held.mReceivers + held.mTextBuffers + held.mStringValues, 0u);
}

// An assertion must arrive as its own kind, not as a fault, with expression, actor name and line
// kept apart.
TEST_F(RuntimeTest, AnAssertionReachesTheSinkAsOne) {
  svc->ReportAssertion(ip, "count > 0", "Pinwright ALPHA", 42);
  ASSERT_EQ(mChecks.mReports.size(), 1u);
  const hostrt::Misbehaviour& r = mChecks.mReports[0];
  EXPECT_EQ(r.mKind, hostrt::Misbehaviour::Kind::kAssertion);
  EXPECT_EQ(r.mText, "count > 0");
  EXPECT_EQ(r.mActorName, "Pinwright ALPHA");
  EXPECT_EQ(r.mLine, 42);
}

// The plug-in's own path on the plain runtime: an actor made, a text stored
// and read back, its help given, and nothing reported.
TEST_F(RuntimeTest, AnActorRunsWithNothingReported) {
  hostrt::Actor* actor = mHost->NewActor();
  ASSERT_NE(actor, nullptr);
  const std::string text = "PIN 13 \"led\" DIGITAL OUTPUT 0 1\n";
  actor->SetPrivateData(text);
  // The text comes back byte for byte, with its quotes and final newline, and is not rebuilt from
  // the parsed pins.
  EXPECT_EQ(actor->SavePrivateData(), text);
  EXPECT_GT(actor->Inputs().size(), mHost->FixedInputs().size());
  EXPECT_FALSE(actor->Help(1, 1).empty());
  // The last argument, 1, asks for zeroed memory.
  void* cleared = svc->AllocateMemory(ip, 64, 1);
  ASSERT_NE(cleared, nullptr);
  const std::vector<uint8_t> zeros(64, 0);
  EXPECT_EQ(std::memcmp(cleared, zeros.data(), zeros.size()), 0);
  svc->FreeMemory(ip, cleared);
  mHost->DisposeActor(actor);
  // Runs after the disposal so that its reports count too, and prints each one instead of only
  // failing on a number.
  for (const hostrt::Misbehaviour& r : mChecks.mReports) ADD_FAILURE() << r.mText;
}

// A lock hands out a pointer for every buffer it locks, an empty one too:
// the plug-in takes null for a refused lock and owes it no unlock, so a null
// for a lock the host counted would leave the buffer locked at its disposal.
TEST_F(RuntimeTest, AnEmptyTextBufferLocksLikeAnyOther) {
  for (uint32_t size : {0u, 1u}) {
    SCOPED_TRACE(size);
    TextBufferRef buffer = svc->NewTextBuffer(ip, size, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(svc->LockTextBuffer(ip, buffer), nullptr);
    EXPECT_EQ(svc->GetTextBufferSize(ip, buffer), size);
    EXPECT_EQ(mHost->Held().mLockedTextBuffers, 1u);
    svc->UnlockTextBuffer(ip, buffer);
    svc->DisposeTextBuffer(ip, buffer);
  }
  EXPECT_EQ(mHost->Held().mTextBuffers, 0u);
  for (const hostrt::Misbehaviour& r : mChecks.mReports) ADD_FAILURE() << r.mText;
}

// The same through the loaded plug-in: the editor's check of an empty text,
// and the dialog on an empty stored text, as pinwright check and run drive
// them. Both pass, and the plug-in leaves no buffer behind, locked or not.
TEST_F(RuntimeTest, ThePluginEditsAndChecksAnEmptyText) {
  hostrt::Actor* actor = mHost->NewActor();
  ASSERT_NE(actor, nullptr);
  struct Case {
    const char* mLabel;
    const char* mStored;  // the actor's text when the dialog opens
    const char* mEdited;  // what the dialog checks
  } cases[] = {
      {"an empty text checked", "// stored\n", ""},
      {"one line feed checked", "// stored\n", "\n"},
      {"the dialog on an empty stored text", "", "PIN 13 DIGITAL OUTPUT"},
      {"an empty text on an empty one", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mLabel);
    mChecks.mReports.clear();
    actor->SetPrivateData(c.mStored);
    bool opened = false, valid = false;
    std::string shown = "not shown", message = "not written";
    uint8_t changed = 9;
    EXPECT_EQ(actor->DoubleClick(
                  [&](hostrt::EditorSession& editor) {
                    opened = true;
                    shown = editor.Text();
                    editor.SetText(c.mEdited);
                    valid = editor.Validate(message);
                    return false;
                  },
                  &changed),
              1);
    EXPECT_TRUE(opened);
    EXPECT_EQ(shown, c.mStored);
    EXPECT_TRUE(valid);
    EXPECT_EQ(message, "");
    EXPECT_EQ(changed, 0);
    const hostrt::Holdings held = mHost->Held();
    EXPECT_EQ(held.mTextBuffers + held.mLockedTextBuffers, 0u);
    for (const hostrt::Misbehaviour& r : mChecks.mReports) ADD_FAILURE() << r.mText;
  }
  mHost->DisposeActor(actor);
}

}  // namespace
