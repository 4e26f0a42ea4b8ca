// The entries the host calls, as placed in ActorInfo, with their guarded
// twins, and the editor's and undo's records they hand about. Included
// through actor/actor_data.h, the actor's chief header, whose legend the
// state tags below follow.
#ifndef PINWRIGHT_ACTOR_HOST_ENTRIES_H
#define PINWRIGHT_ACTOR_HOST_ENTRIES_H

#include <stdint.h>

#include <string>

#include "host/orvello.h"

// --- Entries placed in ActorInfo (signatures as in host/orvello.h) ----------

// [any state, no instance needed] The constant property definition text (571
// bytes, NUL-terminated), owned by the plug-in and valid for its life; both
// arguments are ignored.
const char* GetParameterString(OrvelloParameters* ip, ActorInfo* actor);
// [any state] Writes the help of the actor (kind other than 1 and 2) or of one
// property into `buffer`, cut to capacity - 1 bytes and NUL-terminated;
// capacity 0 writes nothing.
void GetHelpString(OrvelloParameters* ip, ActorInfo* actor, uint8_t kind, uint16_t number,
                   char* buffer, uint32_t capacity);
// [once, first] Makes the instance's ActorData in a zeroed host block and
// stores it in mActorDataPtr (null, with the assertion reported, when the
// host gives none); 0.
OrvyErr CreateActor(OrvelloParameters* ip, ActorInfo* actor);
// [inactive, last] Frees the stored text, both pin lists, a connection still
// open (reported) and the ActorData block; mActorDataPtr is left dangling
// for the host to drop.
void DisposeActor(OrvelloParameters* ip, ActorInfo* actor);
// [any state] Activation registers the receiver and resets the firmware and status
// outputs; a connection made while inactive that has heard no firmware
// report sends the firmware query again (the only bytes activation sends).
// Deactivation closes the receiver and the connection.
void ActivateActor(OrvelloParameters* ip, ActorInfo* actor, uint8_t activate);
// [any state; writes to the board when connected] One input's new value (only
// `newValue` is read, for the call): owed writes and modes go first, then
// the input's effect. The port input may make or replace the connection.
void HandlePropertyChangeValue(OrvelloParameters* ip, ActorInfo* actor, uint16_t index,
                               const Value* oldValue, const Value* newValue, uint8_t initialUpdate);
// [any state] Loads gPictInfo on first need, writes its two dimensions and two
// zeros (null out-pointers are skipped); always 1.
uint8_t GetActorDefinedArea(OrvelloParameters* ip, ActorInfo* actor, int16_t* width,
                            int16_t* height, int16_t* third, int16_t* fourth);
// [any state] Draws gPictInfo into `area` (borrowed for the call) for selector 1
// once it is loaded; otherwise nothing.
void DrawActorDefinedArea(OrvelloParameters* ip, ActorInfo* actor, void* drawContext,
                          uint16_t selector, uint16_t arg, const Rect* area, const Rect* clip,
                          uint8_t flag);
// [any state; sends the modes when connected] Stores a copy of the `count` bytes as
// the specification text and applies its pins when it parses
// (StoreSpecificationText).
void SetActorPrivateData(OrvelloParameters* ip, ActorInfo* actor, const void* bytes,
                         uint32_t count);
// [any state] The stored text's length in bytes, without a NUL.
uint32_t GetActorPrivateDataLength(OrvelloParameters* ip, ActorInfo* actor);
// [any state] Copies at most `capacity` bytes of the stored text into
// `destination`; returns how many.
uint32_t GetActorPrivateData(OrvelloParameters* ip, ActorInfo* actor, uint32_t capacity,
                             void* destination);
// [any state; modal] Runs the setup editor; always 1. *changed is 1 when the user
// accepted (the host then stores the text as an undoable step), else 0.
uint8_t DoubleClickActor(OrvelloParameters* ip, ActorInfo* actor, uint8_t* changed);
// [once, after CreateActor, for a new actor] Stores the initial comment text.
void PrepareForFirstUse(OrvelloParameters* ip, ActorInfo* actor);
// [any state] `record` is a registered CFirmataUndo: code 0 applies its old text,
// 1 its new text, 2 frees it (the host gives it up); other codes and a null
// record do nothing.
void HandleActorMessage(OrvelloParameters* ip, ActorInfo* actor, uint32_t code, void* record);

// The forms of the entries above placed in ActorInfo and handed to the host
// and the engine: each runs its entry, in the entry's state, and lets no
// exception out (guarded_entries.cpp says what each leaves behind when one
// is caught).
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

// [at load] Fills the actor type's record; exported undecorated by platform/.
void FillActorInfo(ActorInfo* info);

// The picture shared by every instance: owned by the plug-in, zero at load,
// filled by the host's LoadActorPicture and kept for the life of the plug-in.
extern ActorPictInfo gPictInfo;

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

// [any state] A new record holding copies of `oldLength` bytes at `oldText` (null
// for none) and of `newText`, or null when memory runs out; never throws.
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

// [inside DoubleClickActor's dialog] The dialog's check: 1 when the text
// parses (the pins are applied at once and `message` is empty), else 0 with
// the first error and the format hint in `message`, cut to messageSize - 1
// bytes. `context` is a ValidationContext; the three integer pointers are
// never touched.
uint8_t ValidateFirmataSpec(TextBufferRef text, int32_t* selStart, int32_t* selEnd, char* message,
                            int32_t messageSize, void* context, uint32_t* reserved);
// [any state] Writes `text` into the dialog's message buffer cut to messageSize - 1
// bytes and NUL-terminated; a missing buffer or one of no room is left alone.
void WriteValidationMessage(char* message, int32_t messageSize, const char* text);
// What the dialog shows when a text could not be checked for want of memory.
extern const char kValidationNoMemoryMessage[];

// [any state] A host block (the caller frees it with FreeMemory) holding the `size`
// bytes at `text` with CR and CR LF turned into LF and a NUL; null when the
// host cannot give it.
char* ExtractNormalizedText(OrvelloParameters* ip, const char* text, uint32_t size);

#endif  // PINWRIGHT_ACTOR_HOST_ENTRIES_H
