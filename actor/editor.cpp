// STUB — replaced by the editor and undo work.
#include "actor/actor_data.h"
uint8_t DoubleClickActor(OrvelloParameters*, ActorInfo*, uint8_t* changed) { if (changed) *changed = 0; return 1; }
void HandleActorMessage(OrvelloParameters*, ActorInfo*, uint32_t, void*) {}
