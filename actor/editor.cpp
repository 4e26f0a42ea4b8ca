// The setup editor opened by a double-click, and the undo records of changes
// the plug-in makes itself.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <exception>
#include <limits>
#include <string>

#include "actor/actor_data.h"
#include "pinspec/pin_info.h"

namespace {

const char kEditorTitle[] = "Firmata Setup Editor";
const char kEditUndoName[] = "Edit Text Actor Settings";
const char kHelpDocumentName[] = "firmata-spec.html";
const char kFileURLPrefix[] = "file:///";
enum : int32_t { kPluginFolderCapacity = 512 };

// Arguments of the editor dialog whose meaning is the host's own.
enum : int32_t { kDialogArgument1 = 1, kDialogArgument2 = 127 };

enum : uint32_t { kUndoMessageUndo = 0, kUndoMessageRedo = 1, kUndoMessageDispose = 2 };

// The host copies both texts, so a missing text is handed over as an empty
// one rather than as a null pointer.
const char* TextOrEmpty(const char* text) {
  return text != nullptr ? text : "";
}

uint32_t TextLength(const std::string& text) {
  return text.size() > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                            : static_cast<uint32_t>(text.size());
}

// Puts the pins of the stored text back after a dialog whose checks applied
// pins of a text that was then not stored (cancelled, or refused by the
// host), so that the properties show what the document will save. A stored
// text that does not parse has no pins to put back; the checked ones stay.
void ReapplyStoredPins(OrvelloParameters* ip, ActorInfo* actor) {
  ActorData* data = GetActorData(actor);
  if (data == nullptr || data->mSpecText == nullptr) return;
  if (!ApplyTextPins(ip, actor, data->mSpecText)) {
    ReportActorAssertion(ip, "stored pins not reapplied: out of memory", __LINE__);
  }
}

}  // namespace

uint8_t DoubleClickActor(OrvelloParameters* ip, ActorInfo* actor, uint8_t* changed) {
  if (changed != nullptr) *changed = 0;
  ActorData* data = GetActorData(actor);
  if (data == nullptr || ip == nullptr || ip->mCallbacks == nullptr) return 1;
  const HostCallbacks* host = ip->mCallbacks;

  TextBufferRef buffer = host->NewTextBuffer(ip, data->mSpecTextLength, 0);
  if (buffer == nullptr) {
    // The double-click is still handled, but the user must learn why no
    // editor opened.
    ReportActorAssertion(ip, "textBuffer != nil", __LINE__);
    return 1;
  }

  // The folder is joined exactly as the host gives it, already ending in its
  // separator: nothing is converted or escaped, so the address names the very
  // path the host reported, on either platform. Fixed buffers, so that
  // nothing here can run out of memory while the text buffer is held.
  char folder[kPluginFolderCapacity];
  folder[0] = '\0';
  host->GetPluginFolderPath(ip, actor, 0, folder, kPluginFolderCapacity);
  folder[kPluginFolderCapacity - 1] = '\0';
  char helpURL[sizeof kFileURLPrefix + kPluginFolderCapacity + sizeof kHelpDocumentName];
  const int written =
      snprintf(helpURL, sizeof helpURL, "%s%s%s", kFileURLPrefix, folder, kHelpDocumentName);
  if (written < 0) helpURL[0] = '\0';

  char* bytes = host->LockTextBuffer(ip, buffer);
  if (bytes == nullptr) {
    // A dialog on a buffer that never received the text would show, and
    // could store, whatever the buffer held.
    ReportActorAssertion(ip, "LockTextBuffer(textBuffer) != nil", __LINE__);
    host->DisposeTextBuffer(ip, buffer);
    return 1;
  }
  if (data->mSpecText != nullptr && data->mSpecTextLength > 0) {
    memcpy(bytes, data->mSpecText, data->mSpecTextLength);
  }
  host->UnlockTextBuffer(ip, buffer);

  ValidationContext context = {ip, actor, 0};
  uint8_t stored = 0;
  if (host->RunTextEditorDialog(ip, actor->mHostActorRef, buffer, kEditorTitle,
                                GuardedValidateFirmataSpec, &context, kDialogArgument1, helpURL,
                                kDialogArgument2, nullptr)) {
    // The host stores the new text through SetActorPrivateData; the plug-in
    // never stores the edited text itself.
    const char* edited = host->LockTextBuffer(ip, buffer);
    if (edited == nullptr) {
      // Registering an empty text in place of the edit would lose the old one.
      ReportActorAssertion(ip, "LockTextBuffer(textBuffer) != nil", __LINE__);
    } else {
      const uint32_t editedLength = host->GetTextBufferSize(ip, buffer);
      // Storing always replaces the block, the new one made while the old
      // one still stands, so an unchanged pointer means nothing was stored.
      const char* before = data->mSpecText;
      host->RegisterTextChangeUndo(ip, actor, TextOrEmpty(data->mSpecText), data->mSpecTextLength,
                                   edited, editedLength, kEditUndoName);
      host->UnlockTextBuffer(ip, buffer);
      stored = data->mSpecText != before ? 1 : 0;
    }
  }
  if (stored == 0 && context.mPinsApplied != 0) ReapplyStoredPins(ip, actor);

  host->DisposeTextBuffer(ip, buffer);
  if (changed != nullptr) *changed = stored;
  return 1;
}

CFirmataUndo* NewFirmataUndo(const char* oldText, uint32_t oldLength,
                             const std::string& newText) noexcept {
  try {
    return new CFirmataUndo(oldText != nullptr ? std::string(oldText, oldLength) : std::string(),
                            newText);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void HandleActorMessage(OrvelloParameters* ip, ActorInfo* actor, uint32_t code, void* record) {
  if (record == nullptr) return;
  CFirmataUndo* undo = static_cast<CFirmataUndo*>(record);
  switch (code) {
    case kUndoMessageUndo:
      if (GetActorData(actor) == nullptr) return;
      SetActorPrivateData(ip, actor, undo->mOldText.data(), TextLength(undo->mOldText));
      break;
    case kUndoMessageRedo:
      if (GetActorData(actor) == nullptr) return;
      SetActorPrivateData(ip, actor, undo->mNewText.data(), TextLength(undo->mNewText));
      break;
    case kUndoMessageDispose:
      // The record leaves the host's undo stack; it is freed whether or not
      // the actor still has its data, so that nothing leaks.
      delete undo;
      break;
    default:
      break;
  }
}
