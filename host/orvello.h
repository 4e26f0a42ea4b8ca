// The Orvello host's records and service table, as this plug-in uses them.
//
// Everything here is owned by the host unless a comment says otherwise. The
// layout is plain C so that the host (written in any language) and the plug-in
// agree on it byte for byte; fixed-width types are used wherever a width
// matters, because `long` is 32 bits on Windows x64 and 64 bits on macOS.
//
// Every host service takes the OrvelloParameters record it was reached through
// as its first argument, so a host that runs several documents can tell them
// apart. Status codes: 0 (kOrvyNoError, also spelt noErr) is success.
#ifndef PINWRIGHT_HOST_ORVELLO_H
#define PINWRIGHT_HOST_ORVELLO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t OrvyErr;
enum { kOrvyNoError = 0, noErr = 0 };
// Statuses a host returns for bad arguments; the plug-in only tests for 0.
enum {
  kOrvyErrBadKind = -50,       // property kind other than 1 or 2
  kOrvyErrBadIndex = -51,      // property number outside 1..count
  kOrvyErrBadArgument = -52,   // a null or malformed argument
  kOrvyErrOutOfMemory = -108,  // the host could not give the memory asked for
};

// A four-character code: first character in the most significant byte.
typedef uint32_t OrvyFourCC;
#ifdef __cplusplus
constexpr OrvyFourCC OrvyMakeFourCC(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(d));
}
#define ORVY_FOURCC(a, b, c, d) OrvyMakeFourCC((a), (b), (c), (d))
#else
#define ORVY_FOURCC(a, b, c, d)                                                   \
  ((OrvyFourCC)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | \
                ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))
#endif

// Property kinds. Properties of each kind are numbered from 1.
enum { kPropertyKindInput = 1, kPropertyKindOutput = 2 };

// Opaque host references. Each is valid until the host says otherwise: an
// actor reference for the life of the actor, a receiver until
// DisposeMessageReceiver, a text buffer until DisposeTextBuffer.
typedef struct OrvyActor* ActorRef;
typedef struct OrvyMessageReceiver* MessageReceiverRef;
typedef struct OrvyTextBuffer* TextBufferRef;
typedef struct OrvyString* StringRef;

// Value type tags.
enum {
  kValueTypeNone = 0,
  kValueTypeBoolean = 1,
  kValueTypeInteger = 2,
  kValueTypeString = 3,  // payload is a host-owned StringRef
};

// A property value: a 16-bit type tag, then a 64-bit payload. A string value
// is made by MakeStringValue into a zeroed Value and must be handed back with
// ReleaseStringValue; SetOutputValue copies the value, so the caller may
// release it straight after.
typedef struct Value {
  uint16_t mType;
  union {
    int64_t mInteger;   // kValueTypeBoolean (0 or 1) and kValueTypeInteger
    StringRef mString;  // kValueTypeString
  } mValue;
} Value;

typedef struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
} Rect;

// The host's picture record. The plug-in owns the storage (one record for the
// whole plug-in, zero when loaded) and reads only the loaded flag and the two
// dimensions; LoadActorPicture fills it and DrawActorPicture reads it.
typedef struct ActorPictInfo {
  uint8_t mLoaded;  // non-zero once a picture is loaded
  uint8_t mHostFlags[7];
  void* mHostPicture;  // host's picture handle
  int16_t mWidth;      // first dimension
  int16_t mHeight;     // second dimension
  uint8_t mHostReserved[20];
} ActorPictInfo;

struct OrvelloParameters;
struct ActorInfo;

// Serial data delivery: the host calls this for every run of bytes that
// arrives on any serial port, for as long as the receiver exists. `bytes` is
// valid only during the call.
typedef void (*MessageReceiveProc)(struct OrvelloParameters* ip, uint32_t reserved, uint16_t port,
                                   const uint8_t* bytes, uint32_t count, void* context);

// The editor dialog's validation callback. `message` (capacity
// `messageSize` bytes) belongs to the host; the three integer pointers are the
// host's and are neither read nor written by the plug-in.
typedef uint8_t (*TextValidateProc)(TextBufferRef text, int32_t* selStart, int32_t* selEnd,
                                    char* message, int32_t messageSize, void* context,
                                    uint32_t* reserved);

typedef struct HostCallbacks {
  // Registers a receiver for serial data; the handle stays valid until
  // DisposeMessageReceiver. `context` is handed back on every delivery.
  MessageReceiverRef (*CreateMessageReceiver)(struct OrvelloParameters* ip, MessageReceiveProc proc,
                                              uint32_t arg1, uint32_t mask, struct ActorInfo* owner,
                                              uint32_t arg2, void* context);
  void (*DisposeMessageReceiver)(struct OrvelloParameters* ip, MessageReceiverRef receiver);

  // Copies *value into the output; the caller keeps ownership of *value.
  OrvyErr (*SetOutputValue)(struct OrvelloParameters* ip, ActorRef actor, int32_t output,
                            const Value* value);

  // Appends a property after the last one of its kind. Name and values are copied.
  OrvyErr (*AddProperty)(struct OrvelloParameters* ip, ActorRef actor, uint8_t kind, OrvyFourCC id,
                         int32_t arg1, const char* name, int32_t arg2, uint32_t typeCode,
                         int32_t arg3, int32_t arg4, const Value* minimum, const Value* maximum,
                         const Value* initial, int32_t arg5, int32_t arg6, int32_t arg7);
  OrvyErr (*RemoveProperty)(struct OrvelloParameters* ip, ActorRef actor, uint8_t kind,
                            int32_t number);
  // Writes the number of properties of the kind, fixed ones included.
  OrvyErr (*GetPropertyCount)(struct OrvelloParameters* ip, ActorRef actor, uint8_t kind,
                              int32_t* count);
  // The three values are copied.
  OrvyErr (*SetPropertyLimits)(struct OrvelloParameters* ip, ActorRef actor, uint8_t kind,
                               int32_t number, const Value* minimum, const Value* maximum,
                               const Value* initial);

  // A block of `size` bytes (zero-filled when `clear` is 1) owned by the caller
  // until FreeMemory; null when the host cannot give it.
  void* (*AllocateMemory)(struct OrvelloParameters* ip, uint64_t size, uint8_t clear);
  void (*FreeMemory)(struct OrvelloParameters* ip, void* block);

  // Records a failed internal check; returns and lets the plug-in go on.
  void (*ReportAssertion)(struct OrvelloParameters* ip, const char* expression,
                          const char* actorName, int32_t line);

  // Fills *pict (owned by the plug-in); the host keeps the picture itself.
  OrvyErr (*LoadActorPicture)(struct OrvelloParameters* ip, struct ActorInfo* actor, int32_t which,
                              ActorPictInfo* pict);
  void (*DrawActorPicture)(struct OrvelloParameters* ip, struct ActorInfo* actor, uint8_t flag,
                           const Rect* rect, const ActorPictInfo* pict);

  // Writes `count` bytes to serial port `port`; returns the number written.
  int32_t (*SendSerialBytes)(struct OrvelloParameters* ip, struct ActorInfo* actor, int32_t port,
                             int32_t count, const uint8_t* bytes);

  // Makes *value a host-owned string copied from `text` (NUL-terminated);
  // *value must be zero before. ReleaseStringValue gives it back.
  void (*MakeStringValue)(struct OrvelloParameters* ip, const char* text, Value* value);
  void (*ReleaseStringValue)(struct OrvelloParameters* ip, Value* value);

  // Hands an undo record to the host, which owns it from then on and passes
  // it back to the actor's HandleActorMessage for undo (0), redo (1) and
  // disposal (2). `name` is copied.
  void (*RegisterUndo)(struct OrvelloParameters* ip, struct ActorInfo* actor, void* record,
                       const char* name);
  // Registers an undoable text change; the host copies both texts and applies
  // the new one (and later the old and new on undo and redo) through the
  // actor's SetActorPrivateData.
  void (*RegisterTextChangeUndo)(struct OrvelloParameters* ip, struct ActorInfo* actor,
                                 const char* oldText, uint32_t oldLength, const char* newText,
                                 uint32_t newLength, const char* name);

  // `name` is copied.
  OrvyErr (*SetPropertyName)(struct OrvelloParameters* ip, ActorRef actor, uint8_t kind,
                             int32_t number, const char* name);

  // Runs the modal text editor on `text`; returns 1 when the user accepted.
  // `context` is handed to `validate` unchanged. Strings are read during the call only.
  uint8_t (*RunTextEditorDialog)(struct OrvelloParameters* ip, ActorRef actor, TextBufferRef text,
                                 const char* title, TextValidateProc validate, void* context,
                                 int32_t arg1, const char* helpURL, int32_t arg2, void* arg3);

  // A text buffer of `size` bytes, owned by the caller until DisposeTextBuffer;
  // null when the host cannot make one. Its bytes may be touched only between
  // LockTextBuffer and UnlockTextBuffer.
  TextBufferRef (*NewTextBuffer)(struct OrvelloParameters* ip, uint32_t size, int32_t arg);
  void (*DisposeTextBuffer)(struct OrvelloParameters* ip, TextBufferRef text);
  uint32_t (*GetTextBufferSize)(struct OrvelloParameters* ip, TextBufferRef text);
  char* (*LockTextBuffer)(struct OrvelloParameters* ip, TextBufferRef text);
  void (*UnlockTextBuffer)(struct OrvelloParameters* ip, TextBufferRef text);

  // Writes the plug-in's folder, NUL-terminated and ending in a separator,
  // into `buffer` (capacity `capacity` bytes).
  OrvyErr (*GetPluginFolderPath)(struct OrvelloParameters* ip, struct ActorInfo* actor, int32_t arg,
                                 char* buffer, int32_t capacity);
} HostCallbacks;

// Passed to every plug-in entry. The plug-in reads only mCallbacks.
typedef struct OrvelloParameters {
  void* mHostPrivate;
  const HostCallbacks* mCallbacks;
  void* mHostReserved[4];
} OrvelloParameters;

// Plug-in callback types, in the order of their slots in ActorInfo.
typedef const char* (*GetParameterStringProc)(struct OrvelloParameters* ip,
                                              struct ActorInfo* actor);
typedef void (*GetHelpStringProc)(struct OrvelloParameters* ip, struct ActorInfo* actor,
                                  uint8_t kind, uint16_t number, char* buffer, uint32_t capacity);
typedef OrvyErr (*CreateActorProc)(struct OrvelloParameters* ip, struct ActorInfo* actor);
typedef void (*DisposeActorProc)(struct OrvelloParameters* ip, struct ActorInfo* actor);
typedef void (*ActivateActorProc)(struct OrvelloParameters* ip, struct ActorInfo* actor,
                                  uint8_t activate);
typedef void (*HandlePropertyChangeValueProc)(struct OrvelloParameters* ip, struct ActorInfo* actor,
                                              uint16_t index, const Value* oldValue,
                                              const Value* newValue, uint8_t initialUpdate);
typedef uint8_t (*GetActorDefinedAreaProc)(struct OrvelloParameters* ip, struct ActorInfo* actor,
                                           int16_t* width, int16_t* height, int16_t* third,
                                           int16_t* fourth);
typedef void (*DrawActorDefinedAreaProc)(struct OrvelloParameters* ip, struct ActorInfo* actor,
                                         void* drawContext, uint16_t selector, uint16_t arg,
                                         const Rect* area, const Rect* clip, uint8_t flag);
typedef void (*SetActorPrivateDataProc)(struct OrvelloParameters* ip, struct ActorInfo* actor,
                                        const void* bytes, uint32_t count);
typedef uint32_t (*GetActorPrivateDataLengthProc)(struct OrvelloParameters* ip,
                                                  struct ActorInfo* actor);
typedef uint32_t (*GetActorPrivateDataProc)(struct OrvelloParameters* ip, struct ActorInfo* actor,
                                            uint32_t capacity, void* destination);
typedef uint8_t (*DoubleClickActorProc)(struct OrvelloParameters* ip, struct ActorInfo* actor,
                                        uint8_t* changed);
typedef void (*PrepareForFirstUseProc)(struct OrvelloParameters* ip, struct ActorInfo* actor);
typedef void (*HandleActorMessageProc)(struct OrvelloParameters* ip, struct ActorInfo* actor,
                                       uint32_t code, void* record);
// Slots this plug-in leaves as the host set them, or sets to null.
typedef void (*HostSlotProc)(void);

// The host's record of one actor: the host makes one for the actor type
// (filled by GetActorInfo) and one per instance, copied from it.
typedef struct ActorInfo {
  ActorRef mHostActorRef;  // host's reference to this instance
  void* mActorDataPtr;     // plug-in's ActorData, from CreateActor to DisposeActor
  uint32_t mHostFlags;
  OrvyFourCC mClass;        // 'comm'
  OrvyFourCC mID;           // '_pwt'
  uint32_t mCompatibility;  // 256
  const char* mName;        // display name, constant
  void* mHostReserved;
  GetParameterStringProc mGetParameterString;                // 1
  GetHelpStringProc mGetHelpString;                          // 2
  CreateActorProc mCreateActor;                              // 3
  DisposeActorProc mDisposeActor;                            // 4
  ActivateActorProc mActivateActor;                          // 5
  HostSlotProc mHostSlot6;                                   // 6, left as set
  HandlePropertyChangeValueProc mHandlePropertyChangeValue;  // 7
  HostSlotProc mNullSlot8;                                   // 8..11, null
  HostSlotProc mNullSlot9;
  HostSlotProc mNullSlot10;
  HostSlotProc mNullSlot11;
  HostSlotProc mHostSlot12;                                  // 12, left as set
  GetActorDefinedAreaProc mGetActorDefinedArea;              // 13
  DrawActorDefinedAreaProc mDrawActorDefinedArea;            // 14
  HostSlotProc mNullSlot15;                                  // 15, null
  SetActorPrivateDataProc mSetActorPrivateData;              // 16
  GetActorPrivateDataLengthProc mGetActorPrivateDataLength;  // 17
  GetActorPrivateDataProc mGetActorPrivateData;              // 18
  DoubleClickActorProc mDoubleClickActor;                    // 19
  PrepareForFirstUseProc mPrepareForFirstUse;                // 20
  HostSlotProc mHostSlot21;                                  // 21..23, left as set
  HostSlotProc mHostSlot22;
  HostSlotProc mHostSlot23;
  HandleActorMessageProc mHandleActorMessage;  // 24
  void* mHostTrailer[4];
} ActorInfo;

// The one export of a plug-in. `reserved` is ignored; `info` is filled.
typedef void (*GetActorInfoProc)(void* reserved, ActorInfo* info);

#ifdef __cplusplus
}
#endif

#endif  // PINWRIGHT_HOST_ORVELLO_H
