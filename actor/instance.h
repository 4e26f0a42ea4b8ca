// The private record of one actor instance (ActorData), its numbers, and the
// operations that keep the record's text and pin lists. Included through
// actor/actor_data.h, the actor's chief header, whose legend the state tags
// below follow.
#ifndef PINWRIGHT_ACTOR_INSTANCE_H
#define PINWRIGHT_ACTOR_INSTANCE_H

#include <stdint.h>

#include <vector>

#include "firmata/protocol.h"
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
struct PinOutputIndex {
  // Pin p's outputs are mOutputs[mFirst[p]] .. mOutputs[mFirst[p + 1] - 1].
  uint32_t mFirst[kFirmataPinCount + 1];
  std::vector<int32_t> mOutputs;
};
// [any state] The index of `inputs` (borrowed for the call), whose k-th record
// (from 0) is output property kFixedOutputPropertyCount + 1 + k; records
// naming no pin 0..127 are left out, as no reading names them. The caller
// owns the result. Throws std::bad_alloc like the lists.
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

// [any state] Frees mSpecText, host block or heap block, and sets it null and its
// length 0.
void FreeSpecText(ActorData* data);

// [any state] The ActorData of an instance (the host's mActorDataPtr, borrowed), or
// null when it has none.
inline ActorData* GetActorData(ActorInfo* actor) {
  return actor != nullptr ? static_cast<ActorData*>(actor->mActorDataPtr) : nullptr;
}

// [any state] Reports a failed internal check to the host with the display name and
// the source line; `expression` is borrowed for the call. Execution goes on.
void ReportActorAssertion(OrvelloParameters* ip, const char* expression, int32_t line);
#define PINWRIGHT_ASSERT(ip, condition, text)                       \
  do {                                                              \
    if (!(condition)) ReportActorAssertion((ip), (text), __LINE__); \
  } while (0)

// [any state] Sets an output to `text` (borrowed for the call) through a zeroed
// Value made, set and released here.
void SetOutputString(ActorData* data, int32_t output, const char* text);

// --- The stored text and the pin lists ----------------------------------------

// [any state] What SetActorPrivateData does, with its outcome: true when the text
// (`count` bytes, copied) is stored (whether or not it parses; a text that
// parses has its pins applied), false when it could not be (no block from
// the host), and then the old text and its pins stay. Never throws: a parse
// that runs out of memory leaves the pins as they were, as a text that does
// not parse would.
bool StoreSpecificationText(OrvelloParameters* ip, ActorInfo* actor, const void* bytes,
                            uint32_t count);
// [any state] Applies the pins of `text` (borrowed, up to its first NUL) when it
// parses; one that does not parse leaves the pins as they are. False only
// when memory ran out, the pins then as they were; never throws.
bool ApplyTextPins(OrvelloParameters* ip, ActorInfo* actor, const char* text) noexcept;
// [any state; sends when connected] Replaces both pin lists with copies of
// `parsed`'s records (borrowed for the call) split by direction, and adds,
// renames and removes the dynamic properties to match; connected, it sends
// the modes, otherwise it owes them (mPinConfigPending).
void UpdatePinInfoLists(OrvelloParameters* ip, ActorInfo* actor, const PinInfoList& parsed);
// [any state] Makes the dynamic properties of `kind` match `list` (borrowed for
// the call): the kept ones get its limits and names, the missing ones are
// added, the extra ones removed from the end.
void UpdatePortValues(OrvelloParameters* ip, ActorInfo* actor, uint8_t kind,
                      const PinInfoList& list);

#endif  // PINWRIGHT_ACTOR_INSTANCE_H
