// Arguments a strict host refuses or at least reports: a boolean that is
// neither 0 nor 1, an undo record the host already owns, a null text the host
// would copy, and serial data pushed into the plug-in while it is still inside
// one of its own calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "actor/actor_data.h"
#include "hostrt/check/sim_host.h"

namespace {

bool HasFault(const orvsim::Host& host, const std::string& part) {
  for (const std::string& f : host.Faults())
    if (f.find(part) != std::string::npos) return true;
  return false;
}

size_t CountFaults(const orvsim::Host& host, const std::string& part) {
  size_t n = 0;
  for (const std::string& f : host.Faults())
    if (f.find(part) != std::string::npos) ++n;
  return n;
}

class ReviewHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvsim::HostOptions options;
    options.mPluginPath = orvsim::DefaultPluginPath();
    mHost = orvsim::Host::Create(options);
    ASSERT_EQ(mHost->LoadError(), "");
    ip = mHost->Parameters();
    svc = ip->mCallbacks;
  }
  std::unique_ptr<orvsim::Host> mHost;
  OrvelloParameters* ip = nullptr;
  const HostCallbacks* svc = nullptr;
};

// A board that breaks the endpoint rule: it answers from inside the write.
class EchoingBoard : public orvsim::SerialEndpoint {
 public:
  EchoingBoard(orvsim::Host& host, uint16_t port) : mHost(host), mPort(port) {}
  size_t OnBytesFromHost(const uint8_t*, size_t count) override {
    const uint8_t report[] = {0xF0, 0x79, 0x02, 0x05, 0x41, 0x00, 0xF7};
    mHost.DeliverSerial(mPort, report, sizeof report);
    return count;
  }
  orvsim::Host& mHost;
  uint16_t mPort;
};

}  // namespace

TEST_F(ReviewHostTest, BooleanValuesHoldOnlyZeroOrOne) {
  orvsim::Actor* actor = mHost->CreateBareActor();
  ASSERT_NE(actor, nullptr);
  ActorRef ref = actor->Info()->mHostActorRef;
  struct Case {
    const char* mLabel;
    int64_t mPayload;
    bool mAccepted;
  } cases[] = {
      {"zero", 0, true},
      {"one", 1, true},
      {"two", 2, false},
      {"minus one", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mLabel);
    Value v{};
    v.mType = kValueTypeBoolean;
    v.mValue.mInteger = c.mPayload;
    const size_t logged = actor->OutputLog().size();
    const OrvyErr status = svc->SetOutputValue(ip, ref, kOutputData, &v);
    EXPECT_EQ(status == kOrvyNoError, c.mAccepted);
    EXPECT_EQ(actor->OutputLog().size(), logged + (c.mAccepted ? 1u : 0u));
    EXPECT_EQ(HasFault(*mHost, "boolean value holding"), !c.mAccepted);
  }
  mHost->DisposeActor(actor);
}

TEST_F(ReviewHostTest, AnUndoRecordAlreadyHeldIsRefused) {
  orvsim::Actor* actor = mHost->NewActor();
  ASSERT_NE(actor, nullptr);
  auto* record = new CFirmataUndo(std::string("a"), std::string("b"));
  svc->RegisterUndo(ip, actor->Info(), record, "first");
  EXPECT_TRUE(mHost->Faults().empty());
  // Holding it twice would hand it back for disposal twice.
  svc->RegisterUndo(ip, actor->Info(), record, "again");
  EXPECT_TRUE(HasFault(*mHost, "already holds"));
  EXPECT_EQ(mHost->Balance().mUndoRecords, 1u);
  EXPECT_EQ(mHost->UndoNames(), std::vector<std::string>{"first"});
  mHost->CloseDocument();  // code 2 once; a second would free it again
  EXPECT_EQ(mHost->Balance().mUndoRecords, 0u);
  mHost->DisposeActor(actor);
}

TEST_F(ReviewHostTest, SerialDataIsNotDeliveredInsideAPluginCall) {
  orvsim::Actor* actor = mHost->NewActor();
  ASSERT_NE(actor, nullptr);
  EchoingBoard board(*mHost, 1);
  mHost->AttachEndpoint(1, &board);
  actor->Activate(true);
  const std::string before = actor->OutputText(kOutputFirmware);
  // Choosing the port sends the firmware query; the board's answer would
  // arrive while the plug-in is still inside HandlePropertyChangeValue, before
  // the connection it is creating even exists.
  actor->SetInput(kInputPort, 1);
  EXPECT_TRUE(HasFault(*mHost, "inside a plug-in call"));
  EXPECT_EQ(actor->OutputText(kOutputFirmware), before);
  // The same bytes from outside any call are delivered.
  const uint8_t report[] = {0xF0, 0x79, 0x02, 0x05, 0x41, 0x00, 0xF7};
  mHost->DetachEndpoint(1);
  mHost->DeliverSerial(1, report, sizeof report);
  EXPECT_EQ(actor->OutputText(kOutputFirmware), "v2.5");
  actor->Activate(false);
  mHost->DisposeActor(actor);
}

TEST_F(ReviewHostTest, NullTextsTheHostWouldReadAreReported) {
  orvsim::Actor* actor = mHost->NewActor();
  ASSERT_NE(actor, nullptr);
  ActorInfo* info = actor->Info();
  TextBufferRef buffer = svc->NewTextBuffer(ip, 4, 0);
  ASSERT_NE(buffer, nullptr);
  struct Case {
    const char* mLabel;
    void (*mCall)(OrvelloParameters*, const HostCallbacks*, ActorInfo*, TextBufferRef);
    const char* mFault;
  } cases[] = {
      {"undo record without a name",
       [](OrvelloParameters* p, const HostCallbacks* s, ActorInfo* a, TextBufferRef) {
         s->RegisterUndo(p, a, new CFirmataUndo(std::string("a"), std::string("b")), nullptr);
       },
       "RegisterUndo: null name"},
      {"text change without a name",
       [](OrvelloParameters* p, const HostCallbacks* s, ActorInfo* a, TextBufferRef) {
         s->RegisterTextChangeUndo(p, a, "", 0, "", 0, nullptr);
       },
       "RegisterTextChangeUndo: null name"},
      {"assertion without an expression",
       [](OrvelloParameters* p, const HostCallbacks* s, ActorInfo*, TextBufferRef) {
         s->ReportAssertion(p, nullptr, "Pinwright ALPHA", 1);
       },
       "ReportAssertion: null"},
      {"assertion without an actor name",
       [](OrvelloParameters* p, const HostCallbacks* s, ActorInfo*, TextBufferRef) {
         s->ReportAssertion(p, "x", nullptr, 1);
       },
       "ReportAssertion: null"},
      {"dialog without a title",
       [](OrvelloParameters* p, const HostCallbacks* s, ActorInfo* a, TextBufferRef b) {
         s->RunTextEditorDialog(p, a->mHostActorRef, b, nullptr, nullptr, nullptr, 1, "file:///",
                                127, nullptr);
       },
       "null title"},
      {"dialog without a help address",
       [](OrvelloParameters* p, const HostCallbacks* s, ActorInfo* a, TextBufferRef b) {
         s->RunTextEditorDialog(p, a->mHostActorRef, b, "t", nullptr, nullptr, 1, nullptr, 127,
                                nullptr);
       },
       "null help URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mLabel);
    const size_t before = CountFaults(*mHost, c.mFault);
    c.mCall(ip, svc, info, buffer);
    EXPECT_EQ(CountFaults(*mHost, c.mFault), before + 1);
  }
  svc->DisposeTextBuffer(ip, buffer);
  mHost->CloseDocument();
  mHost->DisposeActor(actor);
}

// The bytes of a text buffer may be touched only while it is locked; the host
// moves them when the last lock goes, so a pointer kept past the unlock sees
// nothing of the text and a write through it is caught.
TEST_F(ReviewHostTest, TextBufferBytesMoveWhenTheLastLockGoes) {
  TextBufferRef buffer = svc->NewTextBuffer(ip, 5, 0);
  ASSERT_NE(buffer, nullptr);
  char* bytes = svc->LockTextBuffer(ip, buffer);
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes, "hello", 5);
  char* nested = svc->LockTextBuffer(ip, buffer);
  EXPECT_EQ(nested, bytes);  // still locked: the bytes stay where they are
  svc->UnlockTextBuffer(ip, buffer);
  EXPECT_EQ(std::memcmp(bytes, "hello", 5), 0);
  svc->UnlockTextBuffer(ip, buffer);
  EXPECT_NE(std::memcmp(bytes, "hello", 5), 0);
  EXPECT_TRUE(mHost->Faults().empty());
  bytes[0] = 'j';  // through the stale pointer
  EXPECT_TRUE(HasFault(*mHost, "written after it was unlocked"));
  char* again = svc->LockTextBuffer(ip, buffer);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(again, 5), "hello");  // the text itself moved intact
  svc->UnlockTextBuffer(ip, buffer);
  svc->DisposeTextBuffer(ip, buffer);
}
