// The host runtime's undo stack: text changes the host applies itself and
// records the plug-in registers, which it hands back for undo, redo and
// disposal.
#include "hostrt/runtime.h"

namespace hostrt {

// Gives the actor its text as a host-made copy with an explicit length. Nothing is sent when the
// actor has no procedure in that slot.
void HostImpl::ApplyText(ActorImpl& actor, const std::string& text) {
  auto proc =
      SlotProc<SetActorPrivateDataProc>(actor, kSlotSetActorPrivateData, "SetActorPrivateData");
  if (proc == nullptr) return;
  std::unique_ptr<HostBytes> copy = BytesOf(text, BytesUse::kFromHost);
  PluginCall call(*this, "SetActorPrivateData");
  proc(&mParameters, &actor.mInfo, copy->Data(), static_cast<uint32_t>(text.size()));
}

// Hands the record back to the actor that registered it; `code` tells the plug-in whether to undo,
// redo or dispose of it.
void HostImpl::TellRecord(UndoStep& step, uint32_t code) {
  auto proc =
      SlotProc<HandleActorMessageProc>(*step.mActor, kSlotHandleActorMessage, "HandleActorMessage");
  if (proc == nullptr) return;
  PluginCall call(*this, "HandleActorMessage");
  proc(&mParameters, &step.mActor->mInfo, code, step.mRecord);
}

// Text steps hold nothing of the plug-in's, so records alone need the dispose message. The pointer
// is cleared afterwards because the record is the plug-in's to free.
void HostImpl::ReleaseStep(UndoStep& step) {
  if (!step.mIsRecord) return;
  TellRecord(step, kUndoCodeDispose);
  step.mRecord = nullptr;
}

// Steps below mApplied are in effect and those from mApplied on can be redone. With 5 steps and
// mApplied at 3, this releases step 4 and then step 3.
void HostImpl::TrimRedo() {
  // A new step after an undo makes the undone steps unreachable.
  while (mSteps.size() > mApplied) {
    // The step leaves the stack before the plug-in hears of its disposal, so a call back into the
    // host does not find it there.
    UndoStep step = std::move(mSteps.back());
    mSteps.pop_back();
    ReleaseStep(step);
  }
}

void HostImpl::PushStep(UndoStep step) {
  TrimRedo();
  mSteps.push_back(std::move(step));
  mApplied = mSteps.size();
}

// Walking from the back keeps the indexes still to be visited valid, because erasing shifts only
// later steps.
void HostImpl::DropStepsOf(ActorImpl* actor) {
  for (size_t i = mSteps.size(); i-- > 0;) {
    if (mSteps[i].mActor != actor) continue;
    UndoStep step = std::move(mSteps[i]);
    mSteps.erase(mSteps.begin() + static_cast<std::ptrdiff_t>(i));
    // With mApplied at 3, dropping step 1 lowers it to 2, while dropping step 4, already undone,
    // leaves it alone.
    if (i < mApplied) --mApplied;
    ReleaseStep(step);
  }
}

bool HostImpl::Undo() {
  if (mApplied == 0) return false;
  // mApplied moves before the plug-in is called, so services it uses during the call see this step
  // as undone.
  UndoStep& step = mSteps[--mApplied];
  if (step.mIsRecord) {
    TellRecord(step, kUndoCodeUndo);
  } else {
    // The text is copied out of the step because the plug-in may register another step during the
    // call and so change mSteps.
    std::string text = step.mOldText;
    ApplyText(*step.mActor, text);
  }
  return true;
}

bool HostImpl::Redo() {
  if (mApplied == mSteps.size()) return false;
  UndoStep& step = mSteps[mApplied++];
  if (step.mIsRecord) {
    TellRecord(step, kUndoCodeRedo);
  } else {
    std::string text = step.mNewText;
    ApplyText(*step.mActor, text);
  }
  return true;
}

// Lists the steps that can be undone, oldest first; undone steps waiting for a redo are left out.
std::vector<std::string> HostImpl::UndoNames() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < mApplied; ++i) names.push_back(mSteps[i].mName);
  return names;
}

void HostImpl::CloseDocument() {
  // With mApplied at 0 every step counts as undone, so TrimRedo releases the whole stack, newest
  // first.
  mApplied = 0;
  TrimRedo();
}

namespace {

// A refused record never enters the stack, so the host will not send it a dispose message.
void SvcRegisterUndo(OrvelloParameters* ip, ActorInfo* info, void* record, const char* name) {
  HostImpl& host = Checked(ip, "RegisterUndo");
  ActorImpl* actor = host.FindActor(info);
  if (actor == nullptr || record == nullptr) {
    host.Fault("RegisterUndo: unknown ActorInfo or null record");
    return;
  }
  // The search covers undone steps as well, since they hold their records until PushStep trims
  // them.
  for (const UndoStep& held : host.mSteps) {
    // Two steps with one record would hand it back for disposal twice.
    if (held.mIsRecord && held.mRecord == record) {
      host.Fault("RegisterUndo: the host already holds this record");
      return;
    }
  }
  UndoStep step;
  step.mActor = actor;
  step.mIsRecord = true;
  step.mRecord = record;
  if (name == nullptr) host.Fault("RegisterUndo: null name");
  step.mName = name != nullptr ? name : "";
  host.PushStep(std::move(step));
}

void SvcRegisterTextChangeUndo(OrvelloParameters* ip, ActorInfo* info, const char* oldText,
                               uint32_t oldLength, const char* newText, uint32_t newLength,
                               const char* name) {
  HostImpl& host = Checked(ip, "RegisterTextChangeUndo");
  ActorImpl* actor = host.FindActor(info);
  if (actor == nullptr) {
    host.Fault("RegisterTextChangeUndo: unknown ActorInfo");
    return;
  }
  if ((oldText == nullptr && oldLength != 0) || (newText == nullptr && newLength != 0)) {
    host.Fault("RegisterTextChangeUndo: null text with a length");
    return;
  }
  UndoStep step;
  step.mActor = actor;
  // The length decides how much is taken, so embedded NULs survive. The empty literal replaces a
  // null pointer, which is allowed only with length 0.
  step.mOldText.assign(oldText != nullptr ? oldText : "", oldLength);
  step.mNewText.assign(newText != nullptr ? newText : "", newLength);
  if (name == nullptr) host.Fault("RegisterTextChangeUndo: null name");
  step.mName = name != nullptr ? name : "";
  // Copied first, because the step is moved away by the push.
  std::string apply = step.mNewText;
  // Pushing before applying puts any step the plug-in registers during the call above this one.
  host.PushStep(std::move(step));
  host.ApplyText(*actor, apply);
}

}  // namespace

void AddUndoServices(HostCallbacks& table) {
  table.RegisterUndo = SvcRegisterUndo;
  table.RegisterTextChangeUndo = SvcRegisterTextChangeUndo;
}

}  // namespace hostrt
