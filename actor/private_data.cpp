// The pin specification text as the actor's private data. Every new text,
// whoever sends it, is stored first and then parsed; a text that does not
// parse is kept all the same, so nothing the user wrote is lost, while the
// properties stay those of the last text that parsed.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <exception>
#include <string>

#include "actor/actor_data.h"
#include "pinspec/pin_info.h"

namespace {

// The heap stands in for a refused host block only for a text a document
// could hold; a larger count is a broken caller, not a document.
const uint64_t kLargestHeapText = uint64_t{1} << 30;

}  // namespace

void FreeSpecText(ActorData* data) {
  if (data->mSpecText != nullptr) {
    if (data->mSpecTextOnHeap != 0) {
      free(data->mSpecText);
    } else {
      OrvelloParameters* ip = data->mParameters;
      ip->mCallbacks->FreeMemory(ip, data->mSpecText);
    }
  }
  data->mSpecText = nullptr;
  data->mSpecTextLength = 0;
  data->mSpecTextOnHeap = 0;
}

bool StoreSpecificationText(OrvelloParameters* ip, ActorInfo* actor, const void* bytes,
                            uint32_t count) {
  ActorData* data = GetActorData(actor);
  if (!data) return false;
  const HostCallbacks* host = ip->mCallbacks;
  if (bytes == nullptr && count != 0) {
    ReportActorAssertion(ip, "bytes != nil || count == 0", __LINE__);
    return false;
  }

  // In 64 bits so that the largest count still asks for its full size plus
  // the terminator instead of wrapping to an empty block.
  const uint64_t size = static_cast<uint64_t>(count) + 1u;
  // The new block is filled before the old one goes, so that a caller may
  // hand back the stored text itself, and so that a refused block costs
  // nothing: the old text stays stored, to be saved with the document, and
  // its pins stay with it.
  char* block = static_cast<char*>(host->AllocateMemory(ip, size, 0));
  uint8_t onHeap = 0;
  if (block == nullptr) {
    ReportActorAssertion(ip, "info->mSpecText != nil", __LINE__);
    // With no text to keep (a document being restored), refusing the text
    // would have the document come up empty and save nothing; the ordinary
    // heap holds it instead, for the document to save as it came.
    if (data->mSpecText != nullptr || size > kLargestHeapText) return false;
    block = static_cast<char*>(malloc(static_cast<size_t>(size)));
    if (block == nullptr) return false;
    onHeap = 1;
  }
  if (count != 0) memcpy(block, bytes, count);
  block[count] = '\0';
  FreeSpecText(data);
  data->mSpecText = block;
  data->mSpecTextLength = count;
  data->mSpecTextOnHeap = onHeap;

  // The parser sees the text up to its first NUL; what follows is stored and
  // saved, but defines no pins. Parsing needs memory of its own; when there
  // is none the text is stored all the same and the pins stay those of the
  // last text applied, as for a text that does not parse.
  if (!ApplyTextPins(ip, actor, block)) {
    ReportActorAssertion(ip, "pins not rebuilt: out of memory", __LINE__);
    // A generated text has already set its pins' modes on the board; the
    // pins the actor still shows get theirs back, and their values.
    SendPinConfiguration(data, kPinConfigurationValues);
  }
  return true;
}

bool ApplyTextPins(OrvelloParameters* ip, ActorInfo* actor, const char* text) noexcept {
  try {
    PinInfoList parsed;
    std::string error;
    if (ParseFirmataSetupSpec(std::string(text), parsed, error))
      UpdatePinInfoLists(ip, actor, parsed);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void SetActorPrivateData(OrvelloParameters* ip, ActorInfo* actor, const void* bytes,
                         uint32_t count) {
  (void)StoreSpecificationText(ip, actor, bytes, count);
}

uint32_t GetActorPrivateDataLength(OrvelloParameters* ip, ActorInfo* actor) {
  (void)ip;
  ActorData* data = GetActorData(actor);
  if (!data) return 0;
  return data->mSpecText != nullptr ? data->mSpecTextLength : 0;
}

uint32_t GetActorPrivateData(OrvelloParameters* ip, ActorInfo* actor, uint32_t capacity,
                             void* destination) {
  (void)ip;
  ActorData* data = GetActorData(actor);
  if (!data) return 0;
  if (data->mSpecText == nullptr || destination == nullptr) return 0;
  // No terminator: the host stores exactly the text bytes.
  const uint32_t copied = data->mSpecTextLength < capacity ? data->mSpecTextLength : capacity;
  if (copied != 0) memcpy(destination, data->mSpecText, copied);
  return copied;
}

void PrepareForFirstUse(OrvelloParameters* ip, ActorInfo* actor) {
  ActorData* data = GetActorData(actor);
  if (!data) return;
  const char* text = GetNamedMessage("INITIAL_TEXT");
  SetActorPrivateData(ip, actor, text, static_cast<uint32_t>(strlen(text)));
}
