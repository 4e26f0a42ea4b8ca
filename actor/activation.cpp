// STUB — replaced by the actor data path work.
#include "actor/actor_data.h"
void ActivateActor(OrvelloParameters*, ActorInfo*, uint8_t) {}
void ReceiveMessage(OrvelloParameters*, uint32_t, uint16_t, const uint8_t*, uint32_t, void*) {}
