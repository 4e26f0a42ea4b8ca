// The checked host the tests, fuzzers and benchmarks drive: the host runtime
// (hostrt/host.h) with the checker around it. The runtime gives the services;
// the checker fills the type record with sentinels, puts guard bytes around
// and quarantines what the plug-in is handed, keeps accounts that must
// balance, logs every serial write and output change, and fails the n-th
// allocation, text buffer, lock or property change on request. Every fault
// it or the runtime sees lands in Faults(), so a plug-in fault shows up as a
// failed test rather than as a quiet success.
//
// Test equipment only: nothing that ships includes it. Single-threaded, as
// the real host's calls into one actor are.
#ifndef PINWRIGHT_HOSTRT_CHECK_SIM_HOST_H
#define PINWRIGHT_HOSTRT_CHECK_SIM_HOST_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/orvello.h"
#include "hostrt/definition_text.h"
#include "hostrt/host.h"
#include "hostrt/loader.h"

namespace orvsim {

// The runtime's records, under the names the tests know them by.
using hostrt::DefaultPluginPath;
using hostrt::EditorScript;
using hostrt::EditorSession;
using hostrt::HostOptions;
using hostrt::OutputChange;
using hostrt::ParseDefinitionText;
using hostrt::PluginLibrary;
using hostrt::PluginPathFrom;
using hostrt::Property;
using hostrt::SerialEndpoint;

struct AssertionReport {
  std::string mExpression;
  std::string mActorName;
  int32_t mLine;
};

struct SentBytes {
  int32_t mPort;
  std::vector<uint8_t> mBytes;
};

struct Accounts {
  size_t mMemoryBlocks = 0;
  size_t mStringValues = 0;
  size_t mTextBuffers = 0;
  size_t mReceivers = 0;
  size_t mUndoRecords = 0;  // RegisterUndo records the host still holds
  size_t mLockedTextBuffers = 0;

  // Every account is back to zero.
  bool Balanced() const {
    return mMemoryBlocks == 0 && mStringValues == 0 && mTextBuffers == 0 && mReceivers == 0 &&
           mUndoRecords == 0 && mLockedTextBuffers == 0;
  }
};

// How often the services that fault injection can fail have been called, so
// that a sweep knows how far along a scenario the n-th call lies.
struct ServiceCalls {
  size_t mAllocations = 0;   // AllocateMemory
  size_t mTextBuffers = 0;   // NewTextBuffer
  size_t mLocks = 0;         // LockTextBuffer
  size_t mSerialWrites = 0;  // SendSerialBytes
};

// An actor as the checked host keeps it: the runtime's, with the log of
// its output changes and the count of the dialogs it opened.
class Actor : public hostrt::Actor {
 public:
  // Every SetOutputValue since the actor was made or the log cleared.
  virtual const std::vector<OutputChange>& OutputLog() const = 0;
  virtual void ClearOutputLog() = 0;
  virtual int DialogsOpened() const = 0;
};

class Host : public hostrt::Host {
 public:
  // Loads the plug-in and calls GetActorInfo into a record pre-filled with
  // sentinels. Load errors are reported by LoadError().
  static std::unique_ptr<Host> Create(const HostOptions& options);

  virtual uintptr_t SentinelFor(int slot) const = 0;  // value pre-filled in slot 1..24

  // As the runtime's, with the checked actor.
  Actor* NewActor() override = 0;
  Actor* RestoreActor(const std::string& saved) override = 0;
  Actor* CreateBareActor() override = 0;

  virtual const std::vector<SentBytes>& SerialLog() const = 0;  // every SendSerialBytes
  virtual void ClearSerialLog() = 0;

  // Fault injection: the n-th call from now (1 = the next) fails.
  virtual void FailAllocation(int nth) = 0;
  virtual void FailTextBuffer(int nth) = 0;
  virtual void ShortWrite(int nth, int32_t written) = 0;
  virtual void FailPropertyCount(int nth, OrvyErr status, int32_t count) = 0;
  // The n-th AddProperty or RemoveProperty call from now returns `status` and
  // changes nothing.
  virtual void FailPropertyChange(int nth, OrvyErr status) = 0;
  // The n-th LockTextBuffer call from now returns null and locks nothing.
  virtual void FailTextBufferLock(int nth) = 0;
  virtual ServiceCalls Calls() const = 0;

  // Called from inside SetOutputValue, after the value is stored and while
  // the plug-in's call is still running: a host whose scene reacts to an
  // output at once may deactivate the actor or set its port from there. The
  // hook is not called again for outputs set while it runs. An empty
  // function removes it.
  using OutputHook = std::function<void(Actor& actor, const OutputChange& change)>;
  virtual void SetOutputHook(OutputHook hook) = 0;

  virtual Accounts Balance() const = 0;
  // Memory faults seen: double frees, frees of unknown blocks, guard bytes
  // overwritten, services called with bad arguments, unreleased strings.
  virtual std::vector<std::string> Faults() const = 0;
  // How many faults the services have recorded so far: cheap, for a check
  // after every step; Faults() also scans every guard and quarantined block.
  virtual size_t RecordedFaultCount() const = 0;
  virtual const std::vector<AssertionReport>& Assertions() const = 0;
  virtual void ClearAssertions() = 0;
  virtual int PictureLoads() const = 0;
  virtual int PictureDraws() const = 0;
  virtual ActorPictInfo* LastDrawnPicture() const = 0;
};

}  // namespace orvsim

#endif  // PINWRIGHT_HOSTRT_CHECK_SIM_HOST_H
