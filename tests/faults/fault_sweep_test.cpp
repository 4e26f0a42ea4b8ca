// Fault sweeps along one scenario of a document's life, through the
// fault-injection variant of the plug-in file loaded as the OS loads it:
// restore, activate, connect, counts, writes, readings, gen spec, edit and
// accept, undo, redo, help, gen spec again, deactivate, dispose. For each kind
// of failure the scenario is first run clean to count the calls of that kind,
// then once for every n with the n-th call failing. Every run must end with
// no host fault, balanced accounts, a stored text that is one the scenario
// stored (never an empty or foreign one), and no step claiming a success it
// did not have.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "actor/actor_data.h"
#include "boards/scripted/scripted_board.h"
#include "hostrt/check/sim_host.h"
#include "pinspec/pin_info.h"
#include "tests/faults/plugin/fault_controls.h"

namespace {

const char kRestoredText[] =
    "PIN 13 \"lamp\" DIGITAL OUTPUT\nPIN 9 \"dimmer\" PWM OUTPUT 0 255\n"
    "PIN 2 \"button\" DIGITAL INPUT\nPIN 14 \"knob\" ANALOG INPUT 0 1023\n";
const char kEditedText[] = "PIN 12 \"relay\" DIGITAL OUTPUT\r\nPIN 3 \"switch\" DIGITAL INPUT\r\n";
const char kGeneratedStart[] = "// ";  // generated texts begin with a comment block
const char kReady[] = "ready";
const char kNotEnough[] = "error: not enough pins";

enum class Kind { kHostBlock, kTextBuffer, kLock, kCppAllocation, kEngineAllocation, kSerialWrite };

struct KindInfo {
  Kind mKind;
  const char* mLabel;
};
const KindInfo kKinds[] = {
    {Kind::kHostBlock, "host block"},
    {Kind::kTextBuffer, "text buffer"},
    {Kind::kLock, "text buffer lock"},
    {Kind::kCppAllocation, "C++ allocation"},
    {Kind::kEngineAllocation, "engine allocation"},
    {Kind::kSerialWrite, "serial write (short)"},
};

// What one run saw; `problems` lists every broken promise, empty when clean.
struct Outcome {
  int64_t mCalls = 0;  // calls of the swept kind during the run
  bool mFired = false;
  std::vector<std::string> mProblems;
};

std::string FaultsPluginPath() {
  return orvsim::PluginPathFrom("PINWRIGHT_FAULTS_PLUGIN", PINWRIGHT_FAULTS_PLUGIN_PATH);
}

class Scenario {
 public:
  Scenario(Kind kind, int64_t failAt) : mKind(kind), mFailAt(failAt) {}

  Outcome Execute() {
    orvsim::HostOptions options;
    options.mPluginPath = FaultsPluginPath();
    mHost = orvsim::Host::Create(options);
    if (!mHost->LoadError().empty()) {
      mRun.mProblems.push_back("load: " + mHost->LoadError());
      return mRun;
    }
    auto controlsOf = reinterpret_cast<PinwrightFaultControlsProc>(
        mHost->PluginSymbol(PINWRIGHT_FAULT_CONTROLS_NAME));
    if (controlsOf == nullptr) {
      mRun.mProblems.push_back("the plug-in file has no fault controls");
      return mRun;
    }
    mControls = controlsOf();
    *mControls = PinwrightFaultControls{0, 0, 0, 0};
    const orvsim::ServiceCalls before = mHost->Calls();
    Arm();

    orvsim::ScriptedBoard board(orvsim::UnoProfile());
    mHost->AttachEndpoint(1, &board);
    Steps(board);
    mHost->DisposeAllActors();
    mHost->CloseDocument();
    Check("dispose");
    if (!mHost->Balance().Balanced()) mRun.mProblems.push_back("accounts unbalanced");

    mRun.mCalls = CallsSince(before);
    mRun.mFired = mFailAt != 0 && mRun.mCalls >= mFailAt;
    mHost->DetachEndpoint(1);
    mHost.reset();
    return mRun;
  }

 private:
  void Arm() {
    if (mFailAt == 0) return;
    const int nth = static_cast<int>(mFailAt);
    switch (mKind) {
      case Kind::kHostBlock:
        mHost->FailAllocation(nth);
        break;
      case Kind::kTextBuffer:
        mHost->FailTextBuffer(nth);
        break;
      case Kind::kLock:
        mHost->FailTextBufferLock(nth);
        break;
      case Kind::kCppAllocation:
        mControls->mFailNewAt = mFailAt;
        break;
      case Kind::kEngineAllocation:
        mControls->mFailEngineAt = mFailAt;
        break;
      case Kind::kSerialWrite:
        mHost->ShortWrite(nth, 1);
        break;
    }
  }

  int64_t CallsSince(const orvsim::ServiceCalls& before) const {
    const orvsim::ServiceCalls now = mHost->Calls();
    switch (mKind) {
      case Kind::kHostBlock:
        return static_cast<int64_t>(now.mAllocations - before.mAllocations);
      case Kind::kTextBuffer:
        return static_cast<int64_t>(now.mTextBuffers - before.mTextBuffers);
      case Kind::kLock:
        return static_cast<int64_t>(now.mLocks - before.mLocks);
      case Kind::kCppAllocation:
        return mControls->mNewCalls;
      case Kind::kEngineAllocation:
        return mControls->mEngineCalls;
      case Kind::kSerialWrite:
        return static_cast<int64_t>(now.mSerialWrites - before.mSerialWrites);
    }
    return 0;
  }

  void Check(const char* step) {
    // The host keeps its faults; each is reported once, at the step after
    // which it showed.
    const std::vector<std::string> faults = mHost->Faults();
    for (size_t i = mFaultsSeen; i < faults.size(); ++i)
      mRun.mProblems.push_back(std::string(step) + ": host fault: " + faults[i]);
    mFaultsSeen = faults.size();
  }

  // The stored text must be one the scenario stored: the restored text, the
  // edited one, a generated one; never empty or cut short.
  void CheckStored(orvsim::Actor* actor, const char* step) {
    const std::string saved = actor->SavePrivateData();
    const bool known =
        saved == kRestoredText || saved == kEditedText || saved.rfind(kGeneratedStart, 0) == 0;
    if (!known)
      mRun.mProblems.push_back(std::string(step) + ": stored text lost: \"" + saved.substr(0, 40) +
                               "\"");
  }

  // A gen spec whose status claims success must have stored a generated text
  // and registered its undo step.
  void CheckGenerated(orvsim::Actor* actor, size_t stepsBefore, const char* step) {
    const std::string status = actor->OutputText(2);
    if (status != kReady && status != kNotEnough) return;
    const std::string saved = actor->SavePrivateData();
    if (saved.rfind(kGeneratedStart, 0) != 0)
      mRun.mProblems.push_back(std::string(step) + ": status \"" + status +
                               "\" but no generated text stored");
    if (mHost->UndoNames().size() != stepsBefore + 1)
      mRun.mProblems.push_back(std::string(step) + ": status \"" + status +
                               "\" but no undo step registered");
  }

  void GenSpec(orvsim::Actor* actor, const char* step) {
    const size_t stepsBefore = mHost->UndoNames().size();
    actor->ClearOutputLog();
    actor->Trigger(8);
    mHost->Pump();
    Check(step);
    CheckStored(actor, step);
    CheckGenerated(actor, stepsBefore, step);
  }

  void Steps(orvsim::ScriptedBoard& board) {
    orvsim::Actor* actor = mHost->RestoreActor(kRestoredText);
    Check("restore");
    if (actor == nullptr) return;  // CreateActor had no block: reported, nothing else to do
    actor->Activate(true);
    Check("activate");

    actor->SetInput(1, 1);
    mHost->Pump();
    Check("connect");
    const int64_t counts[] = {1, 1, 0, 1, 1, 0};
    for (uint16_t i = 0; i < 6; ++i) actor->SetInput(static_cast<uint16_t>(2 + i), counts[i]);
    Check("counts");
    if (actor->Inputs().size() > 9) {
      actor->SetInput(9, 1);
      actor->SetInput(10, 128);
      actor->SetInput(9, 0);
    }
    mHost->Pump();
    Check("writes");
    board.SetDigitalInput(2, true);
    board.SetAnalogInput(0, 512);
    board.SampleAnalogInputs();
    mHost->Pump();
    Check("readings");
    CheckStored(actor, "readings");

    GenSpec(actor, "gen spec");

    uint8_t changed = 0;
    actor->DoubleClick(
        [](orvsim::EditorSession& dialog) {
          dialog.SetText(kEditedText);
          std::string message;
          dialog.Validate(message);
          return true;
        },
        &changed);
    Check("edit");
    CheckStored(actor, "edit");
    if (changed == 1 && actor->SavePrivateData() != kEditedText)
      mRun.mProblems.push_back("edit: reported a change but the edited text is not stored");

    mHost->Undo();
    Check("undo");
    CheckStored(actor, "undo");
    mHost->Redo();
    Check("redo");
    CheckStored(actor, "redo");

    actor->Help(0, 0, 4096);
    actor->Help(1, 9, 64);
    actor->Help(2, 4, 1);
    Check("help");

    GenSpec(actor, "gen spec again");

    // Nothing a short write cut off stays lost: after one more change (the
    // next chance), the board holds the mode of every pin the actor shows.
    actor->SetInput(2, 1);
    mHost->Pump();
    CheckBoardModes(actor, board);

    actor->Activate(false);
    Check("deactivate");
  }

  void CheckBoardModes(orvsim::Actor* actor, const orvsim::ScriptedBoard& board) {
    const ActorData* data = static_cast<const ActorData*>(actor->Data());
    if (data == nullptr || data->mFirmata == nullptr) return;
    for (const PinInfoList* list : {data->mOutputPins, data->mInputPins}) {
      if (list == nullptr) continue;
      for (const PinInfo& info : *list) {
        const PinSpec* spec = GetPinSpec(info.mType);
        if (spec == nullptr || spec->mFirmataMode < 0) continue;
        const int onBoard = board.PinMode(static_cast<int>(info.mPin));
        if (onBoard >= 0 && onBoard != spec->mFirmataMode)
          mRun.mProblems.push_back("pin " + std::to_string(info.mPin) + " has mode " +
                                   std::to_string(onBoard) + " on the board, not " +
                                   std::to_string(spec->mFirmataMode));
      }
    }
  }

  Kind mKind;
  int64_t mFailAt;
  std::unique_ptr<orvsim::Host> mHost;
  PinwrightFaultControls* mControls = nullptr;
  size_t mFaultsSeen = 0;
  Outcome mRun;
};

// Every n from 1 to one past the calls of a clean run: the last run proves
// the fault did not fire and the scenario is whole.
TEST(FaultSweep, EveryNthFailureAlongTheScenarioIsSurvived) {
  // Held open for the whole sweep, so that each run's host loads the file
  // without unloading it in between: the C++ runtime linked into the variant
  // sets aside an emergency exception pool at every load and never returns
  // it, which LeakSanitizer would count once per run.
  void* held = dlopen(FaultsPluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(held, nullptr) << dlerror();
  const Outcome clean = Scenario(Kind::kHostBlock, 0).Execute();
  ASSERT_TRUE(clean.mProblems.empty()) << clean.mProblems.front();

  std::printf("%-22s %8s %8s\n", "fault kind", "n tried", "clean");
  for (const KindInfo& kind : kKinds) {
    SCOPED_TRACE(kind.mLabel);
    const Outcome counted = Scenario(kind.mKind, 0).Execute();
    ASSERT_TRUE(counted.mProblems.empty());
    ASSERT_GT(counted.mCalls, 0) << "the scenario never reaches a " << kind.mLabel
                                 << ": the sweep would prove nothing";
    int64_t tried = 0, passed = 0;
    for (int64_t n = 1; n <= counted.mCalls; ++n) {
      const Outcome run = Scenario(kind.mKind, n).Execute();
      ++tried;
      if (run.mProblems.empty()) {
        ++passed;
        continue;
      }
      std::string all;
      for (const std::string& p : run.mProblems) all += "\n  " + p;
      ADD_FAILURE() << kind.mLabel << " failing at call " << n << " of " << counted.mCalls << ":"
                    << all;
    }
    std::printf("%-22s %8lld %8lld\n", kind.mLabel, static_cast<long long>(tried),
                static_cast<long long>(passed));
  }
  // Not closed: the pool stays reachable until the program ends.
  (void)held;
}

}  // namespace
