// STUB — replaced by the actor data path work.
#include "actor/actor_data.h"
void SetActorPrivateData(OrvelloParameters*, ActorInfo*, const void*, uint32_t) {}
uint32_t GetActorPrivateDataLength(OrvelloParameters*, ActorInfo*) { return 0; }
uint32_t GetActorPrivateData(OrvelloParameters*, ActorInfo*, uint32_t, void*) { return 0; }
void PrepareForFirstUse(OrvelloParameters*, ActorInfo*) {}
