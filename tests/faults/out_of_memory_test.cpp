// What an instance looks like after a C++ allocation failed inside one of its
// entries, through the fault-injection variant of the plug-in file: the
// failure is caught before it reaches the host, reported, and the instance is
// left in the state the entry states.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boards/scripted/scripted_board.h"
#include "hostrt/check/sim_host.h"
#include "tests/faults/plugin/fault_controls.h"

namespace {

class OutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string file =
        orvsim::PluginPathFrom("PINWRIGHT_FAULTS_PLUGIN", PINWRIGHT_FAULTS_PLUGIN_PATH);
    // Held open so the runtime linked into the variant is set up only once
    // (see fault_sweep_test.cpp).
    static void* held = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(held, nullptr) << dlerror();
    orvsim::HostOptions options;
    options.mPluginPath = file;
    mHost = orvsim::Host::Create(options);
    ASSERT_EQ(mHost->LoadError(), "");
    auto controlsOf = reinterpret_cast<PinwrightFaultControlsProc>(
        mHost->PluginSymbol(PINWRIGHT_FAULT_CONTROLS_NAME));
    ASSERT_NE(controlsOf, nullptr);
    mControls = controlsOf();
    *mControls = PinwrightFaultControls{0, 0, 0, 0};
  }
  void TearDown() override {
    mControls->mFailNewAt = 0;
    mHost->DisposeAllActors();
    mHost->CloseDocument();
    for (const std::string& fault : mHost->Faults()) ADD_FAILURE() << "host fault: " << fault;
    const orvsim::Accounts a = mHost->Balance();
    EXPECT_EQ(a.mMemoryBlocks + a.mStringValues + a.mTextBuffers + a.mReceivers + a.mUndoRecords +
                  a.mLockedTextBuffers,
              0u);
  }
  // The next C++ allocation the plug-in makes fails.
  void FailNextAllocation() { mControls->mFailNewAt = mControls->mNewCalls + 1; }
  std::vector<std::string> Assertions() const {
    std::vector<std::string> texts;
    for (const orvsim::AssertionReport& r : mHost->Assertions()) texts.push_back(r.mExpression);
    return texts;
  }
  static std::vector<std::string> PinInputNames(orvsim::Actor& actor) {
    std::vector<std::string> names;
    for (size_t i = 8; i < actor.Inputs().size(); ++i) names.push_back(actor.Inputs()[i].mName);
    return names;
  }

  std::unique_ptr<orvsim::Host> mHost;
  PinwrightFaultControls* mControls = nullptr;
};

const char kOld[] = "PIN 13 \"lamp\" DIGITAL OUTPUT\n";
const char kNew[] = "PIN 9 \"dimmer\" PWM OUTPUT 0 255\nPIN 10 \"pan\" SERVO OUTPUT\n";

// A text whose parse runs out of memory is stored all the same (nothing the
// user wrote is lost) and the pins stay those of the text before, as for a
// text that does not parse.
TEST_F(OutOfMemoryTest, TextStoredWithTheOldPinsWhenItsParseRunsOut) {
  orvsim::Actor* actor = mHost->RestoreActor(kOld);
  ASSERT_NE(actor, nullptr);
  FailNextAllocation();
  actor->SetPrivateData(kNew);
  EXPECT_EQ(Assertions(), std::vector<std::string>{"pins not rebuilt: out of memory"});
  EXPECT_EQ(actor->SavePrivateData(), kNew);
  EXPECT_EQ(PinInputNames(*actor), std::vector<std::string>{"lamp"});
  // With memory again the same text applies.
  actor->SetPrivateData(kNew);
  EXPECT_EQ(PinInputNames(*actor), (std::vector<std::string>{"dimmer", "pan"}));
}

// The editor's check that runs out says so instead of passing the text; the
// lock and the normalised copy are given back, and cancelling leaves the
// stored text's pins.
TEST_F(OutOfMemoryTest, CheckThatRunsOutIsNoPass) {
  orvsim::Actor* actor = mHost->RestoreActor(kOld);
  ASSERT_NE(actor, nullptr);
  bool valid = true;
  std::string message;
  uint8_t changed = 0xEE;
  actor->DoubleClick(
      [&](orvsim::EditorSession& dialog) {
        dialog.SetText(kNew);
        FailNextAllocation();
        valid = dialog.Validate(message);
        return false;
      },
      &changed);
  EXPECT_FALSE(valid);
  EXPECT_EQ(message, "The specification could not be checked: there is not enough memory.");
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(actor->SavePrivateData(), kOld);
  EXPECT_EQ(PinInputNames(*actor), std::vector<std::string>{"lamp"});
}

// A generation that runs out stores nothing and registers no undo step; the
// status says the text was not stored, and the next request generates.
TEST_F(OutOfMemoryTest, GenerationThatRunsOutStoresNothingAndSaysSo) {
  orvsim::ScriptedBoard board(orvsim::UnoProfile());
  mHost->AttachEndpoint(1, &board);
  orvsim::Actor* actor = mHost->RestoreActor(kOld);
  ASSERT_NE(actor, nullptr);
  actor->Activate(true);
  actor->SetInput(2, 1);
  actor->SetInput(1, 1);
  mHost->Pump();
  FailNextAllocation();  // the generator's first string
  actor->Trigger(8);
  mHost->Pump();
  EXPECT_EQ(Assertions(),
            std::vector<std::string>{"FirmataDataArrivedNotification: out of memory"});
  EXPECT_EQ(actor->OutputText(2), "error: specification not stored");
  EXPECT_EQ(actor->SavePrivateData(), kOld);
  EXPECT_TRUE(mHost->UndoNames().empty());
  actor->Trigger(8);
  mHost->Pump();
  EXPECT_EQ(actor->OutputText(2), "ready");
  EXPECT_EQ(mHost->UndoNames().size(), 1u);
  actor->Activate(false);
  mHost->DetachEndpoint(1);
}

}  // namespace
