// The private record of one actor instance and the actor's entries.
//
// Every entry takes the host parameter record and the instance's ActorInfo
// first and reaches its ActorData through mActorDataPtr. An instance whose
// CreateActor could not get its record has a null mActorDataPtr; every entry
// then returns at once without touching anything.
#ifndef PINWRIGHT_ACTOR_ACTOR_DATA_H
#define PINWRIGHT_ACTOR_ACTOR_DATA_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/orvello.h"

struct s_firmata;
class PinInfoList;

extern const char kActorDisplayName[];  // "Pinwright ALPHA"

enum : int32_t {
  kFixedInputPropertyCount = 8,
  kFixedOutputPropertyCount = 3,
};

// Fixed property numbers.
enum : uint16_t {
  kInputPort = 1,
  kInputDigitalIn = 2,
  kInputAnalogIn = 3,
  kInputEncoderIn = 4,
  kInputDigitalOut = 5,
  kInputPwmOut = 6,
  kInputServoOut = 7,
  kInputGenSpec = 8,
  kOutputFirmware = 1,
  kOutputStatus = 2,
  kOutputData = 3,
};

// The initial values of the six count inputs (digital_in to servo_out), in
// input order, as the property definition text gives them; entry.cpp checks
// at compile time that the text says the same.
constexpr int kCountInputCount = kInputServoOut - kInputDigitalIn + 1;
constexpr int64_t kCountInputInitialValues[kCountInputCount] = {4, 4, 0, 4, 0, 0};

// Type code of every dynamic pin property.
enum : uint32_t { kPinPropertyTypeCode = 0x1100001D };

// Where a board pin's readings go: the output property numbers of the
// input-direction records that name the pin, in text order. Built whenever
// mInputPins is, so that a reading reaches its outputs at a cost that does
// not grow with the specification.
enum : int32_t { kIndexedPinCount = 128 };  // board pins 0..127
struct PinOutputIndex {
  // Pin p's outputs are mOutputs[mFirst[p]] .. mOutputs[mFirst[p + 1] - 1].
  uint32_t mFirst[kIndexedPinCount + 1];
  std::vector<int32_t> mOutputs;
};
// The index of `inputs`, whose k-th record (from 0) is output property
// kFixedOutputPropertyCount + 1 + k; records naming no pin 0..127 are left
// out, as no reading names them. Throws std::bad_alloc like the lists.
PinOutputIndex* BuildPinOutputIndex(const PinInfoList& inputs);

struct ActorData {
  OrvelloParameters* mParameters;       // host's; the record that created the instance
  ActorInfo* mActorInfo;                // host's; back pointer to this instance
  uint32_t mSpecTextLength;             // bytes of mSpecText without its NUL
  char* mSpecText;                      // owned host block of length + 1 bytes, or null
  int64_t mPort;                        // last value of input 1; 0 until one arrives
  MessageReceiverRef mMessageReceiver;  // host's; registered while active, else null
  int64_t mDigitalInCount;
  int64_t mAnalogInCount;
  int64_t mEncoderInCount;
  int64_t mDigitalOutCount;
  int64_t mPwmOutCount;
  int64_t mServoOutCount;
  uint8_t mGenSpecPending;         // set by gen_spec until the generator has run
  PinInfoList* mOutputPins;        // owned; output-direction pins (input properties)
  PinInfoList* mInputPins;         // owned; input-direction pins (output properties)
  PinOutputIndex* mInputPinIndex;  // owned; built with mInputPins, null with it
  uint8_t mPinConfigPending;       // pin modes still owed to the board
  s_firmata* mFirmata;             // owned connection on mPort, or null
  // Owned; built with mOutputPins, null with it. The current value of each
  // dynamic input, by position: the initial value of the line that added the
  // property, then each change (with or without a connection). Written to
  // the board after the modes when they were owed and after a restart.
  std::vector<int64_t>* mOutputValues;
  // 1 when mSpecText is an ordinary heap block rather than a host block: a
  // restored text the host had no block for, kept so the document does not
  // come up empty and save nothing. Free mSpecText with FreeSpecText.
  uint8_t mSpecTextOnHeap;
};

// Frees mSpecText, host block or heap block, and sets it null and its length 0.
void FreeSpecText(ActorData* data);

// The ActorData of an instance, or null when it has none.
inline ActorData* GetActorData(ActorInfo* actor) {
  return actor != nullptr ? static_cast<ActorData*>(actor->mActorDataPtr) : nullptr;
}

// Reports a failed internal check to the host with the display name and the
// source line; execution goes on.
void ReportActorAssertion(OrvelloParameters* ip, const char* expression, int32_t line);
#define PINWRIGHT_ASSERT(ip, condition, text)                       \
  do {                                                              \
    if (!(condition)) ReportActorAssertion((ip), (text), __LINE__); \
  } while (0)

// Sets an output to a string, through a zeroed Value made, set and released here.
void SetOutputString(ActorData* data, int32_t output, const char* text);

// --- Entries placed in ActorInfo (signatures as in host/orvello.h) ----------

// The constant property definition text (571 bytes, NUL-terminated), valid for
// the life of the plug-in; both arguments are ignored.
const char* GetParameterString(OrvelloParameters* ip, ActorInfo* actor);
// Writes the help of the actor (kind other than 1 and 2) or of one property into
// `buffer`, cut to capacity - 1 bytes and NUL-terminated; capacity 0 writes nothing.
void GetHelpString(OrvelloParameters* ip, ActorInfo* actor, uint8_t kind, uint16_t number,
                   char* buffer, uint32_t capacity);
// Makes the instance's ActorData in a zeroed host block and stores it in
// mActorDataPtr (null, with the assertion reported, when the host gives none); 0.
OrvyErr CreateActor(OrvelloParameters* ip, ActorInfo* actor);
// Frees the stored text, both pin lists, a connection still open (reported)
// and the ActorData block; mActorDataPtr is left dangling for the host to drop.
void DisposeActor(OrvelloParameters* ip, ActorInfo* actor);
// Activation registers the receiver and resets the firmware and status
// outputs; a connection made while inactive that has heard no firmware
// report sends the firmware query again (the only bytes activation sends).
// Deactivation closes the receiver and the connection.
void ActivateActor(OrvelloParameters* ip, ActorInfo* actor, uint8_t activate);
void HandlePropertyChangeValue(OrvelloParameters* ip, ActorInfo* actor, uint16_t index,
                               const Value* oldValue, const Value* newValue, uint8_t initialUpdate);
// Loads gPictInfo on first need, writes its two dimensions and two zeros
// (null out-pointers are skipped); always 1.
uint8_t GetActorDefinedArea(OrvelloParameters* ip, ActorInfo* actor, int16_t* width,
                            int16_t* height, int16_t* third, int16_t* fourth);
// Draws gPictInfo into `area` for selector 1 once it is loaded; otherwise nothing.
void DrawActorDefinedArea(OrvelloParameters* ip, ActorInfo* actor, void* drawContext,
                          uint16_t selector, uint16_t arg, const Rect* area, const Rect* clip,
                          uint8_t flag);
void SetActorPrivateData(OrvelloParameters* ip, ActorInfo* actor, const void* bytes,
                         uint32_t count);
// What SetActorPrivateData does, with its outcome: true when the text is
// stored (whether or not it parses; a text that parses has its pins applied),
// false when it could not be (no block from the host), and then the old text
// and its pins stay. Never throws: a parse that runs out of memory leaves the
// pins as they were, as a text that does not parse would.
bool StoreSpecificationText(OrvelloParameters* ip, ActorInfo* actor, const void* bytes,
                            uint32_t count);
// Applies the pins of `text` (up to its first NUL) when it parses; one that
// does not parse leaves the pins as they are. False only when memory ran out,
// the pins then as they were; never throws.
bool ApplyTextPins(OrvelloParameters* ip, ActorInfo* actor, const char* text) noexcept;
uint32_t GetActorPrivateDataLength(OrvelloParameters* ip, ActorInfo* actor);
uint32_t GetActorPrivateData(OrvelloParameters* ip, ActorInfo* actor, uint32_t capacity,
                             void* destination);
// Runs the modal setup editor; always 1. *changed is 1 when the user accepted (the
// host then stores the text as an undoable step), else 0.
uint8_t DoubleClickActor(OrvelloParameters* ip, ActorInfo* actor, uint8_t* changed);
void PrepareForFirstUse(OrvelloParameters* ip, ActorInfo* actor);
// `record` is a registered CFirmataUndo: code 0 applies its old text, 1 its new
// text, 2 frees it (the host gives it up); other codes and a null record do nothing.
void HandleActorMessage(OrvelloParameters* ip, ActorInfo* actor, uint32_t code, void* record);

// The forms of the entries above placed in ActorInfo and handed to the host
// and the engine: each runs its entry and lets no exception out
// (guarded_entries.cpp says what each leaves behind when one is caught).
void GuardedGetHelpString(OrvelloParameters* ip, ActorInfo* actor, uint8_t kind, uint16_t number,
                          char* buffer, uint32_t capacity) noexcept;
OrvyErr GuardedCreateActor(OrvelloParameters* ip, ActorInfo* actor) noexcept;
void GuardedDisposeActor(OrvelloParameters* ip, ActorInfo* actor) noexcept;
void GuardedActivateActor(OrvelloParameters* ip, ActorInfo* actor, uint8_t activate) noexcept;
void GuardedHandlePropertyChangeValue(OrvelloParameters* ip, ActorInfo* actor, uint16_t index,
                                      const Value* oldValue, const Value* newValue,
                                      uint8_t initialUpdate) noexcept;
void GuardedSetActorPrivateData(OrvelloParameters* ip, ActorInfo* actor, const void* bytes,
                                uint32_t count) noexcept;
uint8_t GuardedDoubleClickActor(OrvelloParameters* ip, ActorInfo* actor, uint8_t* changed) noexcept;
void GuardedPrepareForFirstUse(OrvelloParameters* ip, ActorInfo* actor) noexcept;
void GuardedHandleActorMessage(OrvelloParameters* ip, ActorInfo* actor, uint32_t code,
                               void* record) noexcept;
void GuardedReceiveMessage(OrvelloParameters* ip, uint32_t reserved, uint16_t port,
                           const uint8_t* bytes, uint32_t count, void* context) noexcept;
uint8_t GuardedValidateFirmataSpec(TextBufferRef text, int32_t* selStart, int32_t* selEnd,
                                   char* message, int32_t messageSize, void* context,
                                   uint32_t* reserved) noexcept;
void GuardedFirmataDataArrivedNotification(void* context, int32_t code, int32_t value) noexcept;

// Fills the actor type's record; exported undecorated by platform/.
void FillActorInfo(ActorInfo* info);

// The picture shared by every instance: owned by the plug-in, zero at load,
// filled by the host's LoadActorPicture and kept for the life of the plug-in.
extern ActorPictInfo gPictInfo;

// --- Serial link, pin properties, board data ---------------------------------

void ReceiveMessage(OrvelloParameters* ip, uint32_t reserved, uint16_t port, const uint8_t* bytes,
                    uint32_t count, void* context);
void UpdatePinInfoLists(OrvelloParameters* ip, ActorInfo* actor, const PinInfoList& parsed);
void UpdatePortValues(OrvelloParameters* ip, ActorInfo* actor, uint8_t kind,
                      const PinInfoList& list);
void FirmataDataArrivedNotification(void* context, int32_t code, int32_t value);
// The port input: keeps, creates or replaces the connection for `port`; the
// connection borrows `ip` and the actor's ActorData for its whole life. A
// replacement sets the firmware and status outputs as activation does.
void HandlePortChange(OrvelloParameters* ip, ActorInfo* actor, int64_t port);
// Deactivation and disposal: disposes of the receiver and releases the
// connection, whichever of them there is; mPort is kept.
void CloseConnection(OrvelloParameters* ip, ActorData* data);
// What SendPinConfiguration sends besides the modes and the reporting
// switches, as flags.
enum : uint8_t {
  kPinConfigurationModes = 0,
  // Every output's current value after the modes (WriteOutputValues).
  kPinConfigurationValues = 1,
  // No analog mapping query: the board query burst about to go carries one.
  kPinConfigurationNoMappingQuery = 2,
};
// Sends the modes of both pin lists on the connection, the analog mapping
// query, with kPinConfigurationValues every output's value, and asks the
// board to report the ports of the digital inputs again: it reports a port
// only when its level changes, so an input whose mode was just set would
// otherwise stay unread. Nothing without a connection or lists.
void SendPinConfiguration(ActorData* data, uint8_t flags = kPinConfigurationModes);
// The modes owed since the lists were applied without a connection or since
// the connection was made, with every output's value; nothing when none are
// owed. `flags` as SendPinConfiguration's, kPinConfigurationValues implied.
void SendOwedPinConfiguration(ActorData* data, uint8_t flags = kPinConfigurationModes);
// Writes the current value of every output-direction record, in text order,
// as a change would, except that the digital pins of one port go in one port
// message (at the place of the port's first record). Nothing without a
// connection or lists.
void WriteOutputValues(ActorData* data);
// Writes a dynamic input's value to its record's pin, as a change does;
// nothing without a connection, lists or such a record.
void WriteDynamicInput(ActorData* data, uint16_t index, int64_t value);
// Sets the output of every input-direction record whose pin has a reading on
// the connection to that reading; the others show the next reading that
// comes. Outputs follow positions, so a text that moves pins would otherwise
// leave each output with the reading of the pin that stood there before.
void ShowLastReadings(ActorData* data);
// The gen spec step run on the pin-states notification while a request is pending.
void GenerateSpecificationForActor(ActorData* data);
// Ends a generation that stored nothing: the request is no longer pending,
// the pins the actor still shows get their modes and values back on the
// board (the passes may have set others), and the status shows the
// not-stored error.
void AbandonGeneration(ActorData* data);

// --- Editor and undo ----------------------------------------------------------

// Undo record of a change the plug-in made itself. Owned by the host once
// registered; freed only on HandleActorMessage code 2.
class CFirmataUndo {
 public:
  CFirmataUndo(const std::string& oldText, const std::string& newText)
      : mOldText(oldText), mNewText(newText) {}
  std::string mOldText;
  std::string mNewText;
};

// A new record of `oldLength` bytes at `oldText` (null for none) and
// `newText`, or null when memory runs out; never throws.
CFirmataUndo* NewFirmataUndo(const char* oldText, uint32_t oldLength,
                             const std::string& newText) noexcept;

// Borrowed pointers, valid while the editor dialog is open.
struct ValidationContext {
  OrvelloParameters* mParameters;
  ActorInfo* mActorInfo;
  // Set by a check that applied its text's pins, so that a dialog that ends
  // without storing that text can put the stored text's pins back.
  uint8_t mPinsApplied;
};

// The dialog's check: 1 when the text parses (the pins are applied at once and
// `message` is empty), else 0 with the first error and the format hint in `message`,
// cut to messageSize - 1 bytes. `context` is a ValidationContext; the three integer
// pointers are never touched.
uint8_t ValidateFirmataSpec(TextBufferRef text, int32_t* selStart, int32_t* selEnd, char* message,
                            int32_t messageSize, void* context, uint32_t* reserved);
// Writes `text` into the dialog's message buffer cut to messageSize - 1
// bytes and NUL-terminated; a missing buffer or one of no room is left alone.
void WriteValidationMessage(char* message, int32_t messageSize, const char* text);
// What the dialog shows when a text could not be checked for want of memory.
extern const char kValidationNoMemoryMessage[];

// A host block (free with FreeMemory) holding the text with CR and CR LF
// turned into LF and a NUL; null when the host cannot give it.
char* ExtractNormalizedText(OrvelloParameters* ip, const char* text, uint32_t size);

#endif  // PINWRIGHT_ACTOR_ACTOR_DATA_H
