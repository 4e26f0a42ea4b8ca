/*
 * Loads the plug-in through the shared fixture and takes one actor as far as an activated port
 * choice, leaving its disposal to the fixture's teardown.
 */
#include "support/plugin_test.h"

using LoadTest = PluginTest;

TEST_F(LoadTest, PluginLoadsAndDeclaresItsFixedProperties) {
  EXPECT_EQ(host().FixedInputs().size(), 8u);
  EXPECT_EQ(host().FixedOutputs().size(), 3u);
}

TEST_F(LoadTest, NewActorLivesAndGoesWithBalancedAccounts) {
  orvsim::Actor* actor = NewActor();
  ASSERT_NE(actor, nullptr);
  actor->Activate(true);
  actor->SetInput(1, 2);
}
