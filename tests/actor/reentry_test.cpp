// A host whose scene reacts to an output at once may deactivate the actor or
// change its port from inside SetOutputValue, while the actor is still in
// the middle of the bytes that produced that output. The connection so
// dropped is released only when its parse returns, and nothing more of those
// bytes reaches the actor.
#include <gtest/gtest.h>

#include "actor_test.h"

namespace {

class ReentryTest : public ActorTest {};

TEST_F(ReentryTest, SceneThatDropsTheConnectionFromAnOutputEndsThatParse) {
  const struct {
    const char* mLabel;
    std::function<void(orvsim::Actor&)> mScene;
    bool mActiveAfter;
    int64_t mPortAfter;
    std::vector<int32_t> mOutputs;  // outputs set, in order
  } rows[] = {
      {"deactivated", [](orvsim::Actor& a) { a.Activate(false); }, false, 1, {4, 3}},
      // The new connection shows activation's texts from inside the scene.
      {"port changed", [](orvsim::Actor& a) { a.SetInput(kInputPort, 2); }, true, 2, {4, 1, 2, 3}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    orvsim::Actor* actor = ActiveActor("PIN 2 \"a\" DIGITAL INPUT\nPIN 3 \"b\" DIGITAL INPUT\n");
    Connect(actor, 1);
    FlushPendingModes(actor);
    actor->ClearOutputLog();
    int fired = 0;
    host().SetOutputHook([&](orvsim::Actor& a, const orvsim::OutputChange& change) {
      if (change.mOutput == 4 && fired++ == 0) row.mScene(a);
    });
    // Pins 2 and 3 both go high, then a firmware report: only pin 2's
    // reading reaches the outputs before the scene drops the connection.
    Deliver(1, Bytes("90 0C 00 F0 79 02 05 F7"));
    host().SetOutputHook(nullptr);
    EXPECT_EQ(fired, 1);
    std::vector<int32_t> outputs;
    for (const orvsim::OutputChange& c : actor->OutputLog()) outputs.push_back(c.mOutput);
    EXPECT_EQ(outputs, row.mOutputs) << "pin 3 and the report are not delivered";
    EXPECT_EQ(DataOf(actor)->mPort, row.mPortAfter);
    EXPECT_EQ(DataOf(actor)->mFirmata != nullptr, row.mActiveAfter);
    actor->Activate(false);
    DisposeActor(actor);
  }
}

// Applying a text shows each input's last reading; a scene that changes the
// port on the first of them must not leave the rest read from the released
// connection.
TEST_F(ReentryTest, SceneThatChangesThePortWhileATextShowsTheLastReadings) {
  orvsim::Actor* actor = ActiveActor("PIN 2 \"a\" DIGITAL INPUT\nPIN 3 \"b\" DIGITAL INPUT\n");
  Connect(actor, 1);
  FlushPendingModes(actor);
  Deliver(1, Bytes("90 0C 00"));
  int fired = 0;
  host().SetOutputHook([&](orvsim::Actor& a, const orvsim::OutputChange& change) {
    if (change.mOutput == 4 && fired++ == 0) a.SetInput(kInputPort, 2);
  });
  actor->SetPrivateData("PIN 2 \"a\" DIGITAL INPUT\nPIN 3 \"b\" DIGITAL INPUT\n");
  host().SetOutputHook(nullptr);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(DataOf(actor)->mPort, 2);
  actor->Activate(false);
}

}  // namespace
