// The editor dialog's check of the text being edited: the text copied out of
// the host's buffer into a host block with its line ends normalised, checked
// as the editor checks it, and either the pins applied to the actor at once or
// the editor's message handed back to the dialog.
#include <stdint.h>
#include <string.h>

#include <exception>
#include <string>

#include "actor/actor_data.h"
#include "pinspec/pin_info.h"

namespace {

// Texts for the cases in which the check itself cannot run. The dialog shows
// them as it shows a parse error, so the user is never told a text is fine
// when it was not looked at.
const char kNoContextMessage[] =
    "The specification could not be checked: the editor gave no actor.";
const char kNoTextMessage[] = "The specification could not be checked: the editor gave no text.";

}  // namespace

const char kValidationNoMemoryMessage[] =
    "The specification could not be checked: there is not enough memory.";

// Copies `text` into the host's message buffer cut to capacity - 1
// characters; the last byte is always NUL. Nothing is written to a missing
// buffer or one without room for the NUL.
void WriteValidationMessage(char* message, int32_t messageSize, const char* text) {
  if (message == nullptr || messageSize < 1) return;
  const size_t capacity = static_cast<size_t>(messageSize);
  strncpy(message, text, capacity);
  message[capacity - 1] = '\0';
}

char* ExtractNormalizedText(OrvelloParameters* ip, const char* text, uint32_t size) {
  if (ip == nullptr || ip->mCallbacks == nullptr) return nullptr;
  if (text == nullptr) size = 0;

  uint64_t carriageReturns = 0;
  for (uint32_t i = 0; i < size; ++i) {
    if (text[i] == '\r') ++carriageReturns;
  }
  // Counted in 64 bits: three times a 32-bit size does not fit in 32.
  const uint64_t outBufferBytes = uint64_t{size} + 2 * carriageReturns + 1;
  char* buffer = static_cast<char*>(ip->mCallbacks->AllocateMemory(ip, outBufferBytes, 0));
  if (buffer == nullptr) return nullptr;

  // Normalising never lengthens the text, so the block always has room.
  NormalizeLineEnds(text, size, buffer);
  return buffer;
}

uint8_t ValidateFirmataSpec(TextBufferRef textBuffer, int32_t* selStart, int32_t* selEnd,
                            char* message, int32_t messageSize, void* context, uint32_t* reserved) {
  // The three integer pointers are the dialog's own; they are left alone.
  (void)selStart;
  (void)selEnd;
  (void)reserved;

  ValidationContext* validation = static_cast<ValidationContext*>(context);
  if (validation == nullptr || validation->mParameters == nullptr ||
      validation->mParameters->mCallbacks == nullptr || validation->mActorInfo == nullptr) {
    WriteValidationMessage(message, messageSize, kNoContextMessage);
    return 0;
  }
  OrvelloParameters* ip = validation->mParameters;
  ActorInfo* actor = validation->mActorInfo;
  const HostCallbacks* host = ip->mCallbacks;

  // A lock the host refused holds nothing to release.
  const char* bytes = host->LockTextBuffer(ip, textBuffer);
  const uint32_t size = host->GetTextBufferSize(ip, textBuffer);
  if (bytes == nullptr && size > 0) {
    WriteValidationMessage(message, messageSize, kNoTextMessage);
    return 0;
  }

  char* normalized = ExtractNormalizedText(ip, bytes, size);
  if (normalized == nullptr) {
    if (bytes != nullptr) host->UnlockTextBuffer(ip, textBuffer);
    WriteValidationMessage(message, messageSize, kValidationNoMemoryMessage);
    return 0;
  }

  WriteValidationMessage(message, messageSize, "");

  uint8_t valid = 0;
  // The parse needs memory; when it runs out the text counts as not checked,
  // and the lock and the normalised copy are given back all the same.
  try {
    PinInfoList list;
    std::string error;
    if (CheckSetupText(normalized, list, error)) {
      // The pins follow the text while the dialog is still open, so the user
      // sees the properties a text makes before accepting it.
      ActorData* data = GetActorData(actor);
      if (data != nullptr) {
        UpdatePinInfoLists(ip, actor, list);
        validation->mPinsApplied = 1;
      }
      valid = 1;
    } else {
      WriteValidationMessage(message, messageSize, error.c_str());
    }
  } catch (const std::exception&) {
    valid = 0;
    WriteValidationMessage(message, messageSize, kValidationNoMemoryMessage);
  }

  if (bytes != nullptr) host->UnlockTextBuffer(ip, textBuffer);
  host->FreeMemory(ip, normalized);
  return valid;
}
