// The whole plug-in under fuzzing: an instrumented build of the plug-in file
// (PinwrightFuzz), loaded by the simulated host as the OS loads it, driven by
// host actions decoded from the input. After every action the host must have
// recorded no fault; after the input's last action every actor is disposed
// and the document closed, and every account must balance. A broken promise
// aborts, which libFuzzer reports with the input that did it.
//
// Input: a run of actions, each an opcode byte and its operands; a missing
// operand byte reads as 0, so every input decodes. See Decode below.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/plugin_actions_ops.h"
#include "hostrt/check/sim_host.h"

namespace {

constexpr size_t kMaxActors = 3;
constexpr uint16_t kPorts = 3;  // ports 1..3 carry bytes; actors may pick 1..8

class Input {
 public:
  Input(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  bool Done() const { return mPos >= mSize; }
  uint8_t Byte() { return mPos < mSize ? mData[mPos++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  // A length byte, then that many bytes (fewer at the end of the input).
  std::string Bytes() {
    size_t n = Byte();
    if (n > mSize - mPos) n = mSize - mPos;
    std::string out(reinterpret_cast<const char*>(mData + mPos), n);
    mPos += n;
    return out;
  }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mPos = 0;
};

std::string PluginPath() {
  return orvsim::PluginPathFrom("PINWRIGHT_FUZZ_PLUGIN", PINWRIGHT_FUZZ_PLUGIN_PATH);
}

orvsim::Host& TheHost() {
  // One load for the whole run: unloading an instrumented module between
  // inputs would lose its coverage counters.
  static std::unique_ptr<orvsim::Host> host = [] {
    orvsim::HostOptions options;
    options.mPluginPath = PluginPath();
    auto h = orvsim::Host::Create(options);
    if (!h->LoadError().empty()) {
      std::fprintf(stderr, "plugin_actions: %s\n", h->LoadError().c_str());
      std::abort();
    }
    return h;
  }();
  return *host;
}

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "plugin_actions: %s\n", what.c_str());
  std::abort();
}

class Session {
 public:
  explicit Session(orvsim::Host& host) : mHost(host), mFaultsBefore(host.RecordedFaultCount()) {}

  void Run(Input& in) {
    while (!in.Done()) {
      Step(in);
      if (mHost.RecordedFaultCount() != mFaultsBefore)
        Broken("host fault: " + mHost.Faults().back());
    }
    mHost.SetOutputHook(nullptr);
    mHost.DisposeAllActors();
    mHost.CloseDocument();
    // Fault injection still armed must not reach the next input.
    mHost.FailAllocation(0);
    mHost.FailTextBuffer(0);
    mHost.FailTextBufferLock(0);
    mHost.ShortWrite(0, 0);
    const std::vector<std::string> faults = mHost.Faults();
    if (faults.size() != mFaultsBefore) Broken("host fault at disposal: " + faults.back());
    const orvsim::Accounts a = mHost.Balance();
    if (a.mMemoryBlocks != 0) Broken("host memory blocks left");
    if (a.mStringValues != 0) Broken("string values left");
    if (a.mTextBuffers != 0) Broken("text buffers left");
    if (a.mReceivers != 0) Broken("receivers left");
    if (a.mUndoRecords != 0) Broken("undo records left");
    if (a.mLockedTextBuffers != 0) Broken("text buffers left locked");
    mHost.ClearAssertions();
    mHost.ClearSerialLog();
  }

 private:
  orvsim::Actor* Pick(Input& in) {
    if (mActors.empty()) return nullptr;
    return mActors[in.Byte() % mActors.size()];
  }
  void Forget(orvsim::Actor* actor) {
    for (size_t i = 0; i < mActors.size(); ++i)
      if (mActors[i] == actor) mActors.erase(mActors.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void Step(Input& in) {
    const uint8_t op = in.Byte();
    switch (op % kOpCount) {
      case kOpNewActor:  // a new actor
        if (mActors.size() < kMaxActors) {
          if (orvsim::Actor* a = mHost.NewActor()) mActors.push_back(a);
        }
        break;
      case kOpRestoreActor: {  // a restored actor with fuzzed stored bytes
        const std::string saved = in.Bytes();
        if (mActors.size() < kMaxActors) {
          if (orvsim::Actor* a = mHost.RestoreActor(saved)) mActors.push_back(a);
        }
        break;
      }
      case kOpActivate:  // activate or deactivate
        if (orvsim::Actor* a = Pick(in)) a->Activate((op & kOpActivateOn) != 0);
        break;
      case kOpInput: {  // an input: fixed 1..8 or a dynamic one
        orvsim::Actor* a = Pick(in);
        const uint8_t which = in.Byte();
        const int64_t value = static_cast<int16_t>(in.Word());
        if (a == nullptr || a->Inputs().empty()) break;
        const uint16_t index = static_cast<uint16_t>(1 + which % a->Inputs().size());
        a->SetInput(index, index == 1 ? 1 + (value & 7) : value);
        break;
      }
      case kOpSerial: {  // serial bytes arriving on a port
        const uint16_t port = static_cast<uint16_t>(1 + in.Byte() % kPorts);
        const std::string bytes = in.Bytes();
        mHost.DeliverSerial(port, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        break;
      }
      case kOpStoredText: {  // a stored text set by the host
        orvsim::Actor* a = Pick(in);
        const std::string text = in.Bytes();
        if (a != nullptr) a->SetPrivateData(text);
        break;
      }
      case kOpEditor: {  // the editor: a text, checked or not, accepted or cancelled
        orvsim::Actor* a = Pick(in);
        const uint8_t how = in.Byte();
        const std::string text = in.Bytes();
        if (a == nullptr) break;
        uint8_t changed = 0;
        a->DoubleClick(
            [&](orvsim::EditorSession& dialog) {
              dialog.SetText(text);
              std::string message;
              if ((how & 1) != 0) dialog.Validate(message, static_cast<int32_t>(how >> 2));
              return (how & 2) != 0;
            },
            &changed);
        break;
      }
      case kOpUndo:
        mHost.Undo();
        break;
      case kOpRedo:
        mHost.Redo();
        break;
      case kOpHelp: {  // help with a fuzzed capacity
        orvsim::Actor* a = Pick(in);
        const uint8_t kind = in.Byte() % 4;
        const uint16_t number = in.Byte();
        const uint32_t capacity = in.Word() % 2048;
        if (a != nullptr) a->Help(kind, number, capacity);
        break;
      }
      case kOpDispose:  // dispose
        if (orvsim::Actor* a = Pick(in)) {
          Forget(a);
          mHost.DisposeActor(a);
        }
        break;
      case kOpFault: {  // fault injection: the n-th call of a service from now fails
        const uint8_t what = in.Byte();
        const int nth = 1 + in.Byte() % 16;
        switch (what % 4) {
          case 0:
            mHost.FailAllocation(nth);
            break;
          case 1:
            mHost.FailTextBuffer(nth);
            break;
          case 2:
            mHost.FailTextBufferLock(nth);
            break;
          default:
            mHost.ShortWrite(nth, what >> 2);
            break;
        }
        break;
      }
      case kOpGenSpec:  // gen spec
        if (orvsim::Actor* a = Pick(in)) a->Trigger(8);
        break;
      case kOpCloseDocument:
        mHost.CloseDocument();
        break;
      case kOpOutputHook: {  // re-entry: a scene that reacts to an output at once
        const uint8_t what = in.Byte();
        if ((what & 3) == 0) {
          mHost.SetOutputHook(nullptr);
        } else {
          mHost.SetOutputHook([what](orvsim::Actor& actor, const orvsim::OutputChange&) {
            if ((what & 3) == 1) actor.Activate(false);
            if ((what & 3) == 2) actor.SetInput(1, 1 + ((what >> 2) & 7));
            if ((what & 3) == 3) actor.Activate(true);
          });
        }
        break;
      }
      default: {  // kOpPicture
        orvsim::Actor* a = Pick(in);
        if (a == nullptr) break;
        int16_t w = 0, h = 0, t = 0, f = 0;
        a->GetDefinedArea(w, h, t, f);
        a->DrawDefinedArea(in.Byte() % 3, in.Byte());
        break;
      }
    }
  }

  orvsim::Host& mHost;
  size_t mFaultsBefore;
  std::vector<orvsim::Actor*> mActors;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvsim::Host& host = TheHost();
  Input in(data, size);
  Session session(host);
  session.Run(in);
  return 0;
}
