// STUB — replaced by the actor data path work.
#include "actor/actor_data.h"
void UpdatePinInfoLists(OrvelloParameters*, ActorInfo*, const PinInfoList&) {}
void UpdatePortValues(OrvelloParameters*, ActorInfo*, uint8_t, const PinInfoList&) {}
