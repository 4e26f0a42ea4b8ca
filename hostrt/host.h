// The host runtime: an Orvello host outside Orvello. It loads the built
// plug-in file through the OS loader, reads its definition text and gives
// every host service the plug-in uses: actors and their properties, values
// and strings, memory blocks, message receivers and serial ports, undo, text
// buffers and the editor dialog. pinwright ships on it.
//
// It keeps what a host must hold to run (live actors, blocks, strings,
// buffers, receivers, undo steps) and nothing that grows with the run: no
// log of bytes or output changes. Misbehaviour of the plug-in it can step
// around (a foreign pointer, a double free, a slot left unset, a bad value)
// goes to one sink, the Checks it is given; how closely it looks beyond that
// is the Checks' policy too. hostrt/check holds the checker the tests drive
// it through; nothing here includes it.
//
// Single-threaded, as the real host's calls into one actor are.
#ifndef PINWRIGHT_HOSTRT_HOST_H
#define PINWRIGHT_HOSTRT_HOST_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/orvello.h"

namespace hostrt {

class Host;
class Actor;

// Whatever sits on the far side of a serial port: a board, a transport, a
// recorder. OnBytesFromHost must only queue or record: it runs inside the
// plug-in's SendSerialBytes call and must not call back into the plug-in.
// Bytes for the plug-in go through Host::DeliverSerial, from Service or from
// outside any plug-in call.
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

// One SetOutputValue, as the output listener sees it.
struct OutputChange {
  int32_t mOutput;
  uint16_t mType;     // kValueType*
  int64_t mInteger;   // boolean and integer
  std::string mText;  // string
};

// What the editor dialog's user does. It may read and change the text, ask
// for validation as the dialog's check button would, and returns true to
// accept, false to cancel.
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

// Something the plug-in did that a host must not let pass: a service called
// with a foreign or stale handle, a block freed twice, a callback slot left
// unset, a value of no known type, an assertion it reported. The runtime has
// already stepped around it (the call did nothing, or returned an error).
struct Misbehaviour {
  enum class Kind { kFault, kAssertion };
  Kind mKind = Kind::kFault;
  std::string mText;       // what went wrong; for an assertion, its expression
  std::string mActorName;  // an assertion's display name
  int32_t mLine = 0;       // an assertion's source line
};

// What a run of bytes the host hands the plug-in is for.
enum class BytesUse {
  kTextBuffer,  // a text buffer's contents
  kForPlugin,   // the plug-in writes into it (help, private data, messages)
  kFromHost,    // the host wrote it for the plug-in to read (private data, text)
};

// A run of bytes the host hands the plug-in. The Checks decide how it is
// laid out: plain, or with guard bytes behind it that Intact looks at.
class HostBytes {
 public:
  virtual ~HostBytes() = default;
  // Never null, also for zero bytes: a lock of an empty text buffer hands
  // this out, and the plug-in takes a null lock for a refused one, which it
  // owes no unlock.
  virtual uint8_t* Data() = 0;
  virtual size_t Size() const = 0;
  // Nothing was written past the end (always true for plain bytes).
  virtual bool Intact() const { return true; }
};

// The host's checking level, as a policy. The one sink is Report; the other
// members are where a stricter host looks deeper, and do nothing (or the
// plain thing) here. The runtime borrows the Checks for its whole life.
class Checks {
 public:
  virtual ~Checks() = default;
  // The sink for every misbehaviour. May be called from inside any service.
  virtual void Report(const Misbehaviour& what) = 0;

  // Before GetActorInfo: the type record as the host hands it over (zeroed).
  virtual void PrepareTypeRecord(ActorInfo& info) { (void)info; }
  // After it: what the plug-in left, beside what PrepareTypeRecord made.
  virtual void CheckTypeRecord(const ActorInfo& before, const ActorInfo& after) {
    (void)before;
    (void)after;
  }
  // Whether callback slot `slot` (1..24) holding `value` was left unset.
  virtual bool SlotUnset(int slot, uintptr_t value) const {
    (void)slot;
    return value == 0;
  }
  // Bytes for `use`, `size` long; plain zeroed bytes here.
  virtual std::unique_ptr<HostBytes> NewBytes(size_t size, BytesUse use);
  // Bytes the host has done with: a disposed text buffer's, or an unlocked
  // one's that moved. Dropped here.
  virtual void RetireBytes(std::unique_ptr<HostBytes> bytes) { (void)bytes; }
  // Whether an unlocked text buffer's bytes move, as a relocatable block's
  // may, so that a pointer kept from the lock no longer reaches the text.
  virtual bool MovesUnlockedText() const { return false; }
  // When the outermost call into the plug-in has returned.
  virtual void LeftPlugin(const char* entry) { (void)entry; }
  // When `actor` is made, before CreateActor runs.
  virtual void ActorMade(Actor& actor) { (void)actor; }
  // Just before `actor` goes (after DisposeActor ran).
  virtual void ActorGone(Actor& actor) { (void)actor; }
};

// One actor instance as the host keeps it. Pointers stay valid until the
// host disposes of the actor.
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
  virtual std::string OutputText(int32_t output) const = 0;
  virtual int64_t OutputInteger(int32_t output) const = 0;

  virtual std::string SavePrivateData() = 0;  // Length, then the bytes
  virtual void SetPrivateData(const std::string& bytes) = 0;
  virtual std::string Help(uint8_t kind, uint16_t number, uint32_t capacity = 4096) = 0;

  // Runs DoubleClickActor; the dialog, if opened, is driven by `script`.
  // Returns the entry's result; *changed receives the flag.
  virtual uint8_t DoubleClick(const EditorScript& script, uint8_t* changed) = 0;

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

// What the host holds for the plug-in at this moment.
struct Holdings {
  size_t mStringValues = 0;
  size_t mTextBuffers = 0;
  size_t mLockedTextBuffers = 0;
  size_t mReceivers = 0;
  size_t mUndoRecords = 0;  // RegisterUndo records the host still holds
};

class Host {
 public:
  // Loads the plug-in and calls GetActorInfo. Load errors are reported by
  // LoadError(). `checks` is borrowed for the host's life.
  static std::unique_ptr<Host> Create(const HostOptions& options, Checks& checks);
  virtual ~Host() = default;

  virtual const std::string& LoadError() const = 0;
  virtual const ActorInfo& TypeInfo() const = 0;                 // as GetActorInfo left it
  virtual const std::vector<Property>& FixedInputs() const = 0;  // parsed definition text
  virtual const std::vector<Property>& FixedOutputs() const = 0;
  // The record every service is reached through; its service table may be
  // replaced by one that wraps it (and must be put back before the host goes).
  virtual OrvelloParameters* Parameters() = 0;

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

  // Serial ports 1..8. The endpoint is borrowed until detached.
  virtual void AttachEndpoint(uint16_t port, SerialEndpoint* endpoint) = 0;
  virtual void DetachEndpoint(uint16_t port) = 0;
  // Delivers bytes that arrived on `port` to every receiver, in one run. The
  // port argument handed to receivers is `port` as given (it may exceed 8).
  virtual void DeliverSerial(uint16_t port, const uint8_t* bytes, size_t count) = 0;
  // Lets endpoints act until all are idle or `maxRounds` pass; returns rounds run.
  virtual int Pump(int maxRounds = 10000) = 0;

  // Undo stack.
  virtual bool Undo() = 0;
  virtual bool Redo() = 0;
  // Names of the steps that Undo can still take back, bottom to top.
  virtual std::vector<std::string> UndoNames() const = 0;
  virtual void CloseDocument() = 0;  // drops every undo step (code 2 for records)

  // Called from inside SetOutputValue, after the value is stored and while
  // the plug-in's call is still running, as a scene that reacts to an output
  // at once would be. An empty function removes it.
  using OutputListener = std::function<void(Actor& actor, const OutputChange& change)>;
  virtual void SetOutputListener(OutputListener listener) = 0;

  // An exported symbol of the loaded plug-in file other than GetActorInfo
  // (a test variant's controls), or null.
  virtual void* PluginSymbol(const char* name) = 0;

  virtual Holdings Held() const = 0;
};

// The Checks of the host a parameter record belongs to, for a service table
// that wraps the runtime's. A foreign or null record cannot be attributed and
// would crash a real host, so it aborts with `service` named.
Checks& ChecksOf(OrvelloParameters* ip, const char* service);

// The file the environment variable `variable` names when it is set and not
// empty, else `built`.
std::string PluginPathFrom(const char* variable, const char* built);
// Path of the plug-in built with this tree (set by the build), or the one
// PINWRIGHT_PLUGIN names.
std::string DefaultPluginPath();

}  // namespace hostrt

#endif  // PINWRIGHT_HOSTRT_HOST_H
