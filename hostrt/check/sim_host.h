// A simulated Orvello host: loads the built plug-in file through the OS
// loader and implements every host service the plug-in uses, as a demanding
// host would, with accounts that tests can check.
//
// Test equipment only; never linked into the plug-in. Single-threaded, as the
// real host's calls into one actor are.
#ifndef PINWRIGHT_HOSTRT_CHECK_SIM_HOST_H
#define PINWRIGHT_HOSTRT_CHECK_SIM_HOST_H

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/orvello.h"

namespace orvsim {

class Host;

// Whatever sits on the far side of a serial port: a scripted board, an
// emulated AVR, a recorder. OnBytesFromHost must only queue or record: it runs
// inside the plug-in's SendSerialBytes call and must not call back into the
// plug-in. Bytes for the plug-in go through Host::DeliverSerial, from Service
// or from outside any plug-in call.
class SerialEndpoint {
 public:
  virtual ~SerialEndpoint() = default;
  // `count` bytes the plug-in wrote; returns how many the port accepted
  // (fewer models a short write).
  virtual size_t OnBytesFromHost(const uint8_t* bytes, size_t count) = 0;
  // Called by Host::Pump: act on queued input and deliver replies. Returns
  // true when it did something, so Pump goes on until every endpoint is idle.
  virtual bool Service(Host& host, uint16_t port) {
    (void)host;
    (void)port;
    return false;
  }
};

// One property as the host keeps it.
struct Property {
  OrvyFourCC mId = 0;
  std::string mName;
  std::string mValueType;  // fixed ones: "int", "bool", "string"; dynamic: ""
  std::string mFlags;      // fixed ones, from the definition text
  uint32_t mTypeCode = 0;  // dynamic ones: the code given to AddProperty
  Value mMin{}, mMax{}, mInit{};
  std::string mMinText, mMaxText, mInitText;  // fixed ones, as written
  Value mCurrent{};                           // strings are kept in mCurrentText
  std::string mCurrentText;
};

struct OutputChange {
  int32_t mOutput;
  uint16_t mType;     // kValueType*
  int64_t mInteger;   // boolean and integer
  std::string mText;  // string
};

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

// What the test does with the editor dialog. It may read and change the
// text, ask for validation as the dialog's check button would, and returns
// true to accept, false to cancel.
class EditorSession {
 public:
  virtual ~EditorSession() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
  // Calls the plug-in's validator on the current text with a message buffer
  // of `capacity` bytes; returns its verdict and the message it wrote.
  virtual bool Validate(std::string& message, int32_t capacity = 1024) = 0;
  virtual std::string Title() const = 0;
  virtual std::string HelpURL() const = 0;
};
using EditorScript = std::function<bool(EditorSession&)>;

class Actor {
 public:
  virtual ~Actor() = default;
  virtual ActorInfo* Info() = 0;
  virtual void* Data() = 0;  // mActorDataPtr
  virtual bool Active() const = 0;
  virtual void Activate(bool on) = 0;

  // Sets input `index` (stored by the host) and calls HandlePropertyChangeValue.
  virtual void SetInput(uint16_t index, int64_t value) = 0;
  virtual void Trigger(uint16_t index) = 0;  // a boolean 1, as a trigger sends

  virtual const std::vector<Property>& Inputs() const = 0;
  virtual const std::vector<Property>& Outputs() const = 0;
  virtual const std::vector<OutputChange>& OutputLog() const = 0;
  virtual void ClearOutputLog() = 0;
  virtual std::string OutputText(int32_t output) const = 0;
  virtual int64_t OutputInteger(int32_t output) const = 0;

  virtual std::string SavePrivateData() = 0;  // Length, then the bytes
  virtual void SetPrivateData(const std::string& bytes) = 0;
  virtual std::string Help(uint8_t kind, uint16_t number, uint32_t capacity = 4096) = 0;

  // Runs DoubleClickActor; the dialog, if opened, is driven by `script`.
  // Returns the entry's result; *changed receives the flag.
  virtual uint8_t DoubleClick(const EditorScript& script, uint8_t* changed) = 0;
  virtual int DialogsOpened() const = 0;

  virtual uint8_t GetDefinedArea(int16_t& width, int16_t& height, int16_t& third,
                                 int16_t& fourth) = 0;
  virtual void DrawDefinedArea(uint16_t selector, uint8_t flag) = 0;
};

struct HostOptions {
  std::string mPluginPath;    // the built plug-in file
  std::string mPluginFolder;  // what GetPluginFolderPath gives; default: the file's folder
  int16_t mPictureWidth = 64;
  int16_t mPictureHeight = 48;
  bool mPictureLoads = true;             // false: LoadActorPicture leaves the loaded flag 0
  uint64_t mMaxAllocation = 256u << 20;  // larger requests get null
};

class Host {
 public:
  // Loads the plug-in and calls GetActorInfo into a record pre-filled with
  // sentinels. Load errors are reported by LoadError().
  static std::unique_ptr<Host> Create(const HostOptions& options);
  virtual ~Host() = default;

  virtual const std::string& LoadError() const = 0;
  virtual const ActorInfo& TypeInfo() const = 0;                 // as GetActorInfo left it
  virtual const std::vector<Property>& FixedInputs() const = 0;  // parsed definition text
  virtual const std::vector<Property>& FixedOutputs() const = 0;
  virtual OrvelloParameters* Parameters() = 0;
  virtual uintptr_t SentinelFor(int slot) const = 0;  // value pre-filled in slot 1..24

  // CreateActor, then PrepareForFirstUse. Null when creation left no record;
  // the host, not knowing, keeps that instance and disposes of it with the rest.
  virtual Actor* NewActor() = 0;
  // CreateActor, then SetActorPrivateData with the saved bytes, as a document
  // load. Null as NewActor.
  virtual Actor* RestoreActor(const std::string& saved) = 0;
  // CreateActor only.
  virtual Actor* CreateBareActor() = 0;
  // Deactivates the actor if active, drops its undo steps (code 2 for
  // records), then DisposeActor. `actor` is invalid afterwards.
  virtual void DisposeActor(Actor* actor) = 0;
  // DisposeActor for every actor still alive, newest first.
  virtual void DisposeAllActors() = 0;
  // DisposeActor without the deactivation a host owes first, as a careless
  // host would; the actor may still hold its receiver and connection.
  virtual void DisposeActorSkippingDeactivation(Actor* actor) = 0;

  // Serial ports 1..8.
  virtual void AttachEndpoint(uint16_t port, SerialEndpoint* endpoint) = 0;
  virtual void DetachEndpoint(uint16_t port) = 0;
  // Delivers bytes that arrived on `port` to every receiver, in one run. The
  // port argument handed to receivers is `port` as given (it may exceed 8).
  virtual void DeliverSerial(uint16_t port, const uint8_t* bytes, size_t count) = 0;
  // Lets endpoints act until all are idle or `maxRounds` pass; returns rounds run.
  virtual int Pump(int maxRounds = 10000) = 0;
  virtual const std::vector<SentBytes>& SerialLog() const = 0;  // every SendSerialBytes
  virtual void ClearSerialLog() = 0;

  // Undo stack.
  virtual bool Undo() = 0;
  virtual bool Redo() = 0;
  // Names of the steps that Undo can still take back, bottom to top.
  virtual std::vector<std::string> UndoNames() const = 0;
  virtual void CloseDocument() = 0;  // drops every undo step (code 2 for records)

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

  // An exported symbol of the loaded plug-in file other than GetActorInfo
  // (a test variant's controls), or null.
  virtual void* PluginSymbol(const char* name) = 0;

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

// The file the environment variable `variable` names when it is set and not
// empty, else `built`.
std::string PluginPathFrom(const char* variable, const char* built);
// Path of the plug-in built with this tree (set by the build), or the one
// PINWRIGHT_PLUGIN names.
std::string DefaultPluginPath();

}  // namespace orvsim

#endif  // PINWRIGHT_HOSTRT_CHECK_SIM_HOST_H
