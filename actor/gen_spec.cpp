// The generation step of "gen spec": runs when the capability exchange that a
// gen_spec trigger asked for is complete, and turns the board's capabilities
// and the six requested counts into the actor's new specification text.
#include <stdint.h>

#include <string>

#include "actor/actor_data.h"
#include "firmata/firmata.h"
#include "pinspec/generator.h"
#include "pinspec/pin_info.h"

namespace {

const char kGenerateUndoName[] = "Generate Firmata Specification";

}  // namespace

void GenerateSpecificationForActor(ActorData* data) {
  // Every completed capability exchange ends here, also the one each new
  // connection sets off by itself; only a pending request generates.
  if (data == nullptr || data->mGenSpecPending == 0) return;
  s_firmata* f = data->mFirmata;
  if (f == nullptr) return;

  std::string errors;
  std::string spec =
      GenerateSpecificationText(f,
                                {data->mAnalogInCount, data->mDigitalInCount, data->mEncoderInCount,
                                 data->mDigitalOutCount, data->mPwmOutCount, data->mServoOutCount},
                                errors);

  const char* status = GetNamedMessage("READY_MESSAGE");
  if (!errors.empty()) {
    spec = GetNamedMessage("ERROR_HEADER_COMMENT") + errors + "\n" + spec;
    status = GetNamedMessage("NOT_ENOUGH_PINS_ERROR_MSG");
  }
  // The undo record must hold the text as it was before the new one replaces
  // it: all mSpecTextLength bytes, embedded NULs included, since undo stores
  // them back as they stand. Without a record the old text would be lost
  // for good, so a generation that cannot have one stores nothing; neither
  // does one whose text the host has no block for. Either way the status
  // says so instead of claiming success.
  CFirmataUndo* undo = NewFirmataUndo(data->mSpecText, data->mSpecTextLength, spec);
  OrvelloParameters* ip = data->mParameters;
  if (undo == nullptr) ReportActorAssertion(ip, "undo != nil", __LINE__);
  if (undo == nullptr || !StoreSpecificationText(ip, data->mActorInfo, spec.data(),
                                                 static_cast<uint32_t>(spec.size()))) {
    delete undo;
    AbandonGeneration(data);
    return;
  }
  // Registered once the text is stored, so the host never holds a step for
  // a change that did not happen; the host owns the record from here on.
  ip->mCallbacks->RegisterUndo(ip, data->mActorInfo, undo, kGenerateUndoName);
  SetOutputString(data, kOutputStatus, status);
  data->mGenSpecPending = 0;
}

void AbandonGeneration(ActorData* data) {
  data->mGenSpecPending = 0;
  SendPinConfiguration(data, kPinConfigurationValues);
  SetOutputString(data, kOutputStatus, GetNamedMessage("SPEC_NOT_STORED_ERROR_MSG"));
}
