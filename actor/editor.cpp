// The setup editor opened by a double-click, and the undo records of changes
// the plug-in makes itself.
#include <stdint.h>
#include <string.h>

#include <limits>
#include <string>

#include "actor/actor_data.h"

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

}  // namespace

uint8_t DoubleClickActor(OrvelloParameters* ip, ActorInfo* actor, uint8_t* changed) {
  uint8_t accepted = 0;
  ActorData* data = GetActorData(actor);
  if (data == nullptr || ip == nullptr || ip->mCallbacks == nullptr) {
    if (changed != nullptr) *changed = 0;
    return 1;
  }
  const HostCallbacks* host = ip->mCallbacks;

  TextBufferRef buffer = host->NewTextBuffer(ip, data->mSpecTextLength, 0);
  if (buffer == nullptr) {
    if (changed != nullptr) *changed = 0;
    return 1;
  }

  // The folder is joined exactly as the host gives it, already ending in its
  // separator: nothing is converted or escaped, so the address names the very
  // path the host reported, on either platform.
  char folder[kPluginFolderCapacity];
  folder[0] = '\0';
  host->GetPluginFolderPath(ip, actor, 0, folder, kPluginFolderCapacity);
  folder[kPluginFolderCapacity - 1] = '\0';
  std::string helpURL = kFileURLPrefix;
  helpURL += folder;
  helpURL += kHelpDocumentName;

  char* bytes = host->LockTextBuffer(ip, buffer);
  if (bytes != nullptr && data->mSpecText != nullptr && data->mSpecTextLength > 0) {
    memcpy(bytes, data->mSpecText, data->mSpecTextLength);
  }
  host->UnlockTextBuffer(ip, buffer);

  ValidationContext context = {ip, actor};
  if (host->RunTextEditorDialog(ip, actor->mHostActorRef, buffer, kEditorTitle, ValidateFirmataSpec,
                                &context, kDialogArgument1, helpURL.c_str(), kDialogArgument2,
                                nullptr)) {
    // The host stores the new text through SetActorPrivateData; the plug-in
    // never stores the edited text itself.
    const char* edited = host->LockTextBuffer(ip, buffer);
    const uint32_t editedLength = edited != nullptr ? host->GetTextBufferSize(ip, buffer) : 0;
    host->RegisterTextChangeUndo(ip, actor, TextOrEmpty(data->mSpecText), data->mSpecTextLength,
                                 TextOrEmpty(edited), editedLength, kEditUndoName);
    host->UnlockTextBuffer(ip, buffer);
    accepted = 1;
  }

  host->DisposeTextBuffer(ip, buffer);
  if (changed != nullptr) *changed = accepted;
  return 1;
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
