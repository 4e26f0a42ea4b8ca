/*
 * Gives each test a new simulated host with the plug-in loaded and, once the actors and document
 * are gone, turns what the host recorded into test failures. Tests announce the assertions they
 * provoke. Teardown matches those against the host's reports, then checks accounts and faults
 * before dropping the host.
 */
#include "support/plugin_test.h"

#include <algorithm>

void PluginTest::SetUp() {
  orvsim::HostOptions options;
  options.mPluginPath = orvsim::DefaultPluginPath();
  ConfigureHost(options);
  mHost = orvsim::Host::Create(options);
  ASSERT_EQ(mHost->LoadError(), "") << "plug-in " << options.mPluginPath;
}

void PluginTest::ExpectAssertion(const std::string& expression) {
  mExpectedAssertions.push_back(expression);
}

void PluginTest::VerifyAssertions() {
  if (!mHost) return;
  for (const orvsim::AssertionReport& report : mHost->Assertions()) {
    EXPECT_EQ(report.mActorName, "Pinwright ALPHA") << report.mExpression;
    EXPECT_GT(report.mLine, 0) << report.mExpression;
    auto it = std::find(mExpectedAssertions.begin(), mExpectedAssertions.end(), report.mExpression);
    if (it == mExpectedAssertions.end()) {
      ADD_FAILURE() << "unexpected assertion \"" << report.mExpression << "\" at line "
                    << report.mLine;
    } else {
      // Each report uses up one expectation, so an assertion announced once but reported twice
      // fails on the second report.
      mExpectedAssertions.erase(it);
    }
  }
  for (const std::string& missing : mExpectedAssertions)
    ADD_FAILURE() << "expected assertion \"" << missing << "\" was not reported";
  mExpectedAssertions.clear();
  mHost->ClearAssertions();
}

void PluginTest::ExpectBalanced() {
  const orvsim::Accounts a = mHost->Balance();
  EXPECT_EQ(a.mMemoryBlocks, 0u) << "host memory blocks still allocated";
  EXPECT_EQ(a.mStringValues, 0u) << "string values not released";
  EXPECT_EQ(a.mTextBuffers, 0u) << "text buffers not disposed";
  EXPECT_EQ(a.mReceivers, 0u) << "message receivers not disposed";
  EXPECT_EQ(a.mUndoRecords, 0u) << "undo records still held";
  EXPECT_EQ(a.mLockedTextBuffers, 0u) << "text buffers left locked";
  for (const std::string& fault : mHost->Faults()) ADD_FAILURE() << "host fault: " << fault;
}

void PluginTest::TearDown() {
  if (!mHost) return;
  // Disposal and closing come before the checks, so that what they report is matched and what they
  // release is not counted as left over.
  mHost->DisposeAllActors();
  mHost->CloseDocument();
  VerifyAssertions();
  ExpectBalanced();
  mHost.reset();
}
