// Disposal of the plug-in's undo records: when the host lets go of a record
// (code 2), the plug-in must free it, or every generated specification leaks
// its two texts for the life of the document.
//
// The program's global operator delete is replaced here so that the test
// sees the plug-in free the very record it was given: the loaded plug-in
// takes its operator delete from the program, as any shared library does.
#include <stdlib.h>

#include <string>
#include <utility>

#include "actor/actor_data.h"
#include "editor_support.h"

namespace {
void* gWatchedRecord = nullptr;
bool gWatchedRecordFreed = false;
}  // namespace

// Under AddressSanitizer operator new is the sanitizer's own, and its leak
// check finds a record that is never freed; the replacement is left out. A
// Windows DLL carries its own runtime, so the program's operator delete does
// not reach it there.
#if defined(_WIN32)
#define PINWRIGHT_WATCH_DELETE 0
#elif defined(__SANITIZE_ADDRESS__)
#define PINWRIGHT_WATCH_DELETE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PINWRIGHT_WATCH_DELETE 0
#endif
#endif
#ifndef PINWRIGHT_WATCH_DELETE
#define PINWRIGHT_WATCH_DELETE 1
#endif

#if PINWRIGHT_WATCH_DELETE
namespace {
void NoteFree(void* block) {
  if (block != nullptr && block == gWatchedRecord) gWatchedRecordFreed = true;
}
}  // namespace

// The library's operator new allocates with malloc, so its blocks are
// freed here with free.
void operator delete(void* block) noexcept {
  NoteFree(block);
  free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  NoteFree(block);
  free(block);
}
#endif

namespace {

class RecordDisposalTest : public PluginTest {
 protected:
  CFirmataUndo* Register(orvsim::Actor& actor) {
    auto* record = new CFirmataUndo("PIN 13 DIGITAL OUTPUT", "PIN 2 DIGITAL INPUT");
    OrvelloParameters* ip = host().Parameters();
    ip->mCallbacks->RegisterUndo(ip, actor.Info(), record, "Generate Firmata Specification");
    gWatchedRecord = record;
    gWatchedRecordFreed = false;
    return record;
  }
  void SetUp() override {
    if (!PINWRIGHT_WATCH_DELETE)
      GTEST_SKIP() << "the plug-in's operator delete cannot be watched in this build";
    PluginTest::SetUp();
  }
  void TearDown() override {
    PluginTest::TearDown();
    gWatchedRecord = nullptr;
  }
};

// Each way a record leaves the host's undo stack ends in code 2 and a free.
TEST_F(RecordDisposalTest, EveryWayOffTheStackFreesTheRecord) {
  enum Leave { kCloseDocument, kUndoThenNewStep, kDisposeActor };
  const std::pair<const char*, Leave> ways[] = {
      {"document closed", kCloseDocument},
      {"undone, then a new step", kUndoThenNewStep},
      {"actor disposed", kDisposeActor},
  };
  for (const auto& [label, leave] : ways) {
    SCOPED_TRACE(label);
    auto* actor = NewActor();
    ASSERT_NE(actor, nullptr);
    Register(*actor);
    EXPECT_FALSE(gWatchedRecordFreed);
    uint8_t changed = 0;
    switch (leave) {
      case kCloseDocument:
        host().CloseDocument();
        break;
      case kUndoThenNewStep:
        ASSERT_TRUE(host().Undo());
        actor->DoubleClick([](orvsim::EditorSession&) { return true; }, &changed);
        break;
      case kDisposeActor:
        DisposeActor(actor);
        break;
    }
    EXPECT_TRUE(gWatchedRecordFreed);
    gWatchedRecord = nullptr;
  }
}

// Undo and redo use the record and leave it to the host.
TEST_F(RecordDisposalTest, UndoAndRedoKeepTheRecord) {
  auto* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  Register(*actor);
  ASSERT_TRUE(host().Undo());
  ASSERT_TRUE(host().Redo());
  EXPECT_FALSE(gWatchedRecordFreed);
  EXPECT_EQ(actor->SavePrivateData(), "PIN 2 DIGITAL INPUT");
}

}  // namespace
