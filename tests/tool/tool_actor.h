// The actor the tool drives, loaded from the built plug-in file as pinwright
// loads it, with a specification applied: its properties are the ones the
// plug-in made, as the tool's logic reads them. No board is connected.
#ifndef PINWRIGHT_TESTS_TOOL_TOOL_ACTOR_H
#define PINWRIGHT_TESTS_TOOL_TOOL_ACTOR_H

#include <gtest/gtest.h>

#include <string>

#include "hostrt/host.h"
#include "tools/pinwright/session.h"

class ToolActorTest : public ::testing::Test {
 protected:
  // Loads the plug-in and applies `text` as run does (after the actor's own
  // validation, which must accept it).
  void Apply(const std::string& text) {
    ASSERT_EQ(mSession.Load(hostrt::DefaultPluginPath()), pwtool::kExitOk);
    bool valid = false;
    const std::string message = pwtool::ValidateSpecification(mSession.Actor(), text, &valid);
    ASSERT_TRUE(valid) << message;
    mSession.Actor().SetPrivateData(text);
  }
  void TearDown() override { (void)pwtool::FinishSession(mSession, pwtool::kExitOk); }

  hostrt::Actor& actor() { return mSession.Actor(); }

  pwtool::Session mSession;
};

#endif  // PINWRIGHT_TESTS_TOOL_TOOL_ACTOR_H
