// STUB — replaced by the actor data path work.
#include "actor/actor_data.h"
void HandlePropertyChangeValue(OrvelloParameters*, ActorInfo*, uint16_t, const Value*, const Value*, uint8_t) {}
