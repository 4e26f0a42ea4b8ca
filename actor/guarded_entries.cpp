// The forms of the entries that the host and the engine actually call. The
// plug-in runs inside the host's process, and an exception that unwound into
// the host's C frames would end it (std::terminate), taking the user's show
// with it. Any string, list or record the plug-in makes can throw
// std::bad_alloc, so each call the host can make is caught here, reported as
// an assertion, and leaves its instance in a stated state:
//
// - stored text and pin lists: as before the call, or the new text stored
//   with the old pins kept (StoreSpecificationText, UpdatePinInfoLists);
// - an editor that cannot finish: the changed flag 0, the old text stored;
// - a help text that cannot be built: an empty text;
// - a generation that cannot finish: nothing stored, no undo step, the
//   modes of the pins still shown sent again, the status showing the
//   not-stored error, the request no longer pending.
//
// Catching here needs no memory: the report passes constant texts only.
// GetParameterString, GetActorDefinedArea, DrawActorDefinedArea and the two
// private data readers call nothing that can throw and go to the host as
// they are.
#include <stdint.h>

#include <exception>
#include <new>

#include "actor/actor_data.h"
#include "firmata/firmata.h"
#include "pinspec/pin_info.h"

namespace {

// One text per entry and cause, so that a report names where memory ran out.
struct EntryNames {
  const char* mOutOfMemory;
  const char* mOtherException;
};

#define PINWRIGHT_ENTRY_NAMES(entry)                          \
  EntryNames {                                                \
#entry ": out of memory", #entry ": unexpected exception" \
  }

template <typename Body, typename Recover>
void RunGuarded(OrvelloParameters* ip, const EntryNames& names, Body body,
                Recover recover) noexcept {
  try {
    body();
    return;
  } catch (const std::bad_alloc&) {
    ReportActorAssertion(ip, names.mOutOfMemory, __LINE__);
  } catch (...) {
    ReportActorAssertion(ip, names.mOtherException, __LINE__);
  }
  // The recovery itself must not throw: it only sets fields and calls host
  // services with constant texts.
  try {
    recover();
  } catch (...) {
  }
}

void Nothing() {}

}  // namespace

void GuardedGetHelpString(OrvelloParameters* ip, ActorInfo* actor, uint8_t kind, uint16_t number,
                          char* buffer, uint32_t capacity) noexcept {
  RunGuarded(
      ip, PINWRIGHT_ENTRY_NAMES(GetHelpString),
      [&] { GetHelpString(ip, actor, kind, number, buffer, capacity); },
      [&] {
        if (buffer != nullptr && capacity != 0) buffer[0] = '\0';
      });
}

OrvyErr GuardedCreateActor(OrvelloParameters* ip, ActorInfo* actor) noexcept {
  OrvyErr result = kOrvyNoError;
  RunGuarded(
      ip, PINWRIGHT_ENTRY_NAMES(CreateActor), [&] { result = CreateActor(ip, actor); }, Nothing);
  return result;
}

void GuardedDisposeActor(OrvelloParameters* ip, ActorInfo* actor) noexcept {
  RunGuarded(
      ip, PINWRIGHT_ENTRY_NAMES(DisposeActor), [&] { DisposeActor(ip, actor); }, Nothing);
}

void GuardedActivateActor(OrvelloParameters* ip, ActorInfo* actor, uint8_t activate) noexcept {
  RunGuarded(
      ip, PINWRIGHT_ENTRY_NAMES(ActivateActor), [&] { ActivateActor(ip, actor, activate); },
      Nothing);
}

void GuardedHandlePropertyChangeValue(OrvelloParameters* ip, ActorInfo* actor, uint16_t index,
                                      const Value* oldValue, const Value* newValue,
                                      uint8_t initialUpdate) noexcept {
  RunGuarded(
      ip, PINWRIGHT_ENTRY_NAMES(HandlePropertyChangeValue),
      [&] { HandlePropertyChangeValue(ip, actor, index, oldValue, newValue, initialUpdate); },
      Nothing);
}

void GuardedSetActorPrivateData(OrvelloParameters* ip, ActorInfo* actor, const void* bytes,
                                uint32_t count) noexcept {
  RunGuarded(
      ip, PINWRIGHT_ENTRY_NAMES(SetActorPrivateData),
      [&] { SetActorPrivateData(ip, actor, bytes, count); }, Nothing);
}

uint8_t GuardedDoubleClickActor(OrvelloParameters* ip, ActorInfo* actor,
                                uint8_t* changed) noexcept {
  RunGuarded(
      ip, PINWRIGHT_ENTRY_NAMES(DoubleClickActor), [&] { DoubleClickActor(ip, actor, changed); },
      [&] {
        if (changed != nullptr) *changed = 0;
      });
  return 1;
}

void GuardedPrepareForFirstUse(OrvelloParameters* ip, ActorInfo* actor) noexcept {
  RunGuarded(
      ip, PINWRIGHT_ENTRY_NAMES(PrepareForFirstUse), [&] { PrepareForFirstUse(ip, actor); },
      Nothing);
}

void GuardedHandleActorMessage(OrvelloParameters* ip, ActorInfo* actor, uint32_t code,
                               void* record) noexcept {
  RunGuarded(
      ip, PINWRIGHT_ENTRY_NAMES(HandleActorMessage),
      [&] { HandleActorMessage(ip, actor, code, record); }, Nothing);
}

void GuardedReceiveMessage(OrvelloParameters* ip, uint32_t reserved, uint16_t port,
                           const uint8_t* bytes, uint32_t count, void* context) noexcept {
  RunGuarded(
      ip, PINWRIGHT_ENTRY_NAMES(ReceiveMessage),
      [&] { ReceiveMessage(ip, reserved, port, bytes, count, context); }, Nothing);
}

uint8_t GuardedValidateFirmataSpec(TextBufferRef text, int32_t* selStart, int32_t* selEnd,
                                   char* message, int32_t messageSize, void* context,
                                   uint32_t* reserved) noexcept {
  const ValidationContext* validation = static_cast<const ValidationContext*>(context);
  OrvelloParameters* ip = validation != nullptr ? validation->mParameters : nullptr;
  uint8_t valid = 0;
  RunGuarded(
      ip, PINWRIGHT_ENTRY_NAMES(ValidateFirmataSpec),
      [&] {
        valid =
            ValidateFirmataSpec(text, selStart, selEnd, message, messageSize, context, reserved);
      },
      [&] {
        valid = 0;
        WriteValidationMessage(message, messageSize, kValidationNoMemoryMessage);
      });
  return valid;
}

void GuardedFirmataDataArrivedNotification(void* context, int32_t code, int32_t value) noexcept {
  ActorData* data = static_cast<ActorData*>(context);
  OrvelloParameters* ip = data != nullptr ? data->mParameters : nullptr;
  RunGuarded(
      ip, PINWRIGHT_ENTRY_NAMES(FirmataDataArrivedNotification),
      [&] { FirmataDataArrivedNotification(context, code, value); },
      [&] {
        // Only a generation does enough to run out, and it has stored
        // nothing.
        if (data == nullptr || code != kFirmataNotifyPinStates) return;
        AbandonGeneration(data);
      });
}
