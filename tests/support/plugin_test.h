// The fixture of every suite that loads the built plug-in through the
// simulated host. It owns the host and the actors made through it, and at the
// end of each test checks that the plug-in left nothing behind.
#ifndef PINWRIGHT_TESTS_SUPPORT_PLUGIN_TEST_H
#define PINWRIGHT_TESTS_SUPPORT_PLUGIN_TEST_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hostrt/check/sim_host.h"

class PluginTest : public ::testing::Test {
 protected:
  // Loads the plug-in (orvsim::DefaultPluginPath(); PINWRIGHT_PLUGIN
  // overrides the built path) with the options ConfigureHost leaves.
  void SetUp() override;
  // Disposes of every actor, closes the document, then fails the test on an
  // assertion report it did not expect, an expected one that never came,
  // unbalanced accounts or any host fault.
  void TearDown() override;
  // Override to change the host's options before it loads the plug-in.
  virtual void ConfigureHost(orvsim::HostOptions& options) { (void)options; }

 public:
  // Public so that table-driven cases (plain functions and lambdas) can use them.
  orvsim::Host& host() { return *mHost; }
  // Actors made here are disposed of at TearDown unless DisposeActor came
  // first. Each returns what the host returns (null when CreateActor left no
  // record, except CreateBareActor, which always returns the instance).
  orvsim::Actor* NewActor() { return mHost->NewActor(); }
  orvsim::Actor* RestoreActor(const std::string& saved) { return mHost->RestoreActor(saved); }
  orvsim::Actor* CreateBareActor() { return mHost->CreateBareActor(); }
  void DisposeActor(orvsim::Actor* actor) { mHost->DisposeActor(actor); }

  // The test expects the plug-in to report `expression` once (any line).
  void ExpectAssertion(const std::string& expression);
  // Checks the reports so far against the expectations and clears both.
  void VerifyAssertions();
  // Fails the test unless every account is zero and there are no faults.
  void ExpectBalanced();

  std::unique_ptr<orvsim::Host> mHost;

 private:
  std::vector<std::string> mExpectedAssertions;
};

#endif  // PINWRIGHT_TESTS_SUPPORT_PLUGIN_TEST_H
